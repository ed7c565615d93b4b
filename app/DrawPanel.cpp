#include "app/DrawPanel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "strip/StripScale.h"

namespace quillfen {

DrawPanel::DrawPanel(QWidget* parent) : QWidget(parent) {
    // Everything is copied from the OffscreenImage; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    surface_.SetChangedCallback([this](const QRect& rect) { update(rect); });
    // The window starts at the surface's size, so its first size change keeps what is drawn.
    resize(surface_.ClientSize());
    FollowScreenScale();
}

QSize DrawPanel::sizeHint() const {
    return surface_.ClientSize();
}

int DrawPanel::ScreenScale() const {
    return screen_ ? screen_->Scale() : 1;
}

void DrawPanel::FollowScreenScale() {
    const int scale = ScreenStripScale(devicePixelRatioF());
    screen_.reset();
    if (scale > 1) {
        screen_ = std::make_unique<DrawSurface>(surface_.ClientSize(), surface_.Screen(), scale);
        // Its rectangles are in panel pixels, the widget's own.
        screen_->SetChangedCallback([this](const QRect& rect) { update(rect); });
    }
    update();
}

bool DrawPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ScreenChangeInternal &&
        ScreenStripScale(devicePixelRatioF()) != ScreenScale())
        emit ScreenScaleChanged();
    return handled;
}

void DrawPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Until the panel follows a screen that needs no sharper strip, it shows the 1x one.
    if (!screen_ || ScreenStripScale(devicePixelRatioF()) == 1) {
        const QRect dirty = event->rect() & surface_.OffscreenImage().rect();
        painter.drawImage(dirty, surface_.OffscreenImage(), dirty);
        return;
    }
    // The dirty rectangle in the picture's pixels: at a ratio equal to the scale, one picture
    // pixel on each screen pixel; at a ratio between (1.5 shows the 2x strip), smoothly reduced.
    const int scale = screen_->Scale();
    const QRect dirty = event->rect() & rect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, devicePixelRatioF() != scale);
    painter.drawImage(dirty, screen_->OffscreenImage(),
                      QRect(dirty.topLeft() * scale, dirty.size() * scale));
}

void DrawPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_.ClientSize() != size()) {
        surface_.Resize(size());
        if (screen_)
            screen_->Resize(size());
        update();
    }
}

} // namespace quillfen
