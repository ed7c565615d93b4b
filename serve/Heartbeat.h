#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quillfen {

class Metrics;

// A worker's heartbeat: a timer on the worker's own loop that writes the time into its slot of
// the shared block every Metrics::kBeatEveryMs. The beat stops whenever the loop does: a
// stopped (SIGSTOP) or hung worker, or one inside a long picture. The parent kills a worker
// whose beat is older than --worker-timeout, and the other workers do not wait for one whose
// beat is not fresh before they accept.
class Heartbeat {
public:
    Heartbeat(boost::asio::io_context& io, Metrics& metrics, int slot);
    // Beats now, then on every period until the loop ends.
    void Start();

private:
    void Beat();

    boost::asio::steady_timer timer_;
    Metrics& metrics_;
    const int slot_;
};

} // namespace quillfen
