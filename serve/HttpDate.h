#pragma once

#include <QByteArray>
#include <ctime>

namespace quillfen {

// The time as HTTP's Date header writes it (IMF-fixdate, RFC 9110 5.6.7), e.g.
// "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the process's locale.
QByteArray HttpDate(std::time_t when);

// HttpDate of now, made at most once a second.
const QByteArray& HttpDateNow();

} // namespace quillfen
