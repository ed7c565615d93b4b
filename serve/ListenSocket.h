#pragma once

#include <QString>

namespace quillfen {

// Opens a TCP socket listening on "HOST:PORT" ("[HOST]:PORT" for IPv6; port 0 picks a free
// one), to be shared by the workers forked after it; an IPv6 socket is dual stack, so "[::]:PORT"
// takes IPv4 clients as well. On success *fd is the socket and *bound the address it listens on,
// as "HOST:PORT"; false with the reason otherwise.
bool OpenListeningSocket(const QString& address, int* fd, QString* bound, QString* error);

} // namespace quillfen
