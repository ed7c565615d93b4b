#pragma once

#include <QByteArray>
#include <cstdint>

namespace quillfen {

// The longest batch line taken, in bytes without its end; a longer one is that line's error.
constexpr qsizetype kMaxBatchLineBytes = qsizetype(1) << 20;

// One line of a batch as read.
struct BatchLine {
    int64_t number = 0;   // from 1
    QByteArray bytes;     // without the line's end; empty when the line was too long
    qsizetype length = 0; // its length, also when it was too long and its bytes were dropped
    bool tooLong = false;
    bool noMemory = false; // its bytes could not be held (a failed allocation): dropped, as above
};

// Cuts bytes, as they come, into lines: LF, CR and CR LF each end one (a CR at the end of one
// piece and an LF at the start of the next are one end). A line longer than the limit keeps
// only its length, so that memory stays bounded whatever the input. No system calls: the
// caller reads, this only cuts.
class BatchLineReader {
public:
    explicit BatchLineReader(qsizetype maxBytes = kMaxBatchLineBytes);

    // The next bytes of the input; call it only once Next has given every line of the last ones.
    void Feed(QByteArray bytes);
    // The input has ended: a last line without an end is still a line.
    void Finish();

    // The next whole line, if there is one now.
    bool Next(BatchLine* line);
    // Whether Feed's bytes are not all cut yet (Next may have lines).
    bool HasBufferedInput() const { return at_ < input_.size(); }
    // The input has ended and every line was taken.
    bool Drained() const { return finished_ && !HasBufferedInput() && length_ == 0; }
    // The bytes of the input up to the end of the last line taken, for a progress bar.
    int64_t Taken() const { return taken_; }
    // The lines taken so far, blank ones too.
    int64_t Lines() const { return number_; }

private:
    void Take(BatchLine* line);

    qsizetype max_;
    QByteArray input_;      // the bytes fed last
    qsizetype at_ = 0;      // where cutting goes on in input_
    QByteArray current_;    // the line so far, as long as it is not too long
    qsizetype length_ = 0;  // the line so far, all of it
    bool afterCr_ = false;  // the last byte cut was a CR: an LF now is part of its end
    bool noMemory_ = false; // the line so far could not be held
    bool finished_ = false;
    int64_t number_ = 0;
    int64_t fed_ = 0; // bytes of the pieces before input_
    int64_t taken_ = 0;
};

} // namespace quillfen
