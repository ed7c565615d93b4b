// The real program on a real X server: the window comes up centred at its size with 单选框1
// focused, a key reaches it, and Esc ends it with status 0.

#include <QTest>
#include <functional>

#include "PixelDifference.h"
#include "WaitUntil.h"
#include "XvfbSession.h"

using namespace quillfen::testing;

namespace {

constexpr QSize kScreen(1024, 768);
constexpr QSize kClient(674, 330);
const QRect kStrip(7, 8, 659, 127);         // 画板1 in the window
const QRect kEngineGroup(72, 144, 180, 98); // 分组框1 with the two radio buttons

// Screenshots of the window until the condition holds or the time is up; the last one taken.
QImage WaitForShot(const XvfbSession& x, const QRect& window,
                   const std::function<bool(const QImage&)>& done, int timeoutMs = 8000) {
    QImage shot;
    WaitUntil(
        [&] {
            shot = x.Screenshot().copy(window);
            return !shot.isNull() && done(shot);
        },
        timeoutMs);
    return shot;
}

} // namespace

class EndToEndWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsCentredFocusedAndEndsWithEsc();
};

void EndToEndWindowTest::startsCentredFocusedAndEndsWithEsc() {
    XvfbSession x;
    QVERIFY2(x.Start(kScreen), qPrintable(x.StartError()));
    std::unique_ptr<QProcess> program = x.Launch(QStringLiteral(QUILLFEN_EXECUTABLE));
    QCOMPARE(program->state(), QProcess::Running);

    const QString id = x.FindWindowByName(QStringLiteral("^Quillfen  BY：Tamsel$"));
    QVERIFY2(!id.isEmpty(), program->readAllStandardError().constData());

    // No window manager, no frame: the client area is what shows, the 680 x 360 outer size
    // centred on the screen.
    const QRect geometry = x.WindowGeometry(id);
    QCOMPARE(geometry.size(), kClient);
    QCOMPARE(geometry.topLeft(), QPoint((kScreen.width() - 680) / 2, (kScreen.height() - 360) / 2));

    // Painted: the strip's picture and the button face instead of the black root window.
    const QImage before = WaitForShot(x, geometry, [](const QImage& shot) {
        return shot.pixelColor(3, 3) != QColor(Qt::black) &&
               shot.pixelColor(kStrip.center()) != QColor(Qt::black);
    });
    QVERIFY2(before.pixelColor(3, 3) != QColor(Qt::black),
             qPrintable(SaveForInspection(before, QStringLiteral("unpainted"))));
    QCOMPARE(x.FocusedWindow(), id);

    // Right on the focused 单选框1 selects 谷歌: the radio buttons and the strip change.
    QVERIFY(x.Key(QStringLiteral("Right")));
    const QImage after = WaitForShot(x, geometry, [&before](const QImage& shot) {
        return shot.copy(kStrip) != before.copy(kStrip);
    });
    QVERIFY2(after.copy(kStrip) != before.copy(kStrip),
             qPrintable(QStringLiteral("strip unchanged: %1, %2")
                            .arg(SaveForInspection(before, QStringLiteral("before")),
                                 SaveForInspection(after, QStringLiteral("after")))));
    QVERIFY2(after.copy(kEngineGroup) != before.copy(kEngineGroup),
             qPrintable(SaveForInspection(after, QStringLiteral("radio-unchanged"))));

    QVERIFY(x.Key(QStringLiteral("Escape")));
    QVERIFY2(program->waitForFinished(10000), "still running after Esc");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QTEST_MAIN(EndToEndWindowTest)
#include "test_e2e_window.moc"
