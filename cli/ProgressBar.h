#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <cstdio>

namespace quillfen {

// A one-line progress bar on a terminal, redrawn in place at most ten times a second; on
// anything else it draws nothing. Messages printed through it go above the bar.
class ProgressBar {
public:
    ProgressBar(std::FILE* stream, int64_t total, bool shown);

    void Advance();                  // one more item done
    void Print(const QString& line); // a message line
    void Finish();                   // the bar goes; what was printed stays

private:
    void Draw();
    void Erase();

    std::FILE* stream_;
    int64_t total_;
    int64_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    QElapsedTimer sinceDrawn_;
};

// Writes a line to a stream as UTF-8.
void PrintLine(std::FILE* stream, const QString& line);

} // namespace quillfen
