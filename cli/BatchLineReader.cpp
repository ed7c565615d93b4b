/*
 * Next scans input_ from at_ to a line's end, gathering the line in current_ across calls to Feed,
 * and Take hands it over and resets the state. The caller repeats Feed, then Next until it returns
 * false; after Finish, Next also gives a last line without an end. fed_ plus at_ is the position
 * in the whole input.
 */
#include "cli/BatchLineReader.h"

#include <cstring>
#include <new>
#include <utility>

namespace quillfen {

BatchLineReader::BatchLineReader(qsizetype maxBytes) : max_(maxBytes) {}

void BatchLineReader::Feed(QByteArray bytes) {
    fed_ += input_.size();
    input_ = std::move(bytes);
    at_ = 0;
}

void BatchLineReader::Finish() {
    finished_ = true;
}

void BatchLineReader::Take(BatchLine* line) {
    line->number = ++number_;
    taken_ = fed_ + at_;
    // A line of exactly max_ bytes is kept. When both flags could apply, tooLong wins.
    line->tooLong = length_ > max_;
    line->noMemory = noMemory_ && !line->tooLong;
    line->length = length_;
    line->bytes = line->tooLong || noMemory_ ? QByteArray() : std::move(current_);
    current_ = QByteArray();
    length_ = 0;
    noMemory_ = false;
}

bool BatchLineReader::Next(BatchLine* line) {
    const char* data = input_.constData();
    const qsizetype size = input_.size();
    while (at_ < size) {
        if (afterCr_) {
            afterCr_ = false;
            if (data[at_] == '\n') {
                ++at_;
                continue;
            }
        }
        qsizetype end = at_;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        const qsizetype piece = end - at_;
        // Tested before appending, so current_ never grows past max_: with a limit of 4, "abc"
        // then "de" would make 5, and the three held are dropped.
        if (length_ + piece <= max_ && !noMemory_) {
            try {
                current_.append(data + at_, piece);
            } catch (const std::bad_alloc&) {
                // This line cannot be held: it fails alone, and the next is read as usual.
                current_ = QByteArray();
                noMemory_ = true;
            }
        } else if (!current_.isEmpty())
            current_ = QByteArray(); // too long: only its length is kept from here on
        length_ += piece;
        at_ = end;
        if (end == size)
            break;
        afterCr_ = data[end] == '\r';
        ++at_;
        Take(line);
        return true;
    }
    if (at_ == size && !input_.isEmpty()) {
        fed_ += input_.size();
        input_ = QByteArray(); // every byte cut: the piece's memory goes
    }
    // fed_ already counts these bytes, so a Take below would count them twice if at_ stayed.
    at_ = 0;
    if (finished_ && length_ > 0) {
        Take(line);
        return true;
    }
    return false;
}

} // namespace quillfen
