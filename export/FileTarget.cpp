#include "export/FileTarget.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/FileDescriptor.h"

namespace quillfen {

FileTarget::~FileTarget() {
    if (folder_ >= 0)
        ::close(folder_);
}

FileTarget::FileTarget(FileTarget&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)),
      device_(other.device_), inode_(other.inode_), replacesLink_(other.replacesLink_),
      confined_(other.confined_), names_(std::move(other.names_)) {}

FileTarget& FileTarget::operator=(FileTarget&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0)
            ::close(folder_);
        folder_ = std::exchange(other.folder_, -1);
        name_ = std::move(other.name_);
        device_ = other.device_;
        inode_ = other.inode_;
        replacesLink_ = other.replacesLink_;
        confined_ = other.confined_;
        names_ = std::move(other.names_);
    }
    return *this;
}

FileTarget FileTarget::Received(int folder, const QByteArray& name, bool replacesLink,
                                bool confined) {
    FileTarget target;
    target.folder_ = folder;
    target.name_ = name;
    target.replacesLink_ = replacesLink;
    target.confined_ = confined;
    struct stat place {};
    if (folder >= 0 && ::fstat(folder, &place) == 0) {
        target.device_ = place.st_dev;
        target.inode_ = place.st_ino;
    }
    return target;
}

namespace {

// As the kernel: a path that needs more links than this is a loop.
constexpr int kMaxLinks = 40;

std::atomic<bool> useKernel{true};

// A folder descriptor, or the failure that stopped its resolution.
struct Opened {
    FileDescriptor folder;
    WriteFailure failure = WriteFailure::None;
};

Opened Failed(WriteFailure failure) {
    return {FileDescriptor(), failure};
}

// The kernel's interfaces, not storage: what looks like a file there is a switch or a window on
// something else, and never a place for a picture.
bool IsKernelFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

bool IdentityOf(int fd, Identity* identity) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    *identity = {info.st_dev, info.st_ino};
    return true;
}

// /proc, /sys and /dev as this process sees them, looked at once. What is mounted below them
// (a tmpfs at /sys/fs/cgroup, /dev/shm) belongs to the kernel's interfaces too, whatever its type.
const std::vector<Identity>& KernelFolders() {
    static const std::vector<Identity> folders = [] {
        std::vector<Identity> found;
        for (const char* path : {"/proc", "/sys", "/dev"}) {
            struct stat info {};
            if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode))
                found.push_back({info.st_dev, info.st_ino});
        }
        return found;
    }();
    return folders;
}

// What a failed step of the resolution means for the user. ELOOP is a loop of links or, with
// RESOLVE_NO_MAGICLINKS, a link of /proc: either way no file to write.
WriteFailure FailureOfResolution(int error) {
    switch (error) {
    case EXDEV:
        return WriteFailure::OutsideFolder;
    case ELOOP:
        return WriteFailure::NotRegularFile;
    default:
        return FailureOfError(error);
    }
}

