#include "export/FileWrite.h"

#include "core/FileDescriptor.h"
#include "core/WriteAll.h"
#include "export/FileProtection.h"
#include "export/FileTarget.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillfen {

namespace {

// 0 when the file's first bytes.size() bytes read back as bytes; else the error.
int ReadBackMatches(int fd, const ByteString& bytes) {
    std::vector<char> chunk(64 * 1024);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const size_t want = static_cast<size_t>(
            std::min<qsizetype>(static_cast<qsizetype>(chunk.size()), bytes.size() - done));
        const ssize_t count = ::pread(fd, chunk.data(), want, done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        if (std::memcmp(chunk.data(), bytes.constData() + done, static_cast<size_t>(count)) != 0)
            return EIO;
        done += count;
    }
    return 0;
}

// The old file's owner, group and permission bits onto the new one. A process that may not give
// a file away (not root) becomes its owner, and keeps the old group where it is a member of it.
void KeepOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // After the owner: a change of owner clears the set-id bits. They are not kept either way: a
    // picture is no program, and a set-user-ID one would run as the file's owner.
    (void)::fchmod(fd, old.st_mode & 01777);
}

// The folder refuses a temporary file: rewrite the file itself. Reserving the whole new size
// first means that a full disk or a size limit is met before any old byte is overwritten.
WriteFailure RewriteInPlace(const FileTarget& place, const struct stat& old,
                            const ByteString& bytes, Durability durability) {
    const int folder = place.Folder();
    const QByteArray& target = place.Name();
    FileDescriptor file(
        ::openat(folder, target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        return FailureOfError(errno);
    struct stat now {};
    // The file that was checked, still regular: no FIFO or device slipped in meanwhile.
    if (::fstat(file.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != old.st_dev ||
        now.st_ino != old.st_ino)
        return WriteFailure::Other;
    // Rewritten in place, every other name of the file would change too, and one may lie outside
    // the folder the batch is confined to (a hard link made by someone who may not write there).
    if (now.st_nlink > 1)
        return WriteFailure::HardLinked;
    // A file mounted over the name: it lives elsewhere.
    if (place.Confined() && now.st_dev != place.Device())
        return WriteFailure::OutsideFolder;
    // As for a replaced file; root's writes would keep them.
    if (now.st_mode & 06000)
        (void)::fchmod(file.get(), now.st_mode & 01777);

    if (!bytes.isEmpty()) {
        // Reserved beyond the end first, so that a reader does not meet a run of zeros; a file
        // system without that falls back to the plain reservation.
        int reserved =
            ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, bytes.size()) == 0 ? 0 : errno;
        if (reserved == EOPNOTSUPP || reserved == ENOSYS)
            reserved = ::posix_fallocate(file.get(), 0, bytes.size());
        if (reserved != 0) {
            // A failed reservation may have left the file longer; the old bytes are untouched.
            struct stat after {};
            if (::fstat(file.get(), &after) == 0 && after.st_size != now.st_size)
                (void)::ftruncate(file.get(), now.st_size);
            return FailureOfError(reserved);
        }
    }
    int error = WriteAll(file.get(), bytes);
    if (error == 0 && ::ftruncate(file.get(), bytes.size()) != 0)
        error = errno;
    if (error == 0 && durability == Durability::Now && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0) {
        // Read back through a descriptor of our own: the one above is write-only.
        FileDescriptor reader(
            ::openat(folder, target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        error = reader.get() < 0 ? 0 : ReadBackMatches(reader.get(), bytes);
    }
    const int closed = file.Close();
    if (error == 0)
        error = closed;
    return error == 0 ? WriteFailure::None : FailureOfError(error);
}

// A name for the temporary file that no file has yet: hidden, and said to be ours. From the
// system's source, not a generator in memory: processes forked from one (a batch's workers) would
// all draw the same names from it.
QByteArray TemporaryName() {
    return ".quillfen-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
}

} // namespace

WriteFailure WriteFileBytes(const QString& path, const ByteString& bytes, Durability durability) {
    FileTarget target;
    const WriteFailure resolved = ResolveFileTarget(path, &target);
    if (resolved != WriteFailure::None)
        return resolved;
    return WriteFileBytesAt(target, bytes, durability);
}

WriteFailure WriteFileBytesAt(const FileTarget& place, const ByteString& bytes,
                              Durability durability, const QByteArray& temporaryName) {
    const int folder = place.Folder();
    const QByteArray& target = place.Name();
    if (folder < 0 || target.isEmpty())
        return WriteFailure::NoName;

    // Resolved to a regular file, nothing or a dangling link; anything else since (a link put
    // in its place included) is left alone.
    struct stat old {};
    bool exists = false;
    const bool found = ::fstatat(folder, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT)
        return FailureOfError(errno);
    if (found && !(S_ISLNK(old.st_mode) && place.ReplacesLink())) {
        if (S_ISDIR(old.st_mode))
            return WriteFailure::IsFolder;
        if (!S_ISREG(old.st_mode))
            return WriteFailure::NotRegularFile;
        exists = true;
        if (IsProgramFile(old.st_dev, old.st_ino))
            return WriteFailure::ProgramFile;
        // The user made it read-only (or it is not theirs to write): as the file itself says.
        if (::faccessat(folder, target.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
            return WriteFailure::ReadOnlyFile;
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName.isEmpty() ? TemporaryName() : temporaryName;
        // 0666 less the umask, as any new file; a replaced file gets the old one's mode below.
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || !temporaryName.isEmpty()))
            break;
    }
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return RewriteInPlace(place, old, bytes, durability);
        return FailureOfError(error);
    }

    FileDescriptor file(fd);
    if (exists) {
        KeepOwnerAndMode(file.get(), old);
        // After the mode: an ACL sets the group bits to its mask.
        if (CopyFileProtection(folder, target, file.get()) != 0) {
            (void)file.Close();
            ::unlinkat(folder, temporary.constData(), 0);
            return WriteFailure::ProtectionNotKept;
        }
    }
    int error = WriteAll(file.get(), bytes);
    if (error == 0 && durability == Durability::Now && ::fsync(file.get()) != 0)
        error = errno;
    const int closed = file.Close();
    if (error == 0)
        error = closed;
    if (error == 0 && ::renameat(folder, temporary.constData(), folder, target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder, temporary.constData(), 0); // the old file stays as it was
        return FailureOfError(error);
    }
    if (durability == Durability::Later)
        return WriteFailure::None;
    // The new name on disk too; a folder that cannot be synced changes nothing of the result.
    FileDescriptor directory(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        (void)::fsync(directory.get());
    return WriteFailure::None;
}

bool WriteBytesToFile(const QString& path, const ByteString& bytes, QString* reason,
                      Durability durability) {
    const WriteFailure failure = WriteFileBytes(path, bytes, durability);
    if (failure != WriteFailure::None && reason)
        *reason = WriteFailureReason(failure);
    return failure == WriteFailure::None;
}

} // namespace quillfen
