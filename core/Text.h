#pragma once

#include <QByteArray>
#include <QString>

namespace quillfen {

// A Text is a byte string in GB18030, the superset of GBK: the bytes of every GBK character are
// the same, and characters outside GBK survive. Absent and empty are the same.
using Text = QByteArray;

// A length-counted sequence of bytes: pictures, file contents.
using ByteString = QByteArray;

// Conversion happens only at the edges: reading an edit box, and drawing or measuring a text.
Text TextFromUnicode(QStringView unicode);

// Malformed bytes (a lead byte at the end, a lone trail byte) each become U+FFFD.
QString TextToUnicode(const Text& text);

// The start of TextToUnicode(text): decoded until at least `units` UTF-16 code units are out, or
// to the end. *consumed: the bytes that took; the bytes after them decode to the rest, so a long
// text can be decoded only as far as it is needed.
QString TextToUnicodePrefix(const Text& text, qsizetype units, qsizetype* consumed);

} // namespace quillfen
