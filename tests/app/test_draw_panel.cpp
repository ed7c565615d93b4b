// The panel's window: it starts at its surface's size, shows the OffscreenImage, repaints only
// what an operation changed, and hands size changes to the surface.
#include <QPaintEvent>
#include <QtTest>

#include "SurfaceTestSupport.h"
#include "app/DrawPanel.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Notes the rectangles it is asked to paint.
class RecordingPanel : public DrawPanel {
public:
    // The union of all regions painted since it was last emptied.
    QRegion painted;

protected:
    // The base class must still paint, or the recording panel would show nothing.
    void paintEvent(QPaintEvent* event) override {
        painted += event->region();
        DrawPanel::paintEvent(event);
    }
};

// Grabbing renders the widget again through its paint event. The pixmap is in device pixels, so
// comparing its size with the widget's holds at a device pixel ratio of 1.
QImage Shown(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class DrawPanelTest : public QObject {
    Q_OBJECT
private slots:
    void startsAtTheSurfaceSize();
    void showsTheOffscreenImage();
    void repaintsWhatChanged();
    void sizeChangeReachesTheSurface();
};

void DrawPanelTest::startsAtTheSurfaceSize() {
    DrawPanel panel;
    QCOMPARE(panel.size(), QSize(659, 127));
    QCOMPARE(panel.sizeHint(), QSize(659, 127));
    // Drawing before the window is shown lands in the picture and is not lost on showing.
    panel.Surface().WriteAt(5, 5, TextFromUnicode(u"drawn while hidden"));
    // A copy of its own: QImage detaches on writing, so later drawing on the surface cannot change
    // it.
    const QImage drawn = panel.Surface().OffscreenImage();
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.Surface().OffscreenImage(), drawn);
}

void DrawPanelTest::showsTheOffscreenImage() {
    DrawPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.Surface().SetBackgroundPicture(EncodeJpeg(MakeTestPattern(QSize(651, 121))));
    panel.Surface().SetTextColor(204);
    panel.Surface().WriteAt(10, 10, TextFromUnicode(u"Quillfen 百度"));
    const QString difference =
        FirstDifference(Shown(panel), panel.Surface().OffscreenImage(), "panel-window");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawPanelTest::repaintsWhatChanged() {
    RecordingPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(!panel.painted.isEmpty());
    // Showing the panel paints all of it. That first paint must have arrived and be dropped here,
    // or the bounds below would be the full 659 pixels wide.
    panel.painted = QRegion();
    panel.Surface().WriteAt(300, 50, TextFromUnicode(u"x"));
    QTRY_VERIFY(!panel.painted.isEmpty());
    const QRect bounds = panel.painted.boundingRect();
    // The changed cell must be inside the painted area, and the width limit rules out a repaint of
    // the whole panel. The height is not limited.
    QVERIFY2(bounds.contains(QRect(300, 50, 5, 10)) && bounds.width() < 100,
             qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                            .arg(bounds.x())
                            .arg(bounds.y())
                            .arg(bounds.width())
                            .arg(bounds.height())));
}

void DrawPanelTest::sizeChangeReachesTheSurface() {
    DrawPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Away from the origin, so that the return to (0, 0) after the resize can be seen.
    panel.Surface().SetWritePosition(20, 30);
    panel.resize(700, 150);
    // The resize may reach the surface only through the event loop, hence the waiting comparison.
    QTRY_COMPARE(panel.Surface().ClientSize(), QSize(700, 150));
    QCOMPARE(panel.Surface().WritePosition(), QPoint(0, 0));
    QCOMPARE(Shown(panel).size(), QSize(700, 150));
}

QTEST_MAIN(DrawPanelTest)
#include "test_draw_panel.moc"
