#include "cli/OutputSync.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <utility>

#include "cli/StripMessages.h"
#include "export/FileWrite.h"

namespace quillfen {

// The flush thread and what it shares with the batch: the descriptors to flush, their errors,
// and an eventfd that says a flush ended (one descriptor, where a pipe takes two of a batch that
// may have few). The thread allocates nothing (it writes the errors into room made before it is
// asked) and has a small stack: under a tight memory limit (ulimit -v) it costs the batch no arena
// of its own.
struct OutputSync::Flusher {
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool asked = false;
    std::vector<std::pair<dev_t, int>> fds; // for the flush asked
    std::vector<int> errors;                // its outcome, errno or 0 for each of fds
    int ended = -1;
    SyncCall sync = nullptr;

    ~Flusher() {
        if (ended >= 0)
            ::close(ended);
    }

    static void* Run(void* argument) {
        const std::shared_ptr<Flusher> self = *static_cast<std::shared_ptr<Flusher>*>(argument);
        delete static_cast<std::shared_ptr<Flusher>*>(argument);
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->quit || self->asked; });
            if (self->quit)
                return nullptr;
            lock.unlock(); // fds and errors stay the batch's to leave alone while asked
            for (size_t i = 0; i < self->fds.size(); ++i)
                self->errors[i] = self->sync(self->fds[i].second) == 0 ? 0 : errno;
            lock.lock();
            self->asked = false;
            const uint64_t one = 1;
            (void)!::write(self->ended, &one, sizeof one);
        }
    }
};

OutputSync::OutputSync(SyncCall sync) : sync_(sync) {
    // Made before the batch's workers and lines take the descriptors a low limit leaves.
    ended_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

OutputSync::~OutputSync() {
    if (flusher_) {
        bool detach = false;
        {
            std::lock_guard lock(flusher_->mutex);
            flusher_->quit = true;
            detach = flusher_->asked; // stuck in a flush: the process's end takes it
        }
        flusher_->wake.notify_one();
        if (detach)
            return; // the descriptors stay open for the flush that still uses them
    }
    if (ended_ >= 0)
        ::close(ended_);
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

std::vector<BatchError> OutputSync::Failures(const std::vector<Made>& made,
                                             const std::map<dev_t, int>& errors) const {
    std::vector<BatchError> failed;
    for (const Made& picture : made) {
        const auto error = errors.find(picture.device);
        const int number = error == errors.end() ? ENOENT : error->second;
        if (number != 0)
            failed.push_back(
                {picture.line, StripMessages::CannotWrite(
                                   picture.output, WriteFailureReason(FailureOfError(number)))});
    }
    return failed;
}

std::vector<BatchError> OutputSync::Sync(const std::vector<Made>& made) {
    std::map<dev_t, int> errors; // file system -> errno of its sync, 0 when it succeeded
    for (const Made& picture : made) {
        const auto open = fileSystems_.find(picture.device);
        if (open != fileSystems_.end() && errors.count(picture.device) == 0)
            errors[picture.device] = sync_(open->second) == 0 ? 0 : errno;
    }
    return Failures(made, errors);
}

void OutputSync::Add(Made made) {
    if (waiting_.empty())
        oldest_.start();
    waiting_.push_back(std::move(made));
}

qint64 OutputSync::OldestWaitingMs() const {
    return waiting_.empty() ? 0 : oldest_.elapsed();
}

int OutputSync::Descriptor() const {
    return flusher_ ? flusher_->ended : -1;
}

bool OutputSync::Begin() {
    if (flushing_ || waiting_.empty())
        return false;
    if (!flusher_) {
        if (noThread_)
            return false;
        // No descriptor left when this was made: asked again at each flush, as the lines that
        // hold descriptors give theirs back. Until then the caller flushes with FlushNow.
        if (ended_ < 0)
            ended_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (ended_ < 0)
            return false;
        noThread_ = true; // until it has started
        auto flusher = std::make_shared<Flusher>();
        flusher->ended = std::exchange(ended_, -1); // the thread's from here, closed with it
        flusher->sync = sync_;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        auto* shared = new std::shared_ptr<Flusher>(flusher);
        pthread_t thread;
        const int started = pthread_create(&thread, &attributes, Flusher::Run, shared);
        pthread_attr_destroy(&attributes);
        if (started != 0) {
            delete shared;
            ended_ = std::exchange(flusher->ended, -1);
            return false; // no flush thread: the caller flushes with FlushNow
        }
        flusher_ = std::move(flusher);
        noThread_ = false;
    }
    std::vector<std::pair<dev_t, int>> fds;
    for (const Made& picture : waiting_) {
        const auto open = fileSystems_.find(picture.device);
        if (open != fileSystems_.end() &&
            std::find_if(fds.begin(), fds.end(), [&](const auto& entry) {
                return entry.first == picture.device;
            }) == fds.end())
            fds.emplace_back(open->first, open->second);
    }
    {
        std::lock_guard lock(flusher_->mutex);
        flusher_->errors.assign(fds.size(), 0);
        flusher_->fds = std::move(fds);
        flusher_->asked = true;
    }
    flusher_->wake.notify_one();
    inFlush_ = std::move(waiting_);
    waiting_.clear();
    flushing_ = true;
    return true;
}

bool OutputSync::End(std::vector<Made>* made, std::vector<BatchError>* failed) {
    if (!flushing_)
        return false;
    std::map<dev_t, int> errors;
    {
        std::lock_guard lock(flusher_->mutex);
        if (flusher_->asked)
            return false;
        for (size_t i = 0; i < flusher_->fds.size(); ++i)
            errors[flusher_->fds[i].first] = flusher_->errors[i];
    }
    uint64_t count = 0;
    (void)!::read(flusher_->ended, &count, sizeof count); // back to unreadable
    *failed = Failures(inFlush_, errors);
    made->clear();
    for (Made& picture : inFlush_) {
        const auto error = errors.find(picture.device);
        if (error != errors.end() && error->second == 0)
            made->push_back(std::move(picture));
    }
    inFlush_.clear();
    flushing_ = false;
    return true;
}

void OutputSync::FlushNow(std::vector<Made>* made, std::vector<BatchError>* failed) {
    *failed = Sync(waiting_);
    made->clear();
    for (Made& picture : waiting_)
        if (std::none_of(failed->begin(), failed->end(),
                         [&](const BatchError& error) { return error.line == picture.line; }))
            made->push_back(std::move(picture));
    waiting_.clear();
}

std::vector<OutputSync::Made> OutputSync::GiveUp() {
    std::vector<Made> left = std::move(inFlush_);
    for (Made& picture : waiting_)
        left.push_back(std::move(picture));
    inFlush_.clear();
    waiting_.clear();
    return left;
}

bool OutputSync::WaitForEnd(int timeoutMs) {
    if (!flushing_)
        return true;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            std::lock_guard lock(flusher_->mutex);
            if (!flusher_->asked)
                return true;
        }
        const qint64 left = timeoutMs < 0 ? -1 : timeoutMs - waited.elapsed();
        if (timeoutMs >= 0 && left <= 0)
            return false;
        pollfd ended{flusher_->ended, POLLIN, 0};
        (void)::poll(&ended, 1, static_cast<int>(left));
    }
}

} // namespace quillfen