// openat2, where the kernel has it: -1 with errno, ENOSYS when it has not.
int OpenAt2(int dir, const char* path, uint64_t flags, uint64_t resolve) {
    open_how how{};
    how.flags = flags;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// Whether this kernel (and any filter in front of it, as a container's) takes openat2. Asked once.
bool KernelHasOpenAt2() {
    static const bool has = [] {
        const int fd = OpenAt2(AT_FDCWD, "/", O_PATH | O_CLOEXEC, RESOLVE_NO_MAGICLINKS);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return has;
}

constexpr uint64_t kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Opened OpenFolderWithKernel(int root, const QByteArray& path, PathScope scope) {
    const uint64_t resolve =
        RESOLVE_NO_MAGICLINKS | (scope == PathScope::Beneath ? RESOLVE_BENEATH : 0);
    for (int attempt = 0;; ++attempt) {
        const int fd = OpenAt2(root, path.constData(), kFolderFlags, resolve);
        if (fd >= 0)
            return {FileDescriptor(fd), WriteFailure::None};
        // A rename while ".." was being resolved: the kernel could not be sure, and asks again.
        if ((errno == EAGAIN && attempt < 8) || errno == EINTR)
            continue;
        return Failed(FailureOfResolution(errno));
    }
}

std::vector<QByteArray> Components(const QByteArray& path) {
    std::vector<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.push_back(part);
    return parts;
}

// The text of the link name in folder; false with errno.
bool ReadLink(int folder, const QByteArray& name, QByteArray* text) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t size = ::readlinkat(folder, name.constData(), buffer.data(), buffer.size());
    if (size < 0)
        return false;
    if (static_cast<size_t>(size) >= buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    *text = QByteArray(buffer.data(), size);
    return true;
}

// The walk where the kernel has no openat2: one component at a time, each folder opened without
// following links, each link read and its text put in front of what is left. Beneath root, ".."
// goes back along the folders walked (and fails above root), an absolute link fails, and so does
// every link on a kernel file system: those are the magic links.
Opened OpenFolderByWalk(int root, const QByteArray& path, PathScope scope) {
    const bool beneath = scope == PathScope::Beneath;
    std::vector<FileDescriptor>
        walked; // walked.back() is where the walk is; beneath, walked[0] is root
    auto startAt = [&](bool absolute) -> bool {
        walked.clear();
        const int fd = absolute           ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                       : root == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                          : ::fcntl(root, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return false;
        walked.emplace_back(fd);
        return true;
    };
    if (!startAt(!beneath && path.startsWith('/')))
        return Failed(FailureOfError(errno));

    std::deque<QByteArray> left;
    for (QByteArray& part : Components(path))
        left.push_back(std::move(part));
    int links = 0;
    while (!left.empty()) {
        const QByteArray part = std::move(left.front());
        left.pop_front();
        const int here = walked.back().get();
        if (part == "..") {
            if (beneath) {
                if (walked.size() == 1)
                    return Failed(WriteFailure::OutsideFolder);
                walked.pop_back();
                continue;
            }
            const int up = ::openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return Failed(FailureOfError(errno));
            walked.back() = FileDescriptor(up);
            continue;
        }
        struct stat info {};
        if (::fstatat(here, part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Failed(FailureOfError(errno));
        if (S_ISLNK(info.st_mode)) {
            if (IsKernelFileSystem(here) || ++links > kMaxLinks)
                return Failed(WriteFailure::NotRegularFile);
            QByteArray text;
            if (!ReadLink(here, part, &text))
                return Failed(FailureOfError(errno));
            if (text.startsWith('/')) {
                if (beneath)
                    return Failed(WriteFailure::OutsideFolder);
                if (!startAt(true))
                    return Failed(FailureOfError(errno));
            }
            std::vector<QByteArray> more = Components(text);
            left.insert(left.begin(), more.begin(), more.end());
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return Failed(WriteFailure::FolderMissing);
        FileDescriptor next(
            ::openat(here, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (next.get() < 0 || ::fstat(next.get(), &opened) != 0)
            return Failed(FailureOfError(errno));
        // Changed between the look and the open (a link put in its place): not followed.
        if (!S_ISDIR(opened.st_mode) || opened.st_ino != info.st_ino ||
            opened.st_dev != info.st_dev)
            return Failed(WriteFailure::Other);
        if (beneath)
            walked.push_back(std::move(next));
        else
            walked.back() = std::move(next);
    }
    return {std::move(walked.back()), WriteFailure::None};
}

Opened OpenFolder(int root, const QByteArray& path, PathScope scope) {
    if (useKernel.load(std::memory_order_relaxed) && KernelHasOpenAt2())
        return OpenFolderWithKernel(root, path, scope);
    return OpenFolderByWalk(root, path, scope);
}

// The name before the last "/" and the one after it ("." and the whole path when there is none).
std::pair<QByteArray, QByteArray> SplitLast(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// Makes the missing folders of path, one at a time from the first that is missing, each made in
// the folder that the same resolution gave for its parent: beneath root, every one is inside.
Opened MakeFolders(int root, const QByteArray& path, PathScope scope) {
    const bool absolute = path.startsWith('/') && scope != PathScope::Beneath;
    std::vector<QByteArray> parts = Components(path);
    Opened parent =
        OpenFolder(root, absolute ? QByteArrayLiteral("/") : QByteArrayLiteral("."), scope);
    QByteArray prefix = absolute ? QByteArrayLiteral("/") : QByteArray();
    for (const QByteArray& part : parts) {
        if (parent.failure != WriteFailure::None)
            return parent;
        if (!prefix.isEmpty() && !prefix.endsWith('/'))
            prefix += '/';
        prefix += part;
        Opened here = OpenFolder(root, prefix, scope);
        if (here.failure == WriteFailure::FolderMissing && part != "..") {
            // Never a folder in the kernel's places: there a new folder is a new cgroup or the
            // like.
            if (IsKernelPlace(parent.folder.get()))
                return Failed(WriteFailure::NotRegularFile);
            if (::mkdirat(parent.folder.get(), part.constData(), 0777) != 0 && errno != EEXIST)
                return Failed(FailureOfError(errno));
            here = OpenFolder(root, prefix, scope);
        }
        parent = std::move(here);
    }
    return parent;
}

} // namespace

bool IsKernelPlace(int folder) {
    if (IsKernelFileSystem(folder))
        return true;
    const std::vector<Identity>& kernel = KernelFolders();
    if (kernel.empty())
        return false;
    // Up the ".." of each folder to the top: a handful of steps for any usual path. At the top
    // (the root, or a folder whose ".." is itself) the walk ends.
    FileDescriptor here(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    Identity at{};
    if (here.get() < 0 || !IdentityOf(here.get(), &at))
        return false;
    for (int step = 0; step < PATH_MAX / 2; ++step) {
        if (std::find(kernel.begin(), kernel.end(), at) != kernel.end())
            return true;
        FileDescriptor up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Identity above{};
        if (up.get() < 0 || !IdentityOf(up.get(), &above) || above == at)
            return false;
        here = std::move(up);
        at = above;
    }
    return false;
}

bool IsProgramFile(dev_t device, ino_t inode) {
    static const Identity program = [] {
        struct stat info {};
        if (::stat("/proc/self/exe", &info) != 0)
            return Identity{0, 0};
        return Identity{info.st_dev, info.st_ino};
    }();
    return program.inode != 0 && program == Identity{device, inode};
}

void UseKernelPathResolution(bool use) {
    useKernel.store(use, std::memory_order_relaxed);
}

WriteFailure ResolveFileTarget(const QString& path, FileTarget* target, int root, PathScope scope,
                               FolderCreation create) {
    // The system's calls stop at a NUL: "x.sh\0.png" would be the file x.sh.
    if (path.contains(QChar(u'\0')))
        return WriteFailure::NameHasNul;
    return ResolveFileTarget(QFile::encodeName(path), target, root, scope, create);
}

WriteFailure ResolveFileTarget(const QByteArray& path, FileTarget* target, int root,
                               PathScope scope, FolderCreation create) {
    if (path.isEmpty())
        return WriteFailure::NoName;
    if (path.contains('\0'))
        return WriteFailure::NameHasNul;
    QByteArray bytes = path;
    if (scope == PathScope::Beneath && bytes.startsWith('/'))
        return WriteFailure::OutsideFolder;

    FileTarget link; // the first link at the end, replaced itself when its target is missing
    std::vector<FileKey> names;
    auto found = [&](FileTarget&& chosen) {
        chosen.confined_ = scope == PathScope::Beneath;
        chosen.names_ = std::move(names);
        *target = std::move(chosen);
        return WriteFailure::None;
    };
    for (int links = 0;; ++links) {
        if (bytes.size() >= PATH_MAX)
            return WriteFailure::NameTooLong;
        if (links > kMaxLinks)
            return WriteFailure::NotRegularFile;
        auto [folderPath, name] = SplitLast(bytes);
        if (name.isEmpty() || name == "." || name == "..")
            return WriteFailure::NotAFileName;

        Opened folder = OpenFolder(root, folderPath, scope);
        if (folder.failure == WriteFailure::FolderMissing && link.folder_ >= 0)
            return found(std::move(link));
        if (folder.failure == WriteFailure::FolderMissing && links == 0 &&
            create == FolderCreation::Make)
            folder = MakeFolders(root, folderPath, scope);
        if (folder.failure != WriteFailure::None)
            return folder.failure;
        if (IsKernelPlace(folder.folder.get()))
            return WriteFailure::NotRegularFile;
        struct stat place {};
        if (::fstat(folder.folder.get(), &place) != 0)
            return FailureOfError(errno);
        names.push_back({place.st_dev, place.st_ino, name});

        struct stat info {};
        if (::fstatat(folder.folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return FailureOfError(errno);
            if (link.folder_ >= 0)
                return found(std::move(link));
        } else if (S_ISLNK(info.st_mode)) {
            QByteArray text;
            if (!ReadLink(folder.folder.get(), name, &text))
                return FailureOfError(errno);
            if (text.startsWith('/') && scope == PathScope::Beneath)
                return WriteFailure::OutsideFolder;
            if (link.folder_ < 0) {
                link.folder_ = folder.folder.release();
                link.name_ = name;
                link.device_ = place.st_dev;
                link.inode_ = place.st_ino;
                link.replacesLink_ = true;
            }
            // Taken from the link's folder, as the kernel takes it.
            bytes = text.startsWith('/') ? text : folderPath + '/' + text;
            continue;
        } else if (S_ISDIR(info.st_mode)) {
            return WriteFailure::IsFolder;
        } else if (!S_ISREG(info.st_mode)) {
            return WriteFailure::NotRegularFile;
        } else if (IsProgramFile(info.st_dev, info.st_ino)) {
            return WriteFailure::ProgramFile;
        }
        FileTarget chosen;
        chosen.folder_ = folder.folder.release();
        chosen.name_ = name;
        chosen.device_ = place.st_dev;
        chosen.inode_ = place.st_ino;
        return found(std::move(chosen));
    }
}

} // namespace quillfen
