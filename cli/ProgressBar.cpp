#include "cli/ProgressBar.h"

#include <algorithm>
#include <sys/ioctl.h>

#include "cli/ReportStreams.h"

namespace quillfen {

namespace {

constexpr int kBarMost = 40;
constexpr int kBarLeast = 5;
constexpr qint64 kRedrawMs = 100;
const QByteArray kClearLine("\r\033[K"); // back to the line's start, and clear it

// Columns a text of ours takes on a terminal: its Chinese characters and full-width marks take
// two each.
int Columns(const QString& text) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

} // namespace

ProgressBar::ProgressBar(ReportStreams& streams, bool shown, int64_t inputBytes, int errFd)
    : streams_(streams), shown_(shown), inputBytes_(inputBytes), errFd_(errFd) {
    Redraw(true);
}

QString ProgressBar::Text(int columns) const {
    const QString done = QStringLiteral("已处理 %1 行").arg(done_);
    if (inputBytes_ <= 0 || takenLines_ == 0)
        return Columns(done) < columns ? done : QString::number(done_);
    // The lines still to come, at the length of those so far.
    int64_t lines = takenLines_;
    if (takenBytes_ < inputBytes_ && takenBytes_ > 0)
        lines += static_cast<int64_t>(double(inputBytes_ - takenBytes_) * double(takenLines_) /
                                      double(takenBytes_));
    lines = std::max(lines, done_);
    const int64_t percent = lines > 0 ? done_ * 100 / lines : 0;
    const QString figures = QStringLiteral("%1%，%2").arg(percent).arg(done);
    const int room = columns - 1 - Columns(figures) - 3; // "[", "] " and the last column
    if (room < kBarLeast)
        return Columns(figures) < columns ? figures : QStringLiteral("%1%").arg(percent);
    const int width = std::min(room, kBarMost);
    const int filled = static_cast<int>(std::min<int64_t>(width, done_ * width / lines));
    return QStringLiteral("[%1%2] %3")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')), figures);
}

QByteArray ProgressBar::Drawing() const {
    winsize size{};
    const int columns =
        ::ioctl(errFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    return kClearLine + Text(columns).toUtf8();
}

void ProgressBar::Redraw(bool now) {
    if (!shown_ || !(now || sinceDrawn_.hasExpired(kRedrawMs)))
        return;
    streams_.Bar(Drawing());
    drawn_ = true;
    sinceDrawn_.start();
}

void ProgressBar::Advance() {
    ++done_;
    Redraw(false);
}

void ProgressBar::Taken(int64_t bytes, int64_t lines) {
    takenBytes_ = bytes;
    takenLines_ = lines;
}

void ProgressBar::Print(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    if (!drawn_) {
        streams_.Message(bytes);
        return;
    }
    streams_.Message(kClearLine + bytes + Drawing());
    sinceDrawn_.start();
}

void ProgressBar::Record(const QByteArray& line) {
    if (!drawn_ || !streams_.SameTerminal()) {
        streams_.Record(line);
        return;
    }
    // The bar's line is cleared first, so that the record starts at the line's start.
    streams_.Message(kClearLine);
    streams_.Record(line);
    streams_.Bar(Drawing());
    sinceDrawn_.start();
}

void ProgressBar::Finish() {
    if (drawn_)
        streams_.Message(kClearLine);
    drawn_ = false;
    shown_ = false;
}

} // namespace quillfen
