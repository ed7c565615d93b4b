#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "export/FileTarget.h"

namespace quillfen {

// Which line writes each output, so that two lines naming one file do not race and which picture
// stays never depends on timing. An output is every name its resolution reached (FileTarget::
// Names: a link and its target are one file), each kept as a SipHash-2-4 of its folder's device
// and inode and its name, keyed at random per batch, so that no input can aim at a collision.
//
// The memory is bounded: the claims of the most recent `recent` names are kept, and the claims of
// lines still being drawn, however old. Within that window a later line naming a made line's file
// is refused; beyond it, the later line replaces that file, which is safe because the earlier line
// has finished. A line naming the file of a line still in flight waits for it (Wait), and then
// is refused if that line made its file, or claims it if that line failed: a failed line's claim
// is released. So the outcome follows from the input alone. About 80 bytes a name in the window
// (5 MiB for the default, measured by bench/claims_memory.cpp), whatever the number of lines.
class OutputClaims {
public:
    static constexpr size_t kRecent = 65536;

    explicit OutputClaims(size_t recent = kRecent);

    enum class Verdict {
        Claimed, // the line may write the file
        Refused, // a made line in the window wrote it: `by` names it
        Wait,    // the line `by` is still writing it: ask again once it has finished
    };
    struct Result {
        Verdict verdict;
        int64_t by = 0;
    };
    Result Claim(const FileTarget& target, int64_t line) { return Claim(target.Names(), line); }
    Result Claim(const std::vector<FileKey>& names, int64_t line);

    // The line has finished: a made line's claims stay until they leave the window, a failed
    // line's are released at once.
    void Finished(int64_t line, bool made);

    size_t Size() const { return owners_.size(); } // names held
    // The key of one name; the same for the same name and seed.
    uint64_t Key(const FileKey& name) const;

private:
    struct Owner {
        int64_t line;
        bool finished;
        bool inWindow;
    };
    void Trim();

    std::array<unsigned char, 16> seed_{};
    size_t recent_;
    std::unordered_map<uint64_t, Owner> owners_;
    std::deque<std::pair<uint64_t, int64_t>> window_; // key and line, in the order claimed
    std::unordered_map<int64_t, std::vector<uint64_t>> inFlight_;
};

} // namespace quillfen
