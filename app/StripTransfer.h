#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>

class QImage;
class QMimeData;
class QTemporaryDir;
class QWidget;

namespace quillfen {

class DrawSurface;

// The strip as the receiver of a copy or a drag gets it: the picture itself (image data and
// image/png) and, when pngFile is given, that PNG file as a text/uri-list for file managers.
QMimeData* StripMimeData(const QImage& strip, const QString& pngFile = {});

// Puts the strip on the clipboard as a picture, the very pixels the panel shows.
void CopyStripToClipboard(const DrawSurface& surface);

// The tooltip of the strip, telling how it leaves the window.
QString StripToolTip();

// The name of the PNG file a drag of the strip carries: the texts, as the strip shows them one
// after the other, on one line and without "/", cut to 60 characters, then ".png"; a name that
// would be empty or hidden is "Quillfen.png".
QString DragFileName(const QString& term, const QString& words);

// How the strip leaves the window by the mouse: the panel's tooltip says how; a right-click on
// the panel opens a menu with 复制图片 and 图片另存为…, their shortcuts shown beside them, and
// dragging the panel carries the picture out. The menu's entries only call the actions given;
// the window decides what they run.
class StripTransfer : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copy;
        std::function<void()> save;
        std::function<QString()> fileName; // of a dragged file, from the texts as they are then
    };
    StripTransfer(QWidget* panel, const DrawSurface& surface, Actions actions);
    ~StripTransfer() override;

    // What a drag of the strip carries now. Its PNG file is written for it, in a folder of its
    // own: a drop into a folder where an earlier one landed does not meet the same name, and a
    // receiver that reads an earlier drag's file late still finds that drag's picture.
    QMimeData* DragData();

    // The context menu while it is open, else null.
    QMenu* OpenMenu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMenu(const QPoint& globalPos);
    void StartDrag();

    QWidget* panel_;
    const DrawSurface& surface_;
    Actions actions_;
    QPointer<QMenu> menu_;
    std::unique_ptr<QTemporaryDir> dragFolder_; // kept for the run: a drop may read the file late
    int drags_ = 0;                             // each drag's folder in it is named by its number
    QPoint pressedAt_;
    bool pressed_ = false;
};

} // namespace quillfen
