#pragma once

#include <QByteArray>
#include <cstdint>

#include "serve/LogWriter.h"

namespace quillfen {

// One line of the access log: the client's address, method, target, status, bytes of the body
// sent, microseconds from the head read to the answer sent, as in
//   192.0.2.7 GET /baidu.png?term=%E5%A4%B8&words=x 200 24631 1210us
// Each query value is cut to 80 characters (then "..."), and bytes outside printable ASCII are
// written as %XX, so a request can neither flood the log nor forge a line. A target that was
// never read whole is "-".
QByteArray AccessLogLine(const QByteArray& client, const QByteArray& method,
                         const QByteArray& target, int status, int64_t bytes, int64_t microseconds);

} // namespace quillfen
