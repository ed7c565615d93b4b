#include "cli/ProgressBar.h"

#include <algorithm>

namespace quillfen {

namespace {

constexpr int kBarWidth = 40;
constexpr qint64 kRedrawMs = 100;

} // namespace

void PrintLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
    std::clearerr(stream);
}

ProgressBar::ProgressBar(std::FILE* stream, bool shown, int64_t inputBytes)
    : stream_(stream), shown_(shown), inputBytes_(inputBytes) {
    if (shown_)
        Draw();
}

void ProgressBar::Redraw(bool now) {
    if (shown_ && (now || sinceDrawn_.hasExpired(kRedrawMs)))
        Draw();
}

void ProgressBar::Advance() {
    ++done_;
    Redraw(false);
}

void ProgressBar::Taken(int64_t bytes) {
    taken_ = bytes;
}

void ProgressBar::Print(const QString& line) {
    Erase();
    PrintLine(stream_, line);
    if (shown_)
        Draw();
}

void ProgressBar::Finish() {
    Erase();
    shown_ = false;
}

void ProgressBar::Draw() {
    QString bar;
    if (inputBytes_ > 0) {
        const int64_t read = std::min(taken_, inputBytes_);
        const int filled = static_cast<int>(read * kBarWidth / inputBytes_);
        bar = QStringLiteral("\r[%1%2] %3%，已处理 %4 行")
                  .arg(QString(filled, QLatin1Char('#')))
                  .arg(QString(kBarWidth - filled, QLatin1Char('.')))
                  .arg(read * 100 / inputBytes_)
                  .arg(done_);
    } else {
        bar = QStringLiteral("\r已处理 %1 行").arg(done_);
    }
    const QByteArray bytes = bar.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream_);
    std::fflush(stream_);
    std::clearerr(stream_);
    drawn_ = true;
    sinceDrawn_.start();
}

void ProgressBar::Erase() {
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stream_); // back to the line's start, and clear it
    drawn_ = false;
}

} // namespace quillfen
