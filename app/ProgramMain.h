#pragma once

namespace quillfen {

// The current directory becomes the executable's folder, and Qt's own texts turn Chinese. The
// window definition is compiled into the program, so there is nothing to read (and no OLE on
// this platform).
void InitializeApplication();

// Loads the main window non-modally, without a parent; its created handler runs inside. The
// result is always 0, as ProgramMain ignores whether the window came up.
int LoadMainWindow();

// Runs the application's event loop until the last window is gone; returns at once when no
// window is alive.
void RunMessageLoop();

// Start-up in its fixed order, the message loop, then 0. Needs a QApplication.
int ProgramMain();

// The normal exit after ProgramMain has returned: the event hold goes up for good, the exit
// routine (FreeGlobals) runs once and the slot is emptied. Returns the process's exit status.
int NormalExit(int status);

} // namespace quillfen
