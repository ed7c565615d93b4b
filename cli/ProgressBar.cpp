#include "cli/ProgressBar.h"

namespace quillfen {

namespace {

constexpr int kBarWidth = 40;
constexpr qint64 kRedrawMs = 100;

} // namespace

void PrintLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

ProgressBar::ProgressBar(std::FILE* stream, int64_t total, bool shown)
    : stream_(stream), total_(total), shown_(shown && total > 0) {
    if (shown_)
        Draw();
}

void ProgressBar::Advance() {
    ++done_;
    if (shown_ && (done_ == total_ || sinceDrawn_.hasExpired(kRedrawMs)))
        Draw();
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
    const int filled = static_cast<int>(done_ * kBarWidth / total_);
    const QString bar = QStringLiteral("\r[%1%2] %3/%4")
                            .arg(QString(filled, QLatin1Char('#')))
                            .arg(QString(kBarWidth - filled, QLatin1Char('.')))
                            .arg(done_)
                            .arg(total_);
    const QByteArray bytes = bar.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream_);
    std::fflush(stream_);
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
