/*
 * Keeps a table from hashed file names to the line that owns each. Claim enters a line's names and
 * Finished settles them, finding them through inFlight_. window_ remembers the order of claims,
 * and Trim uses it to forget the oldest. An owner goes once it is both finished and out of the
 * window, whichever comes second, or at once when its line failed.
 */
#include "cli/OutputClaims.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <sodium.h>

namespace quillfen {

OutputClaims::OutputClaims(size_t recent) : recent_(std::max<size_t>(recent, 1)) {
    static_assert(sizeof seed_ == crypto_shorthash_KEYBYTES);
    // randombytes works without sodium_init: it reads the kernel's random source.
    randombytes_buf(seed_.data(), seed_.size());
}

uint64_t OutputClaims::Key(const FileKey& name) const {
    // Fixed-width fields first, then the name: no two names give the same bytes.
    QByteArray bytes(16, Qt::Uninitialized);
    const uint64_t device = name.device, folder = name.folder;
    std::memcpy(bytes.data(), &device, 8);
    std::memcpy(bytes.data() + 8, &folder, 8);
    bytes += name.name;
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long long>(bytes.size()), seed_.data());
    uint64_t key;
    std::memcpy(&key, hash, sizeof key);
    return key;
}

OutputClaims::Result OutputClaims::Claim(const std::vector<FileKey>& names, int64_t line) {
    std::vector<uint64_t> keys;
    for (const FileKey& name : names) {
        const uint64_t key = Key(name);
        // Two names of one target may give the same key; it is recorded once.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        const auto at = owners_.find(key);
        if (at != owners_.end() && at->second.line != line)
            return {at->second.finished ? Verdict::Refused : Verdict::Wait, at->second.line};
        keys.push_back(key);
    }
    for (const uint64_t key : keys) {
        owners_[key] = {line, false, true};
        window_.emplace_back(key, line);
    }
    inFlight_[line] = std::move(keys);
    Trim();
    return {Verdict::Claimed, 0};
}

void OutputClaims::Finished(int64_t line, bool made) {
    const auto lineAt = inFlight_.find(line);
    if (lineAt == inFlight_.end())
        return;
    for (const uint64_t key : lineAt->second) {
        const auto at = owners_.find(key);
        if (at == owners_.end() || at->second.line != line)
            continue;
        // A made line already out of the window has no entry left there for Trim to find, so its
        // claim must go now.
        if (!made || !at->second.inWindow)
            owners_.erase(at);
        else
            at->second.finished = true;
    }
    inFlight_.erase(lineAt);
}

// With recent_ at 2, a third name pushes out the first. If that name failed and was claimed again
// by another line, the line numbers differ and the new claim stays.
void OutputClaims::Trim() {
    while (window_.size() > recent_) {
        const auto [key, line] = window_.front();
        window_.pop_front();
        const auto at = owners_.find(key);
        if (at == owners_.end() || at->second.line != line)
            continue; // released, or claimed again since
        if (at->second.finished)
            owners_.erase(at);
        else
            at->second.inWindow = false; // still drawn: kept until it finishes
    }
}

} // namespace quillfen
