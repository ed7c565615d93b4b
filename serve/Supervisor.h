#pragma once

#include <chrono>
#include <functional>

namespace quillfen {

class Metrics;

// How the parent watches its workers.
struct Supervision {
    int workers = 1;
    // A worker whose heartbeat (see Heartbeat) is older than this is killed and started again,
    // and counted in the metrics' hangs; 0: never.
    std::chrono::milliseconds hangLimit{5000};
    // A worker that dies within a second of its start is started again after firstDelay, then
    // after twice as long each time it does so again in a row, up to longestDelay.
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds longestDelay{30000};
};

// The parent process of the service: forks `plan.workers` processes that each run
// `serve(slot)` (and end with its value), then watches them. A worker that dies is logged,
// counted in the metrics' restarts and replaced: at once, or after the growing delay above
// when it keeps dying right after its start. SIGTERM or SIGINT: every worker is told to stop,
// and those still running after 9.5 seconds are killed; then 0 is returned. Call it with no
// other thread running: it blocks those signals for the workers to unblock.
int SuperviseWorkers(const Supervision& plan, const std::function<int(int slot)>& serve,
                     Metrics& metrics);

} // namespace quillfen
