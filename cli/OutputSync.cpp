#include "cli/OutputSync.h"

#include <cerrno>
#include <fcntl.h>

#include "cli/StripMessages.h"
#include "export/FileWrite.h"

namespace quillfen {

OutputSync::OutputSync(SyncCall sync) : sync_(sync) {}

OutputSync::~OutputSync() {
    for (const auto& [device, fd] : fileSystems_)
        ::close(fd);
}

void OutputSync::Watch(const FileTarget& target) {
    if (target.Folder() < 0 || fileSystems_.count(target.Device()) > 0)
        return;
    int fd = ::openat(target.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) // a folder that may be written but not read: the file itself, once it is there
        fd = ::openat(target.Folder(), target.Name().constData(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        fileSystems_.emplace(target.Device(), fd);
}

std::vector<BatchError> OutputSync::Sync(const std::vector<Made>& made) {
    std::map<dev_t, int> errors; // file system -> errno of its sync, 0 when it succeeded
    std::vector<BatchError> failed;
    for (const Made& picture : made) {
        auto [result, first] = errors.try_emplace(picture.device, 0);
        if (first) {
            const auto open = fileSystems_.find(picture.device);
            result->second = open == fileSystems_.end() ? ENOENT
                             : sync_(open->second) == 0 ? 0
                                                        : errno;
        }
        if (result->second != 0)
            failed.push_back(
                {picture.line,
                 StripMessages::CannotWrite(picture.output,
                                            WriteFailureReason(FailureOfError(result->second)))});
    }
    return failed;
}

} // namespace quillfen
