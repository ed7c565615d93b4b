#pragma once

#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <sys/types.h>

#include "export/FileWrite.h"

namespace quillfen {

// How far a path may reach.
enum class PathScope {
    Anywhere, // from the current folder, or from / for an absolute path
    Beneath,  // a relative path that stays inside the root folder after every symbolic link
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

private:
    friend WriteFailure ResolveFileTarget(const QString&, FileTarget*, int, PathScope);
    int folder_ = -1;
    QByteArray name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool replacesLink_ = false;
};

// Resolves path to the folder and name that a file written to it lands at, with the kernel's own
// resolution (openat2) where it has it and a walk of one component at a time where it has not.
//  - A name with a NUL, an empty name, or one whose last part is empty, "." or ".." is refused.
//  - A symbolic link at the end is followed: its target is replaced, the link stays. A link whose
//    target does not exist is replaced itself, as a new name would be.
//  - Anything but a regular file or nothing at the end is refused (NotRegularFile), and so is
//    every path through the kernel's own file systems (/proc and /sys): their magic links lead to
//    whatever a descriptor is open on (/dev/stdout is the caller's log, /proc/self/exe the
//    program).
//  - With PathScope::Beneath, the path is taken from root and must stay inside it: an absolute
//    path, a ".." above root, or a link that leads out (an absolute one included) is
//    OutsideFolder.
WriteFailure ResolveFileTarget(const QString& path, FileTarget* target, int root = AT_FDCWD,
                               PathScope scope = PathScope::Anywhere);

// Whether ResolveFileTarget asks the kernel (openat2, Linux 5.6 and later) when it can; true by
// default. Tests switch it off to run the walk on a kernel that has openat2.
void UseKernelPathResolution(bool use);

} // namespace quillfen
