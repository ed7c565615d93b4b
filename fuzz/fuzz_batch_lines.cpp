// The batch line reader and what a line meets next: the JSON parse, the echo in a message and
// the JSON string of a report. Input: one byte that sets the line limit (its low six bits, plus
// one; the full 1 MiB when its top bit is set) and one that sets how the rest is cut into pieces,
// then the batch's bytes.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "cli/BatchLineParser.h"
#include "cli/BatchLineReader.h"
#include "cli/BatchReport.h"
#include "cli/StripMessages.h"

using namespace quillfen;

namespace {

struct Line {
    QByteArray bytes;
    qsizetype length;
};

// The lines as the rule says, read with no cleverness: LF, CR and CR LF each end one.
std::vector<Line> ReferenceLines(const QByteArray& input) {
    std::vector<Line> lines;
    QByteArray current;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c != '\r' && c != '\n') {
            current += c;
            continue;
        }
        if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n')
            ++i;
        lines.push_back({current, current.size()});
        current.clear();
    }
    if (!current.isEmpty())
        lines.push_back({current, current.size()});
    return lines;
}

// What a message and a report make of the line: nothing a terminal obeys, and JSON that reads
// back as the text.
void CheckEchoes(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    for (const QChar c : StripMessages::Echo(text))
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            fuzz::Fail("Echo let a control character through");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + JsonString(text) + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().at(0).toString() != text)
        fuzz::Fail("JsonString does not read back as its text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const qsizetype limit = (data[0] & 0x80) ? kMaxBatchLineBytes : (data[0] & 0x3f) + 1;
    uint32_t cutter = data[1] | 1u;
    const QByteArray input(reinterpret_cast<const char*>(data + 2),
                           static_cast<qsizetype>(size - 2));

    BatchLineReader reader(limit);
    std::vector<BatchLine> lines;
    auto takeAll = [&] {
        BatchLine line;
        while (reader.Next(&line))
            lines.push_back(line);
    };
    for (qsizetype at = 0; at < input.size();) {
        cutter = cutter * 1103515245u + 12345u;
        const qsizetype piece = 1 + static_cast<qsizetype>((cutter >> 16) % 64);
        reader.Feed(input.mid(at, piece));
        takeAll();
        at += piece;
    }
    reader.Finish();
    takeAll();
    if (!reader.Drained())
        fuzz::Fail("the reader kept bytes after the end");

    const std::vector<Line> expected = ReferenceLines(input);
    if (lines.size() != expected.size())
        fuzz::Fail("the reader found another number of lines");
    for (size_t i = 0; i < lines.size(); ++i) {
        const BatchLine& line = lines[i];
        if (line.number != static_cast<int64_t>(i + 1) || line.length != expected[i].length ||
            line.tooLong != (expected[i].length > limit))
            fuzz::Fail("a line's number, length or limit is wrong");
        if (line.tooLong ? !line.bytes.isEmpty() : line.bytes != expected[i].bytes)
            fuzz::Fail("a line's bytes are wrong");
        if (line.tooLong || IsBlankLine(line.bytes))
            continue;
        StripJob job;
        QString reason;
        if (!ParseBatchLine(line.bytes, line.number, &job, &reason) &&
            (reason.isEmpty() || reason.contains(QChar(u'\n'))))
            fuzz::Fail("a refused line has no one-line reason");
        CheckEchoes(line.bytes);
    }
    return 0;
}
