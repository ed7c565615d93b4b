#pragma once

#include <csignal>

namespace quillfen {

// SIGINT, SIGTERM and SIGHUP (a closed terminal) while a batch runs: instead of ending the process
// where it stands (with temporary files beside the outputs), each makes a byte readable on a
// descriptor that the batch's poll watches, and is remembered. A signal that was ignored when the
// program started stays ignored. The old handlers come back when this goes. One at a time in a
// process.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Descriptor() const; // readable once a signal came
    int Caught() const;     // the first signal that came, or 0
    // The three signals blocked while a worker is forked, so that none lands between the fork
    // and the worker's own dispositions.
    static void Block(sigset_t* old);
    static void Restore(const sigset_t& old);
    // In a forked worker: all three ignored (the main process stops it), the descriptor closed.
    void LeaveToMainProcess();

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

} // namespace quillfen
