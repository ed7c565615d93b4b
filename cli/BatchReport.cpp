#include "cli/BatchReport.h"

#include "cli/StripCommand.h"
#include "cli/StripMessages.h"

namespace quillfen {

QByteArray JsonString(const QString& text) {
    QByteArray json("\"");
    json.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            json += text.mid(i++, 2).toUtf8();
        } else if (u == '"' || u == '\\') {
            json += '\\';
            json += char(u);
        } else if (u == '\n') {
            json += "\\n";
        } else if (u == '\r') {
            json += "\\r";
        } else if (u == '\t') {
            json += "\\t";
        } else if (u < 0x20 || c.isSurrogate() || u == 0x2028 || u == 0x2029) {
            json += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        } else {
            json += QString(c).toUtf8();
        }
    }
    json += '"';
    return json;
}

BatchReport::BatchReport(const QString& batch, bool json, bool terminal, int64_t inputBytes)
    : batch_(StripMessages::Echo(batch)), json_(json), progress_(stderr, terminal, inputBytes) {}

void BatchReport::Taken(int64_t bytes) {
    progress_.Taken(bytes);
}

void BatchReport::Drawn() {
    progress_.Advance();
}

void BatchReport::Made(int64_t line, const QString& output) {
    ++made_;
    if (json_)
        PrintJson("{\"line\": " + QByteArray::number(line) + ", \"output\": " + JsonString(output) +
                  ", \"ok\": true}");
}

void BatchReport::Failed(int64_t line, const QString& reason, bool drawn) {
    ++failed_;
    if (!drawn)
        progress_.Advance();
    // "FILE:LINE: reason", as compilers and grep name a place in a file.
    progress_.Print(QStringLiteral("quillfen-strip: %1:%2: %3").arg(batch_).arg(line).arg(reason));
    if (json_)
        PrintJson("{\"line\": " + QByteArray::number(line) +
                  ", \"ok\": false, \"error\": " + JsonString(reason) + "}");
}

void BatchReport::Note(const QString& message) {
    progress_.Print(QStringLiteral("quillfen-strip: ") + message);
}

void BatchReport::Finish(double seconds) {
    progress_.Finish();
    PrintError(StripMessages::Summary(made_, failed_, seconds));
}

void BatchReport::PrintJson(const QByteArray& object) {
    // Flushed at once: a reader of a pipe has each line as soon as its line is done.
    const QByteArray line = object + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

} // namespace quillfen
