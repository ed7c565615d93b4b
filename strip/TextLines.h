#pragma once

#include <QString>

namespace quillfen {

// Cuts a text into lines as Write does: a line ends at the first CR or LF, and an LF directly
// after the character that ended a line belongs to the same break (so CR LF is one break).
// Calls line(begin, end, last) with each line's UTF-16 range, in order; a text that ends with a
// break has an empty last line.
template <typename LineFunction> void ForEachLine(const QString& text, LineFunction&& line) {
    const qsizetype size = text.size();
    const QChar* chars = text.constData();
    qsizetype begin = 0;
    for (;;) {
        qsizetype end = begin;
        while (end < size && chars[end] != u'\r' && chars[end] != u'\n')
            ++end;
        if (end == size) {
            line(begin, end, true);
            return;
        }
        line(begin, end, false);
        ++end;
        if (end < size && chars[end] == u'\n')
            ++end;
        begin = end;
    }
}

// The line [begin, end) of text, without a copy when it is the whole text.
inline QString LineOf(const QString& text, qsizetype begin, qsizetype end) {
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace quillfen
