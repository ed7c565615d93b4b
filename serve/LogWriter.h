#pragma once

#include <QByteArray>

namespace quillfen {

class Metrics;

// The service's log: one line per write to standard error (journald, a pipe, a terminal or a
// file), never waiting for the reader. A line that cannot be written at once (the reader
// behind, the pipe full, the disk full) is dropped and counted; the next line that goes out is
// preceded by one that says how many were dropped. Each line is at most PIPE_BUF bytes with its
// newline (longer ones are cut and end in "..."), so that one write carries it whole and the
// lines of the parent and the workers never mix.
//
// OpenLog sets this up for the process and those forked after it; call it first in main. A
// pipe or terminal is opened again non-blocking through /proc/self/fd/2, so that the flag does
// not reach the other holders of the same file (the shell's terminal); a socket is sent to with
// MSG_DONTWAIT.
void OpenLog();

// From now on, every dropped line is also counted in the metrics' shared block (so /metrics
// shows the drops of every process).
void CountLogDropsIn(Metrics* metrics);

// Writes the line and a newline; false when it was dropped.
bool WriteLogLine(const QByteArray& line);

} // namespace quillfen
