#include "app/DrawPanel.h"

#include <QPaintEvent>
#include <QPainter>

namespace quillfen {

DrawPanel::DrawPanel(QWidget* parent) : QWidget(parent) {
    // Everything is copied from the OffscreenImage; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    surface_.SetChangedCallback([this](const QRect& rect) { update(rect); });
    // The window starts at the surface's size, so its first size change keeps what is drawn.
    resize(surface_.ClientSize());
}

QSize DrawPanel::sizeHint() const {
    return surface_.ClientSize();
}

void DrawPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect() & surface_.OffscreenImage().rect();
    painter.drawImage(dirty, surface_.OffscreenImage(), dirty);
}

void DrawPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_.ClientSize() != size()) {
        surface_.Resize(size());
        update();
    }
}

} // namespace quillfen
