#pragma once

#include <functional>

namespace quillfen {

class Metrics;

// The parent process of the service: forks `workers` processes that each run `serve(slot)` (and
// end with its value), then watches them. A worker that dies is logged, counted in the metrics'
// restarts and replaced at once (a second later if it died within a second of starting, so a
// worker that cannot start does not spin). SIGTERM or SIGINT: every worker is told to stop,
// and those still running after 9.5 seconds are killed; then 0 is returned. Call it with no
// other thread running: it blocks those signals for the workers to unblock.
int SuperviseWorkers(int workers, const std::function<int(int slot)>& serve, Metrics& metrics);

} // namespace quillfen
