/*
 * Formats a time in UTC from fixed name tables, and keeps the current second's text so that calls
 * within that second reuse it.
 */
#include "serve/HttpDate.h"

#include <cstdio>

namespace quillfen {

QByteArray HttpDate(std::time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[40];
    // tm_year counts from 1900, so 94 prints as 1994; a four-digit year makes 29 characters,
    // within the buffer.
    const int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                     days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
                                     utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return QByteArray(text, length);
}

const QByteArray& HttpDateNow() {
    // Each worker is one thread: no lock.
    static std::time_t madeFor = -1;
    static QByteArray text;
    const std::time_t now = std::time(nullptr);
    if (now != madeFor) {
        madeFor = now;
        text = HttpDate(now);
    }
    // The reference is to the static text, which a call in a later second replaces: copy it to
    // keep it.
    return text;
}

} // namespace quillfen
