#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

namespace quillfen {

class ReportStreams;

// A one-line progress bar on a terminal, redrawn in place at most ten times a second; on
// anything else it draws nothing. It counts pictures: the lines done against the lines of the
// batch. A batch is read as it comes, so for a batch file the lines to come are reckoned from the
// bytes still unread at the lines' length so far (exact once the file is read to its end); for a
// pipe only the lines done are shown. The bar never is wider than the terminal less one column,
// so it never wraps, and is redrawn over itself. Messages printed through it go above the bar,
// and a --json record for the same terminal starts on a line of its own.
class ProgressBar {
public:
    // inputBytes: the batch file's size, or 0 when it is not known (a pipe). errFd: the terminal,
    // asked for its width at each drawing.
    ProgressBar(ReportStreams& streams, bool shown, int64_t inputBytes = 0, int errFd = 2);

    void Advance();                           // one more line done
    void Taken(int64_t bytes, int64_t lines); // the input taken so far, up to the end of a line
    void Print(const QString& line);          // a message line on standard error
    void Record(const QByteArray& line);      // a --json record, with its '\n'
    void Finish();                            // the bar goes; what was printed stays

    // The bar's text for a terminal of that many columns (tests draw it without one).
    QString Text(int columns) const;

private:
    void Redraw(bool now);
    QByteArray Drawing() const;

    ReportStreams& streams_;
    bool shown_;
    int64_t inputBytes_;
    int errFd_;
    int64_t takenBytes_ = 0;
    int64_t takenLines_ = 0;
    int64_t done_ = 0;
    bool drawn_ = false;
    QElapsedTimer sinceDrawn_;
};

} // namespace quillfen
