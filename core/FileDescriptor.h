#pragma once

#include <utility>

namespace quillfen {

// An open file descriptor that is closed when it goes, unless it was given away (release) or
// closed before (Close). -1 holds nothing. Moved, it leaves -1 behind; never copied.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // The descriptor, now the caller's to close.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held, if anything, and holds nothing.
    void Reset();
    // Closes now: 0, or the error of a failed close, the last chance to hear of a lost write.
    int Close();

private:
    int fd_;
};

} // namespace quillfen
