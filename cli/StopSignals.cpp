#include "cli/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace quillfen {

namespace {

volatile sig_atomic_t caught = 0;
// An eventfd rather than a pipe: one descriptor of the few a low limit leaves a batch.
int wake = -1;

void OnStop(int signal) {
    const int saved = errno;
    if (caught == 0)
        caught = signal;
    const uint64_t one = 1;
    if (wake >= 0)
        (void)!::write(wake, &one, sizeof one); // non-blocking: a full count is awake already
    errno = saved;
}

} // namespace

StopSignals::StopSignals() {
    caught = 0;
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or open returns to look
    // A signal ignored on entry stays ignored, as shells mean it: `quillfen-strip ... &` in a
    // script is not stopped by the Ctrl-C meant for the script's foreground.
    for (auto [signal, old] : {std::pair{SIGINT, &oldInt_}, std::pair{SIGTERM, &oldTerm_},
                               std::pair{SIGHUP, &oldHup_}}) {
        ::sigaction(signal, nullptr, old);
        if (old->sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    if (wake >= 0)
        ::close(std::exchange(wake, -1));
}

int StopSignals::Descriptor() const {
    return wake;
}

int StopSignals::Caught() const {
    return caught;
}

void StopSignals::Block(sigset_t* old) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stops, old);
}

void StopSignals::Restore(const sigset_t& old) {
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void StopSignals::LeaveToMainProcess() {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    if (wake >= 0)
        ::close(std::exchange(wake, -1));
}

} // namespace quillfen
