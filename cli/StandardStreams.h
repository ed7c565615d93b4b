#pragma once

namespace quillfen {

// Descriptors 0, 1 and 2 that are closed when the program starts (`--batch - <&-`) are opened
// on /dev/null before anything else opens a file: otherwise the next file opened takes the
// number, and Qt's own descriptor would be read as the batch, or a message written into a
// picture. Called first thing in main.
void OccupyClosedStandardStreams();

// Whether standard input was closed when the program started.
bool StandardInputWasClosed();

} // namespace quillfen
