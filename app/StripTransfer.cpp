#include "app/StripTransfer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>

#include "export/FileWrite.h"
#include "export/PictureFile.h"
#include "strip/DrawSurface.h"

namespace quillfen {

QMimeData* StripMimeData(const QImage& strip, const QString& pngFile) {
    auto* data = new QMimeData;
    data->setImageData(strip);
    data->setData(QStringLiteral("image/png"), EncodePicture(strip, PictureFormat::Png));
    if (!pngFile.isEmpty())
        data->setUrls({QUrl::fromLocalFile(pngFile)});
    return data;
}

void CopyStripToClipboard(const DrawSurface& surface) {
    QGuiApplication::clipboard()->setMimeData(StripMimeData(surface.OffscreenImage()));
}

StripTransfer::StripTransfer(QWidget* panel, const DrawSurface& surface, Actions actions)
    : QObject(panel), panel_(panel), surface_(surface), actions_(std::move(actions)) {
    panel_->installEventFilter(this);
}

StripTransfer::~StripTransfer() = default;

QMimeData* StripTransfer::DragData() {
    const QImage& strip = surface_.OffscreenImage();
    if (!dragFolder_)
        dragFolder_ = std::make_unique<QTemporaryDir>();
    QString file;
    if (dragFolder_->isValid()) {
        const QString path = dragFolder_->filePath(QStringLiteral("Quillfen.png"));
        if (WriteBytesToFile(path, EncodePicture(strip, PictureFormat::Png)))
            file = path; // without the file, receivers still get the picture itself
    }
    return StripMimeData(strip, file);
}

bool StripTransfer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != panel_)
        return false;
    switch (event->type()) {
    case QEvent::ContextMenu:
        ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        return false;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            pressed_ = false;
            StartDrag();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void StripTransfer::ShowMenu(const QPoint& globalPos) {
    delete menu_.data();
    auto* menu = new QMenu(panel_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("复制图片"), this, [this] { actions_.copy(); });
    menu->addAction(QStringLiteral("图片另存为…"), this, [this] { actions_.save(); });
    menu_ = menu;
    menu->popup(globalPos);
}

void StripTransfer::StartDrag() {
    auto* drag = new QDrag(panel_);
    drag->setMimeData(DragData());
    const QImage& strip = surface_.OffscreenImage();
    drag->setPixmap(
        QPixmap::fromImage(strip.scaledToWidth(strip.width() / 3, Qt::SmoothTransformation)));
    drag->setHotSpot(QPoint(pressedAt_.x() / 3, pressedAt_.y() / 3));
    drag->exec(Qt::CopyAction);
}

} // namespace quillfen
