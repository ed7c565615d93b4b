#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

#include "cli/ProgressBar.h"

namespace quillfen {

// What a batch tells about its lines, as they finish: a failed line's message on standard error
// ("FILE:LINE: reason"), with --json one object per finished line on standard output, in the
// order they finish, and the progress bar and the summary on standard error.
//   {"line": 3, "output": "out/1.png", "ok": true}
//   {"line": 4, "ok": false, "error": "未知的搜索引擎 'bing'（可用：baidu、google）"}
class BatchReport {
public:
    // batch: the name given for the batch ("-" for standard input); inputBytes as for the bar.
    BatchReport(const QString& batch, bool json, bool terminal, int64_t inputBytes);

    void Taken(int64_t bytes); // the input taken so far, up to the end of a line
    void Drawn();              // a picture written, not yet flushed: the bar moves
    // A picture on the disk: it counts as made, and gets its object.
    void Made(int64_t line, const QString& output);
    // A failed line: its message and object. drawn: it had moved the bar already.
    void Failed(int64_t line, const QString& reason, bool drawn = false);
    // A message about the batch as a whole, above the bar.
    void Note(const QString& message);
    // The bar goes and the summary comes: made, failed, seconds.
    void Finish(double seconds);

    int64_t made() const { return made_; }
    int64_t failed() const { return failed_; }

private:
    void PrintJson(const QByteArray& object);

    QString batch_;
    bool json_;
    ProgressBar progress_;
    int64_t made_ = 0;
    int64_t failed_ = 0;
};

// A text as a JSON string, quotes included: what JSON needs escaped, and lone halves of UTF-16
// pairs as \u escapes, so that every object is one valid line.
QByteArray JsonString(const QString& text);

} // namespace quillfen
