/*
 * Hands the strip to other programs through the clipboard or a drag, both packed by StripMimeData.
 * StripTransfer filters the panel's events: a context-menu event opens the menu, and a left press
 * that moves far enough starts a drag. For a drag, DragData first tries to write a PNG file into a
 * new numbered folder, then adds its URL to the picture. The surface is held by reference and must
 * outlive the StripTransfer.
 */
#include "app/StripTransfer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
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

// The caller owns the returned object until it hands it to the clipboard or a QDrag, which take
// ownership.
QMimeData* StripMimeData(const QImage& strip, const QString& pngFile) {
    auto* data = new QMimeData;
    data->setImageData(strip);
    // A picture that could not be encoded (no memory) is offered without PNG bytes, never with
    // none.
    if (const ByteString png = EncodePicture(strip, PictureFormat::Png); !png.isEmpty())
        data->setData(QStringLiteral("image/png"), png);
    if (!pngFile.isEmpty())
        data->setUrls({QUrl::fromLocalFile(pngFile)});
    return data;
}

void CopyStripToClipboard(const DrawSurface& surface) {
    QGuiApplication::clipboard()->setMimeData(StripMimeData(surface.OffscreenImage()));
}

QString StripToolTip() {
    return QStringLiteral("复制：Ctrl+C　保存：Ctrl+S　也可以把图片直接拖到聊天窗口");
}

QString DragFileName(const QString& term, const QString& words) {
    constexpr qsizetype kMaxCharacters = 60; // up to 180 bytes of UTF-8: a name may have 255
    // simplified() trims the ends and makes each run of whitespace, line breaks included, one
    // space; two empty texts thus give an empty name.
    QString name = (term + QLatin1Char(' ') + words).simplified();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.size() > kMaxCharacters) {
        // The limit counts UTF-16 units. If the 60th is a high surrogate, its partner would be cut
        // off, so the cut moves to 59 and the whole character goes.
        qsizetype cut = kMaxCharacters;
        if (name.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        name = name.left(cut).trimmed();
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return QStringLiteral("Quillfen.png");
    return name + QStringLiteral(".png");
}

StripTransfer::StripTransfer(QWidget* panel, const DrawSurface& surface, Actions actions)
    : QObject(panel), panel_(panel), surface_(surface), actions_(std::move(actions)) {
    panel_->installEventFilter(this);
    panel_->setToolTip(StripToolTip());
}

StripTransfer::~StripTransfer() = default;

QMimeData* StripTransfer::DragData() {
    const QImage& strip = surface_.OffscreenImage();
    if (!dragFolder_)
        dragFolder_ = std::make_unique<QTemporaryDir>();
    QString file;
    // The number rises even when the folder cannot be made, so no two drags share one; the first
    // drag gets "1".
    const QString folder = dragFolder_->filePath(QString::number(++drags_));
    if (dragFolder_->isValid() && QDir().mkdir(folder)) {
        const QString name = actions_.fileName ? actions_.fileName() : QString();
        const QString path =
            folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("Quillfen.png") : name);
        // Without the file (no PNG bytes, no room), receivers still get the picture itself; an
        // empty file would be dropped as if it were the picture.
        const ByteString png = EncodePicture(strip, PictureFormat::Png);
        if (!png.isEmpty() && WriteBytesToFile(path, png))
            file = path;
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
        // Pressing another button while the left one is held clears the flag and so calls off a
        // pending drag.
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        return false;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
        // down is enough.
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared before the drag, because exec() handles events until the drop and the panel
            // may never see the button's release.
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
    // A menu still open from an earlier click is replaced; when there is none, the pointer is null
    // and delete does nothing.
    delete menu_.data();
    auto* menu = new QMenu(panel_);
    // popup() returns at once, so the menu must live on after this method. It deletes itself on
    // closing, and the QPointer menu_ then becomes null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The window's own shortcuts, shown beside the entries that do the same.
    QAction* copy = menu->addAction(QStringLiteral("复制图片"), this, [this] { actions_.copy(); });
    copy->setShortcut(QKeySequence::Copy);
    QAction* save =
        menu->addAction(QStringLiteral("图片另存为…"), this, [this] { actions_.save(); });
    save->setShortcut(QKeySequence::Save);
    for (QAction* action : {copy, save})
        action->setShortcutVisibleInContextMenu(true);
    menu_ = menu;
    menu->popup(globalPos);
}

void StripTransfer::StartDrag() {
    auto* drag = new QDrag(panel_);
    drag->setMimeData(DragData());
    const QImage& strip = surface_.OffscreenImage();
    drag->setPixmap(
        QPixmap::fromImage(strip.scaledToWidth(strip.width() / 3, Qt::SmoothTransformation)));
    // The pixmap is a third of the strip's size, so the grabbed point shrinks alike: a press at
    // (90, 30) becomes (30, 10).
    drag->setHotSpot(QPoint(pressedAt_.x() / 3, pressedAt_.y() / 3));
    drag->exec(Qt::CopyAction);
}

} // namespace quillfen
