#pragma once

#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <sys/types.h>
#include <vector>

#include "export/WriteFailure.h"

namespace quillfen {

// How far a path may reach.
enum class PathScope {
    Anywhere, // from the current folder, or from / for an absolute path
    Beneath,  // a relative path that stays inside the root folder after every symbolic link
};

// Whether missing folders on the way to a file are made (mode 0777 less the umask), with the same
// resolution as the file's: beneath the root folder only inside it.
enum class FolderCreation { None, Make };

// One name in one folder, as the file system knows it: two paths that reach the same name (a.png,
// ./a.png, a link to its folder) give equal keys.
struct FileKey {
    dev_t device = 0;
    ino_t folder = 0;
    QByteArray name;
};

// Where a file is written: a folder held open and one name in it that, when it was resolved, was
// a regular file or nothing. Writing through the folder's descriptor, not its path, means that a
// folder renamed or replaced by a link meanwhile cannot send the file elsewhere.
class FileTarget {
public:
    FileTarget() = default;
    ~FileTarget();
    FileTarget(FileTarget&& other) noexcept;
    FileTarget& operator=(FileTarget&& other) noexcept;
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    int Folder() const { return folder_; } // an O_PATH descriptor; -1 when not resolved
    const QByteArray& Name() const { return name_; }
    dev_t Device() const { return device_; }     // the folder's file system
    ino_t FolderInode() const { return inode_; } // with Device and Name, says which file it is
    bool ReplacesLink() const { return replacesLink_; } // a dangling link, replaced itself
    bool Confined() const { return confined_; }         // resolved with PathScope::Beneath
    // Every name the path reached: each link at its end that was followed, then the name it
    // finally leads to (also where a dangling link points, when that folder exists). Whichever
    // of them two paths share, they are one file, now or once the first is written.
    const std::vector<FileKey>& Names() const { return names_; }

    // The same target in another process, its folder's descriptor received there (SCM_RIGHTS);
    // the target takes the descriptor over.
    static FileTarget Received(int folder, const QByteArray& name, bool replacesLink,
                               bool confined);

private:
    friend WriteFailure ResolveFileTarget(const QByteArray&, FileTarget*, int, PathScope,
                                          FolderCreation);
    int folder_ = -1;
    QByteArray name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool replacesLink_ = false;
    bool confined_ = false;
    std::vector<FileKey> names_;
};

// Resolves path to the folder and name that a file written to it lands at, with the kernel's own
// resolution (openat2) where it has it and a walk of one component at a time where it has not.
//  - A name with a NUL, an empty name, or one whose last part is empty, "." or ".." is refused.
//  - A symbolic link at the end is followed: its target is replaced, the link stays. A link whose
//    target does not exist is replaced itself, as a new name would be.
//  - Anything but a regular file or nothing at the end is refused (NotRegularFile), and so is
//    every path through the kernel's own file systems (/proc and /sys, and whatever is below
//    /proc, /sys and /dev, a tmpfs among them, whatever its type): their magic links lead to
//    whatever a descriptor is open on (/dev/stdout is the caller's log, /proc/self/exe the
//    program), and their files are switches. The program's own file is refused (ProgramFile).
//  - With FolderCreation::Make, the missing folders of the path as given (not of a link's
//    target) are made, each through the same resolution, so beneath root they are made inside
//    it; never in the kernel's places.
//  - With PathScope::Beneath, the path is taken from root and must stay inside it: an absolute
//    path, a ".." above root, or a link that leads out (an absolute one included) is
//    OutsideFolder.
// The path is bytes, as the file system takes them; the text form encodes it first.
WriteFailure ResolveFileTarget(const QByteArray& path, FileTarget* target, int root = AT_FDCWD,
                               PathScope scope = PathScope::Anywhere,
                               FolderCreation create = FolderCreation::None);
WriteFailure ResolveFileTarget(const QString& path, FileTarget* target, int root = AT_FDCWD,
                               PathScope scope = PathScope::Anywhere,
                               FolderCreation create = FolderCreation::None);

// Whether the open folder is /proc, /sys or /dev or lies below one of them, or is on one of the
// kernel's own file systems: no place for a file of ours.
bool IsKernelPlace(int folder);

// Whether the file (its device and inode) is the running program's own.
bool IsProgramFile(dev_t device, ino_t inode);

// Whether ResolveFileTarget asks the kernel (openat2, Linux 5.6 and later) when it can; true by
// default. Tests switch it off to run the walk on a kernel that has openat2.
void UseKernelPathResolution(bool use);

} // namespace quillfen
