#pragma once

#include <QString>
#include <cstdint>

#include "cli/ProgressBar.h"

namespace quillfen {

class ReportStreams;

// What a batch tells about its lines, as they finish: a failed line's message on standard error
// ("FILE:LINE: reason"), with --json one object per finished line on standard output, in the
// order they finish, and the progress bar and the summary on standard error. All of it goes
// through the batch's ReportStreams, so that no reader can hold the batch up.
//   {"line": 3, "output": "out/1.png", "ok": true}
//   {"line": 4, "ok": false, "error": "未知的搜索引擎 'bing'（可用：…）"}
class BatchReport {
public:
    // batch: the name given for the batch ("-" for standard input); inputBytes as for the bar.
    BatchReport(ReportStreams& streams, const QString& batch, bool json, int64_t inputBytes);

    // The input taken so far, up to the end of a line, and the lines in it.
    void Taken(int64_t bytes, int64_t lines);
    void Drawn(); // a picture written, not yet flushed: the bar moves
    // A picture on the disk: it counts as made, and gets its object.
    void Made(int64_t line, const QString& output);
    // A failed line: its message and object. drawn: it had moved the bar already.
    void Failed(int64_t line, const QString& reason, bool drawn = false);
    // A message about the batch as a whole, above the bar.
    void Note(const QString& message);
    // The bar goes and the summary comes: made, failed, the records lost, seconds.
    void Finish(double seconds);

    int64_t made() const { return made_; }
    int64_t failed() const { return failed_; }

private:
    ReportStreams& streams_;
    QString batch_;
    bool json_;
    ProgressBar progress_;
    int64_t made_ = 0;
    int64_t failed_ = 0;
};

// A text as a JSON string, quotes included: what JSON needs escaped, every character that the
// messages show escaped (StripMessages::IsShownEscaped: controls, direction marks, invisible and
// tag characters) as \u escapes, and lone halves of UTF-16 pairs too, so that every object is one
// valid line that reads back as the same text and shows nothing hidden on a terminal.
QByteArray JsonString(const QString& text);

// The name a file written to output has, read back as text: a name that is no valid Unicode
// (a lone half of a UTF-16 pair) is written as the system encodes it, and reported as that.
QString WrittenName(const QString& output);

} // namespace quillfen
