#include "serve/Supervisor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "serve/AccessLog.h"
#include "serve/Metrics.h"
#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStopLimit{9500};
constexpr milliseconds kQuickDeath{1000};

struct Running {
    int slot;
    Clock::time_point started;
};

void Log(const QString& line) {
    WriteLogLine((QStringLiteral("quillfen-serve: ") + line).toUtf8());
}

QString HowItEnded(int status) {
    if (WIFSIGNALED(status))
        return ServeMessages::KilledBySignal(WTERMSIG(status));
    return ServeMessages::ExitStatus(WEXITSTATUS(status));
}

// A worker in a new process; -1 when fork fails.
pid_t StartWorker(int slot, const std::function<int(int)>& serve) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    std::signal(SIGCHLD, SIG_DFL);
    // A worker whose parent is gone (killed) stops as on SIGTERM, rather than serve on alone.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(0);
    int code = 1;
    try {
        code = serve(slot);
    } catch (const std::exception& failure) {
        Log(ServeMessages::WorkerFailed(QString::fromLocal8Bit(failure.what())));
    }
    // No exit handlers: they belong to the parent (its Qt objects).
    ::_exit(code);
}

} // namespace

int SuperviseWorkers(int workers, const std::function<int(int slot)>& serve, Metrics& metrics) {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);

    std::map<pid_t, Running> running;
    std::vector<int> waitingSlots; // slots whose worker is to be started again
    Clock::time_point restartAt = Clock::now();
    for (int slot = 0; slot < workers; ++slot) {
        const pid_t pid = StartWorker(slot, serve);
        if (pid > 0)
            running[pid] = {slot, Clock::now()};
        else
            waitingSlots.push_back(slot);
    }

    bool stopping = false;
    Clock::time_point stopBy;
    for (;;) {
        if (stopping && running.empty())
            break;
        const Clock::time_point now = Clock::now();
        if (!stopping && !waitingSlots.empty() && now >= restartAt) {
            std::vector<int> due;
            due.swap(waitingSlots);
            for (const int slot : due) {
                const pid_t pid = StartWorker(slot, serve);
                if (pid > 0)
                    running[pid] = {slot, Clock::now()};
                else
                    waitingSlots.push_back(slot);
            }
            if (!waitingSlots.empty()) // fork failed: try again in a while
                restartAt = Clock::now() + kQuickDeath;
        }
        if (stopping && now >= stopBy) {
            for (const auto& [pid, worker] : running)
                ::kill(pid, SIGKILL);
        }

        milliseconds sleepFor{1000};
        if (stopping)
            sleepFor = std::max(milliseconds(1),
                                std::chrono::duration_cast<milliseconds>(stopBy - Clock::now()));
        else if (!waitingSlots.empty())
            sleepFor = std::max(milliseconds(1),
                                std::chrono::duration_cast<milliseconds>(restartAt - Clock::now()));
        timespec timeout{static_cast<time_t>(sleepFor.count() / 1000),
                         static_cast<long>(sleepFor.count() % 1000) * 1000000L};
        siginfo_t info;
        const int signal = ::sigtimedwait(&watched, &info, &timeout);
        if ((signal == SIGTERM || signal == SIGINT) && !stopping) {
            stopping = true;
            stopBy = Clock::now() + kStopLimit;
            Log(ServeMessages::Stopping());
            for (const auto& [pid, worker] : running)
                ::kill(pid, SIGTERM);
        }
        // Every worker that ended, whatever signal woke us.
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0)
                break;
            const auto it = running.find(pid);
            if (it == running.end())
                continue;
            const Running ended = it->second;
            running.erase(it);
            metrics.ClearSlot(ended.slot);
            if (stopping)
                continue;
            Log(ServeMessages::WorkerEnded(pid, HowItEnded(status)));
            metrics.CountRestart();
            waitingSlots.push_back(ended.slot);
            if (Clock::now() - ended.started < kQuickDeath)
                restartAt = std::max(restartAt, ended.started + kQuickDeath);
        }
    }
    Log(ServeMessages::Stopped());
    return 0;
}

} // namespace quillfen
