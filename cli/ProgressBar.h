#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <cstdio>

namespace quillfen {

// A one-line progress bar on a terminal, redrawn in place at most ten times a second; on
// anything else it draws nothing. A batch is read as it comes, so the number of its lines is
// not known ahead: the bar shows how much of a batch file has been taken into work, and the
// lines done (for a pipe, only those). Messages printed through it go above the bar.
class ProgressBar {
public:
    // inputBytes: the batch file's size, or 0 when it is not known (a pipe).
    ProgressBar(std::FILE* stream, bool shown, int64_t inputBytes = 0);

    void Advance();                  // one more line done
    void Taken(int64_t bytes);       // the input taken so far
    void Print(const QString& line); // a message line
    void Finish();                   // the bar goes; what was printed stays

private:
    void Draw();
    void Erase();
    void Redraw(bool now);

    std::FILE* stream_;
    bool shown_;
    int64_t inputBytes_;
    int64_t taken_ = 0;
    int64_t done_ = 0;
    bool drawn_ = false;
    QElapsedTimer sinceDrawn_;
};

// Writes a line to a stream as UTF-8. A stream that cannot take it (a reader that went away)
// loses the line; the caller goes on.
void PrintLine(std::FILE* stream, const QString& line);

} // namespace quillfen
