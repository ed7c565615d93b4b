#pragma once

#include <QString>

namespace quillfen {

// The one line quillfen prints when it finds no display to open its window on.
QString NoDisplayMessage();

// Held while the QApplication is being made. Where Qt can use no display (neither DISPLAY nor
// WAYLAND_DISPLAY set, a server that does not answer, a Wayland session without Qt's Wayland
// plugin), Qt would print its own notes and abort; instead the program prints NoDisplayMessage()
// to standard error and ends with status 1. Qt's notes from meanwhile are held back and, once
// the application is up, passed on when the guard goes.
class NoDisplayGuard {
public:
    NoDisplayGuard();
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;
};

} // namespace quillfen
