#pragma once

#include <QtGlobal>

namespace quillfen {

// Cuts a text into lines as Write does: a line ends at the first CR or LF, and an LF directly
// after the character that ended a line belongs to the same break (so CR LF is one break).
// Calls line(begin, end, last) with each line's range, in order; a text that ends with a break
// has an empty last line. Works on a QString, and on a Text's bytes alike: in GB18030 the bytes
// CR and LF are never part of another character, so the byte lines decode to the same lines.
template <typename String, typename LineFunction>
void ForEachLine(const String& text, LineFunction&& line) {
    const qsizetype size = text.size();
    const auto* chars = text.constData();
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
template <typename String> String LineOf(const String& text, qsizetype begin, qsizetype end) {
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace quillfen
