#include "serve/ErrorPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "serve/ServeMessages.h"
#include "strip/DrawSurface.h"

namespace quillfen {

QImage DrawErrorPicture(int status, const QString& reason) {
    QImage picture(kPanelSize, QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(220, 220, 220));
    painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);

    // The same Chinese font as the strip's.
    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(204, 0, 0));
    const QString heading =
        QString::number(status) + QStringLiteral("  ") + ServeMessages::StatusTitle(status);
    painter.drawText(QRect(24, 18, picture.width() - 48, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     heading);

    QFont body(QStringLiteral("WenQuanYi Micro Hei"));
    body.setPixelSize(17);
    painter.setFont(body);
    painter.setPen(QColor(51, 51, 51));
    const QRect box(24, 66, picture.width() - 48, picture.height() - 78);
    // A long reason (an engine name from the URL) is cut to what fits in two lines.
    const QFontMetrics metrics(body);
    QString shown = reason;
    while (shown.size() > 1 &&
           metrics.boundingRect(box, Qt::TextWrapAnywhere, shown).height() > box.height())
        shown = shown.first(shown.size() * 3 / 4) + QStringLiteral("…");
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, shown);
    painter.end();
    return picture;
}

} // namespace quillfen
