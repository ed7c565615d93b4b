// The memory of a batch's claims on its outputs after N lines, the only part of the main process
// that could grow with the lines: the batch's own structure (cli/OutputClaims), fed as the batch
// feeds it (each line claimed when it starts, finished and made 60 lines later, as with 15
// workers of 2 lines and a queue), against the table that kept every claim before (a hash map of
// 64-bit keys). Prints the process's peak resident memory, so run one size per process:
//
//   quillfen_claims_memory new|old LINES

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>

#include "cli/OutputClaims.h"

namespace {

long PeakKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "new") != 0 && std::strcmp(argv[1], "old") != 0)) {
        std::fprintf(stderr, "usage: quillfen_claims_memory new|old LINES\n");
        return 2;
    }
    const bool old = std::strcmp(argv[1], "old") == 0;
    const long long lines = std::atoll(argv[2]);
    constexpr long long kInFlight = 60;
    const long before = PeakKib();
    const auto start = std::chrono::steady_clock::now();
    quillfen::OutputClaims claims;
    std::unordered_map<size_t, int64_t> everyClaim;
    for (long long line = 1; line <= lines; ++line) {
        const quillfen::FileKey name{64769, 1234567, QByteArray::number(line) + ".png"};
        if (old) {
            everyClaim.try_emplace(claims.Key(name), line);
            continue;
        }
        if (claims.Claim({name}, line).verdict != quillfen::OutputClaims::Verdict::Claimed)
            return 1;
        if (line > kInFlight)
            claims.Finished(line - kInFlight, true);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %lld lines: peak %.1f MiB (%.1f MiB more than at the start), %zu names held, "
                "%.2f s\n",
                old ? "old" : "new", lines, PeakKib() / 1024.0, (PeakKib() - before) / 1024.0,
                old ? everyClaim.size() : claims.Size(), seconds);
    return 0;
}
