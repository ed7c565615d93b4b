/*
 * Counts the finished lines and words what is told of them, leaving the output to progress_:
 * messages go through Print, JSON objects through Record. A drawn line is expected to call Drawn,
 * then Made or Failed with drawn set; a line that failed before that calls Failed alone. Finish
 * comes last, as it prints the final counts.
 */
#include "cli/BatchReport.h"

#include <QFile>

#include "cli/ReportStreams.h"
#include "cli/StripCommand.h"
#include "cli/StripMessages.h"

namespace quillfen {

namespace {

QByteArray UnicodeEscape(char16_t u) {
    return "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
}

} // namespace

QByteArray JsonString(const QString& text) {
    QByteArray json("\"");
    json.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (StripMessages::IsShownEscaped(QChar::surrogateToUcs4(c, text[i + 1])))
                json += UnicodeEscape(u) + UnicodeEscape(text[i + 1].unicode());
            else
                json += text.mid(i, 2).toUtf8();
            ++i;
        } else if (u == '"' || u == '\\') {
            json += '\\';
            json += char(u);
        } else if (u == '\n') {
            json += "\\n";
        } else if (u == '\r') {
            json += "\\r";
        } else if (u == '\t') {
            json += "\\t";
        } else if (StripMessages::IsShownEscaped(u) || u == 0x2028 || u == 0x2029) {
            json += UnicodeEscape(u);
        } else {
            json += QString(c).toUtf8();
        }
    }
    json += '"';
    return json;
}

QString WrittenName(const QString& output) {
    return QFile::decodeName(QFile::encodeName(output));
}

BatchReport::BatchReport(ReportStreams& streams, const QString& batch, bool json,
                         int64_t inputBytes)
    : streams_(streams), batch_(StripMessages::Echo(batch)), json_(json),
      progress_(streams, streams.ErrorIsTerminal(), inputBytes) {}

void BatchReport::Taken(int64_t bytes, int64_t lines) {
    progress_.Taken(bytes, lines);
}

void BatchReport::Drawn() {
    progress_.Advance();
}

// The bar stays put here, because Drawn has already moved it for this line.
void BatchReport::Made(int64_t line, const QString& output) {
    ++made_;
    if (json_)
        progress_.Record("{\"line\": " + QByteArray::number(line) +
                         ", \"output\": " + JsonString(WrittenName(output)) + ", \"ok\": true}\n");
}

void BatchReport::Failed(int64_t line, const QString& reason, bool drawn) {
    ++failed_;
    // A line that was never drawn moves the bar here, so that a failure counts once in the
    // progress whichever way it came.
    if (!drawn)
        progress_.Advance();
    // "FILE:LINE: reason", as compilers and grep name a place in a file.
    progress_.Print(QStringLiteral("quillfen-strip: %1:%2: %3").arg(batch_).arg(line).arg(reason));
    if (json_)
        progress_.Record("{\"line\": " + QByteArray::number(line) +
                         ", \"ok\": false, \"error\": " + JsonString(reason) + "}\n");
}

void BatchReport::Note(const QString& message) {
    progress_.Print(QStringLiteral("quillfen-strip: ") + message);
}

void BatchReport::Finish(double seconds) {
    // The bar is ended first, so that the summary is printed after it.
    progress_.Finish();
    progress_.Print(QStringLiteral("quillfen-strip: ") +
                    StripMessages::Summary(made_, failed_, streams_.LostRecords(), seconds));
}

} // namespace quillfen
