// The window on a screen with a scale factor of 2 (QT_SCALE_FACTOR=2, set before the
// application starts): the panel shows the strip drawn at 2x, pixel for pixel, and follows every
// redraw; what leaves the window (a save, a copy, a drag) is the 1x strip of today.

#include <QClipboard>
#include <QMimeData>
#include <QPixmap>
#include <QTest>
#include <memory>

#include "PixelDifference.h"
#include "WindowFixture.h"
#include "app/DrawPanel.h"
#include "app/StripTransfer.h"
#include "app/WindowGlobals.h"
#include "export/RenderService.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

QImage Rgb32(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// What the render service draws for the window's texts.
QImage ServiceStrip(EngineCode engine, const QString& term, const QString& words, int scale) {
    RenderService service(PrimaryScreenSettings());
    QImage picture;
    QString error;
    if (!service.Draw(EngineRow(engine), TextFromUnicode(term), TextFromUnicode(words), &picture,
                      &error, scale))
        qWarning() << error;
    return picture;
}

} // namespace

class ScreenScaleTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void panelShowsTheStripAt2x();
    void redrawsReachBothSurfaces();
    void whatLeavesTheWindowIs1x();

private:
    DrawPanel* Panel() const { return fixture_->control<DrawPanel>(QStringLiteral("画板1")); }
    QString Term() const { return fixture_->control<QLineEdit>(QStringLiteral("编辑框1"))->text(); }
    QString Words() const {
        return fixture_->control<QLineEdit>(QStringLiteral("编辑框2"))->text();
    }
    // Both surfaces and the panel on the screen against the service's strips of the engine.
    void CheckStrips(EngineCode engine, const QString& tag) const;

    const DrawSurface* saved_ = nullptr; // what the save handler was given
    std::unique_ptr<WindowFixture> fixture_;
};

void ScreenScaleTest::init() {
    InitGlobals();
    WindowHandlers handlers = WindowHandlers::Program();
    handlers.saveClicked = [this](const DrawSurface& panel, CommonDlg&, QWidget*) {
        saved_ = &panel;
    };
    saved_ = nullptr;
    fixture_ = std::make_unique<WindowFixture>(handlers);
}

void ScreenScaleTest::cleanup() {
    fixture_.reset();
    FreeGlobals();
}

void ScreenScaleTest::CheckStrips(EngineCode engine, const QString& tag) const {
    const QImage at1x = ServiceStrip(engine, Term(), Words(), 1);
    const QImage at2x = ServiceStrip(engine, Term(), Words(), 2);
    QCOMPARE(at2x.size(), QSize(1318, 254));

    QString difference = PixelDifference(Panel()->Surface().OffscreenImage(), at1x, tag + "-1x");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(Panel()->ScreenSurface());
    difference = PixelDifference(Panel()->ScreenSurface()->OffscreenImage(), at2x, tag + "-2x");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // What the panel paints: every pixel of the 2x strip on a screen pixel of its own.
    const QPixmap painted = Panel()->grab();
    QCOMPARE(painted.devicePixelRatio(), 2.0);
    difference = PixelDifference(Rgb32(painted.toImage()), at2x, tag + "-painted");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void ScreenScaleTest::panelShowsTheStripAt2x() {
    QCOMPARE(fixture_->window()->devicePixelRatioF(), 2.0);
    QCOMPARE(Panel()->size(), kPanelSize); // the panel keeps its logical size
    QVERIFY(Panel()->ScreenSurface());
    QCOMPARE(Panel()->ScreenSurface()->Scale(), 2);
    CheckStrips(EngineBaidu, QStringLiteral("start"));
}

void ScreenScaleTest::redrawsReachBothSurfaces() {
    QVERIFY(fixture_->tabTo(QStringLiteral("编辑框1")));
    fixture_->key(Qt::Key_End);
    fixture_->type(QStringLiteral("q"));
    QCOMPARE(Term(), QStringLiteral("lorvaneq"));
    CheckStrips(EngineBaidu, QStringLiteral("typed-term"));

    fixture_->click(QStringLiteral("单选框2"));
    QCOMPARE(CurrentEngine, int32_t{EngineGoogle});
    CheckStrips(EngineGoogle, QStringLiteral("google"));

    QVERIFY(fixture_->tabTo(QStringLiteral("编辑框2")));
    fixture_->key(Qt::Key_End);
    fixture_->type(QStringLiteral(" zk"));
    CheckStrips(EngineGoogle, QStringLiteral("typed-words"));

    fixture_->click(QStringLiteral("单选框1"));
    CheckStrips(EngineBaidu, QStringLiteral("baidu-again"));
}

void ScreenScaleTest::whatLeavesTheWindowIs1x() {
    const QImage at1x = ServiceStrip(EngineBaidu, Term(), Words(), 1);
    QCOMPARE(at1x.size(), kPanelSize);

    fixture_->click(QStringLiteral("按钮1"));
    QVERIFY(saved_);
    QCOMPARE(saved_->OffscreenImage(), at1x);

    QVERIFY(fixture_->tabTo(QStringLiteral("单选框1")));
    fixture_->key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Rgb32(QGuiApplication::clipboard()->image()), at1x);

    auto* transfer = Panel()->findChild<StripTransfer*>();
    QVERIFY(transfer);
    const std::unique_ptr<QMimeData> dragged(transfer->DragData());
    QCOMPARE(Rgb32(QImage::fromData(dragged->data(QStringLiteral("image/png")), "PNG")), at1x);
}

int main(int argc, char** argv) {
    // The screen's scale factor, before the application reads it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScreenScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screen_scale.moc"
