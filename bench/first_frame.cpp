// Times a program from exec to its first drawn frame: starts the command given on the command
// line, watches the X server for a top-level window of it being mapped and then drawn into
// (DAMAGE), prints the milliseconds, then presses Esc in that window and waits for the program
// to end. Exit status 0 when the program drew and ended, 1 otherwise.
//
//   quillfen_first_frame COMMAND [ARGS...]   ->   "first-frame-ms 123.456"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Windows come and go while we look at them; their errors are expected.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Waits for the next event up to the deadline; false on timeout.
bool NextEvent(Display* display, XEvent& event, double deadline) {
    while (!XPending(display)) {
        const double left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
    XNextEvent(display, &event);
    return true;
}

bool Ended(pid_t child, double deadline, int& status) {
    while (NowMs() < deadline) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_frame: cannot open the display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0, xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "first_frame: the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("first_frame: exec");
        _exit(127);
    }

    // Damage is watched from creation on: the first drawing may follow the map at once.
    std::set<Window> mapped;
    Window shown = 0;
    double firstFrame = 0;
    const double deadline = start + 30000;
    XEvent event;
    while (!shown && NextEvent(display, event, deadline)) {
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify) {
            mapped.insert(event.xmap.window);
        } else if (event.type == damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            XDamageSubtract(display, damage.damage, None, None);
            XWindowAttributes attributes{};
            // The program's main window, not a tooltip or a helper window of the toolkit.
            if (mapped.count(damage.drawable) &&
                XGetWindowAttributes(display, damage.drawable, &attributes) &&
                attributes.width >= 200 && attributes.height >= 100) {
                firstFrame = NowMs() - start;
                shown = damage.drawable;
            }
        }
    }

    int status = 0;
    if (!shown) {
        std::fprintf(stderr, "first_frame: no window was drawn within 30 s\n");
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return 1;
    }
    std::printf("first-frame-ms %.3f\n", firstFrame);
    std::fflush(stdout);

    // Close it as a person would: Esc in the focused window.
    XSetInputFocus(display, shown, RevertToPointerRoot, CurrentTime);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, 0);
    XTestFakeKeyEvent(display, escape, False, 0);
    XFlush(display);
    if (!Ended(child, NowMs() + 10000, status)) {
        std::fprintf(stderr, "first_frame: the program did not end on Esc\n");
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return 1;
    }
    XCloseDisplay(display);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
