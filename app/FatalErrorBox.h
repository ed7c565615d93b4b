#pragma once

namespace quillfen {

// Makes fatal errors show the program's error box: the event hold is raised for good, the box
// (no owner) waits for the user, and the exit routine is dropped without running.
void InstallFatalErrorBox();

} // namespace quillfen
