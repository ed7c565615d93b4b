/*
 * Writes a monotonic time for the worker's slot, then re-arms a single timer whose handler does
 * both again.
 */
#include "serve/Heartbeat.h"

#include <chrono>

#include "serve/Metrics.h"

namespace quillfen {

Heartbeat::Heartbeat(boost::asio::io_context& io, Metrics& metrics, int slot)
    : timer_(io), metrics_(metrics), slot_(slot) {}

void Heartbeat::Start() {
    Beat();
}

void Heartbeat::Beat() {
    metrics_.Beat(slot_, Metrics::MonotonicMs());
    timer_.expires_after(std::chrono::milliseconds(Metrics::kBeatEveryMs));
    // A cancelled wait arrives with an error, which ends the chain.
    timer_.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            Beat();
    });
}

} // namespace quillfen
