#pragma once

#include <QWidget>
#include <memory>

#include "strip/DrawSurface.h"

namespace quillfen {

// 画板1's window: shows its surface's OffscreenImage and repaints only what changed from it.
//
// On a screen whose device pixel ratio is above 1, it shows a second surface instead: the same
// strip drawn at that ratio rounded up to 2 or 3 (strip/StripScale.h), its pixels one for one on
// the screen's, at the panel's logical size, so that the words are as sharp as Qt's own
// controls. Surface() stays the 1x strip that is saved, copied and dragged; whoever draws on it
// draws the same on ScreenSurface().
class DrawPanel : public QWidget {
    Q_OBJECT
public:
    explicit DrawPanel(QWidget* parent = nullptr);
    DrawSurface& Surface() { return surface_; }
    const DrawSurface& Surface() const { return surface_; }
    // The sharper surface the screen shows; null at a device pixel ratio of 1.
    DrawSurface* ScreenSurface() { return screen_.get(); }
    QSize sizeHint() const override;

    // Makes ScreenSurface() anew for the screen's ratio now (or drops it at 1); it shows only
    // the background colour until it is drawn on. Called when the panel is made, then after
    // ScreenScaleChanged. A failed allocation throws RoutineError.
    void FollowScreenScale();

signals:
    // The window moved to a screen whose ratio needs another scale than ScreenSurface()'s.
    void ScreenScaleChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int ScreenScale() const; // ScreenSurface()'s scale, 1 when there is none

    DrawSurface surface_;
    std::unique_ptr<DrawSurface> screen_;
};

} // namespace quillfen
