#pragma once

#include <QWidget>

#include "strip/DrawSurface.h"

namespace quillfen {

// 画板1's window: shows its surface's OffscreenImage and repaints only what changed from it.
class DrawPanel : public QWidget {
    Q_OBJECT
public:
    explicit DrawPanel(QWidget* parent = nullptr);
    DrawSurface& Surface() { return surface_; }
    const DrawSurface& Surface() const { return surface_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DrawSurface surface_;
};

} // namespace quillfen
