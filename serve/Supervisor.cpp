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
    bool hung; // killed for want of a heartbeat
};

struct Waiting {
    int slot;
    Clock::time_point due;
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
pid_t StartWorker(int slot, const std::function<int(int)>& serve, Metrics& metrics) {
    // The first beat is the start: the worker has until the hang limit to beat on its own.
    metrics.Beat(slot, Metrics::MonotonicMs());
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

// The delay before a worker that died `quickDeaths` times in a row right after its start is
// started again.
milliseconds RestartDelay(const Supervision& plan, int quickDeaths) {
    if (quickDeaths <= 0)
        return milliseconds(0);
    milliseconds delay = plan.firstDelay;
    for (int i = 1; i < quickDeaths && delay < plan.longestDelay; ++i)
        delay *= 2;
    return std::min(delay, plan.longestDelay);
}

} // namespace

int SuperviseWorkers(const Supervision& plan, const std::function<int(int slot)>& serve,
                     Metrics& metrics) {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);

    std::map<pid_t, Running> running;
    std::vector<Waiting> waiting; // slots whose worker is to be started again
    std::vector<int> quickDeaths(size_t(std::max(plan.workers, 0)), 0);
    const auto start = [&](int slot) {
        const pid_t pid = StartWorker(slot, serve, metrics);
        if (pid > 0)
            running[pid] = {slot, Clock::now(), false};
        else // fork failed: try again in a while
            waiting.push_back({slot, Clock::now() + kQuickDeath});
    };
    for (int slot = 0; slot < plan.workers; ++slot)
        start(slot);

    bool stopping = false;
    Clock::time_point stopBy;
    for (;;) {
        if (stopping && running.empty())
            break;
        Clock::time_point now = Clock::now();
        if (!stopping) {
            std::vector<Waiting> due;
            for (auto it = waiting.begin(); it != waiting.end();)
                if (it->due <= now) {
                    due.push_back(*it);
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            for (const Waiting& slot : due)
                start(slot.slot);
        }
        if (stopping && now >= stopBy) {
            for (const auto& [pid, worker] : running)
                ::kill(pid, SIGKILL);
        }
        // A worker that stopped beating is stopped, hung or stuck in a picture longer than any
        // may take: its connections would wait for ever.
        if (!stopping && plan.hangLimit.count() > 0) {
            const int64_t beatNow = Metrics::MonotonicMs();
            for (auto& [pid, worker] : running)
                if (!worker.hung &&
                    beatNow - metrics.LastBeat(worker.slot) > plan.hangLimit.count()) {
                    worker.hung = true;
                    ::kill(pid, SIGKILL);
                    metrics.CountHang();
                    Log(ServeMessages::WorkerHung(pid, int((plan.hangLimit.count() + 999) / 1000)));
                }
        }

        now = Clock::now();
        milliseconds sleepFor{1000};
        if (plan.hangLimit.count() > 0)
            sleepFor = std::clamp(plan.hangLimit / 5, milliseconds(50), sleepFor);
        if (stopping)
            sleepFor = std::chrono::duration_cast<milliseconds>(stopBy - now);
        else
            for (const Waiting& slot : waiting)
                sleepFor =
                    std::min(sleepFor, std::chrono::duration_cast<milliseconds>(slot.due - now));
        sleepFor = std::max(milliseconds(1), sleepFor);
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
            if (!ended.hung)
                Log(ServeMessages::WorkerEnded(pid, HowItEnded(status)));
            metrics.CountRestart();
            int& streak = quickDeaths[size_t(ended.slot)];
            streak = Clock::now() - ended.started < kQuickDeath ? streak + 1 : 0;
            const milliseconds delay = RestartDelay(plan, streak);
            if (delay >= milliseconds(1000))
                Log(ServeMessages::RestartDelayed(ended.slot, int(delay.count() / 1000)));
            waiting.push_back({ended.slot, Clock::now() + delay});
        }
    }
    Log(ServeMessages::Stopped());
    return 0;
}

} // namespace quillfen
