// Emoji in colour: with Noto Color Emoji installed, 🐶 in the search term is drawn in its
// colours, in the window's strip and in quillfen-strip's picture alike, which stay the same
// pixels. Under a fontconfig of the test's own: Liberation, WenQuanYi Micro Hei and the emoji font.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "../strip/StripTestSupport.h"
#include "PixelDifference.h"
#include "PrivateFontconfig.h"
#include "StripRun.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"

using namespace quillfen;
namespace fontfiles = quillfen::testing::fontfiles;

namespace {

// What the window shows for these texts on this engine: its panel's picture.
QImage WindowStrip(const QString& engine, const QString& term) {
    InitGlobals();
    CurrentEngine = 0;
    testing::FakeStripView view;
    view.term = TextFromUnicode(term);
    view.suggestion = TextFromUnicode(QStringLiteral("百度一下"));
    OnWindowCreated(view);
    OnEngineClicked(view, *FindEngine(engine));
    return view.Panel().OffscreenImage();
}

// The pixels where two strips differ that are neither grey (black text smoothed onto white or
// grey) nor alike in their channels: the colours of a colour glyph.
int ColouredChanges(const QImage& with, const QImage& without) {
    int coloured = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y);
            if (a == without.pixel(x, y))
                continue;
            const int spread =
                std::max({qRed(a), qGreen(a), qBlue(a)}) - std::min({qRed(a), qGreen(a), qBlue(a)});
            coloured += spread > 48;
        }
    return coloured;
}

} // namespace

class TestColourEmoji : public QObject {
    Q_OBJECT
public:
    explicit TestColourEmoji(QStringList missing) : missing_(std::move(missing)) {}

private slots:
    void initTestCase() {
        if (!missing_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("fonts-noto-color-emoji is not installed (%1); "
                                            "tools/install-deps.sh test installs it")
                                 .arg(missing_.join(QStringLiteral(", ")))));
    }

    void dogIsDrawnInColour_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("百度") << "baidu";
        QTest::newRow("谷歌") << "google";
    }

    void dogIsDrawnInColour() {
        QFETCH(QString, engine);
        const QImage window = WindowStrip(engine, QStringLiteral("🐶 dog"));
        const QImage plain = WindowStrip(engine, QStringLiteral("   dog"));
        const int coloured = ColouredChanges(window, plain);
        QVERIFY2(coloured >= 20, qPrintable(QStringLiteral("%1 coloured pixels; saved as %2")
                                                .arg(coloured)
                                                .arg(testing::SaveForInspection(
                                                    window, QStringLiteral("emoji-") + engine))));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dog.png"));
        const testing::StripRun run =
            testing::RunStrip({"-e", engine, "-t", QStringLiteral("🐶 dog"), "-w",
                               QStringLiteral("百度一下"), "-o", file});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString difference =
            testing::PixelDifference(QImage(file), window, QStringLiteral("emoji-command"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

private:
    QStringList missing_;
};

int main(int argc, char** argv) {
    // The command started by the test inherits this setup.
    const testing::PrivateFontconfig fonts(
        {fontfiles::kLiberation, fontfiles::kWenQuanYi, fontfiles::kNotoColorEmoji});
    QApplication app(argc, argv);
    TestColourEmoji test(fonts.Missing());
    return QTest::qExec(&test, argc, argv);
}

#include "test_colour_emoji.moc"
