#pragma once

#include <QByteArray>

namespace quillfen {

// Writes all of bytes to a file descriptor (a pipe, standard output), however many calls that
// takes; false with errno set when the system refuses the rest.
bool WriteAllTo(int fd, const QByteArray& bytes);

} // namespace quillfen
