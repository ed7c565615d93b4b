#include "cli/OutputSync.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/StripMessages.h"
#include "export/FileWrite.h"

namespace quillfen {

namespace {

// The folder that the output's file lands in: a symbolic link's target is replaced, not the link.
// One lstat, no more, for the many outputs of a batch that are plain names.
QString FolderOf(const QString& output) {
    struct stat info {};
    if (::lstat(QFile::encodeName(output).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const QString real = QFileInfo(output).canonicalFilePath();
        if (!real.isEmpty())
            return QFileInfo(real).path();
    }
    return QFileInfo(output).path();
}

} // namespace

OutputSync::OutputSync(const std::vector<StripJob>& jobs, SyncCall sync) : sync_(sync) {
    for (const StripJob& job : jobs)
        (void)DescriptorFor(job.output);
}

OutputSync::~OutputSync() {
    for (const auto& [device, fd] : fileSystems_)
        ::close(fd);
}

int OutputSync::DescriptorFor(const QString& output) {
    const QString folder = FolderOf(output);
    if (const auto known = folders_.find(folder); known != folders_.end())
        return fileSystems_.at(known->second);
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) // a folder that may be written but not read: the file itself, once it is there
        fd = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1; // no such folder: the write fails and names it
    }
    if (S_ISDIR(info.st_mode))
        folders_[folder] = info.st_dev;
    const auto [place, added] = fileSystems_.try_emplace(info.st_dev, fd);
    if (!added)
        ::close(fd);
    return place->second;
}

std::vector<BatchError> OutputSync::Sync(const std::vector<const StripJob*>& made) {
    std::map<int, int> errors; // descriptor -> errno of its sync, 0 when it succeeded
    std::vector<BatchError> failed;
    for (const StripJob* job : made) {
        const int fd = DescriptorFor(job->output);
        auto [result, first] = errors.try_emplace(fd, 0);
        if (first)
            result->second = fd < 0 ? ENOENT : (sync_(fd) == 0 ? 0 : errno);
        if (result->second != 0)
            failed.push_back(
                {job->line, StripMessages::CannotWrite(
                                job->output, WriteFailureReason(FailureOfError(result->second)))});
    }
    return failed;
}

} // namespace quillfen
