// The strip on a real screen with a scale factor of 2 (QT_SCALE_FACTOR=2): Qt draws its own
// controls at twice the size, and the panel shows the strip drawn at 2x, pixel for pixel what
// the library draws at 2x, not the 1x strip enlarged. It follows typing and engine switches, and
// a copy still carries the 1x strip.

#include <QTest>
#include <algorithm>

#include "ExpectedStrip.h"
#include "PixelDifference.h"
#include "RunningProgram.h"
#include "WaitUntil.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

constexpr int kScale = 2;
const ScreenOptions kScreen{QSize(2048, 1536), kScale};

bool IsRed(QRgb p) {
    return qRed(p) >= 150 && qRed(p) - std::max(qGreen(p), qBlue(p)) >= 80;
}

// The box of the red pixels the words drew over the bare strip.
QRect RedInk(const QImage& strip, const QImage& bare) {
    QRect box;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != bare.pixel(x, y) && IsRed(strip.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The share of the region's pixels in which the two pictures differ by more than a little.
double ShareDiffering(const QImage& a, const QImage& b, const QRect& region) {
    int differing = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > 40)
                ++differing;
        }
    return double(differing) / (region.width() * region.height());
}

} // namespace

class EndToEndScaleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void redWordIsDrawnNotEnlarged();
    void typingAndSwitchingShowAt2x();
    void copyCarriesThe1xStrip();

private:
    // Screenshots of the panel, in the screen's pixels, until they equal the expected strip.
    QImage WaitForPanel(const QImage& expected) const {
        return program_.WaitForShot(
            client::kPanel, [&expected](const QImage& shot) { return SamePixels(shot, expected); });
    }

    RunningProgram program_;
    QString term_ = QStringLiteral("lorvane");       // 编辑框1's text now
    QString words_ = QStringLiteral("Tamsel Ravik"); // 编辑框2's
};

void EndToEndScaleTest::initTestCase() {
    QVERIFY2(program_.Start({}, kScreen), qPrintable(program_.Error()));
}

void EndToEndScaleTest::cleanup() {
    if (QTest::currentTestFailed()) {
        term_ = QStringLiteral("lorvane");
        words_ = QStringLiteral("Tamsel Ravik");
        QVERIFY2(program_.Start({}, kScreen), qPrintable(program_.Error()));
    }
}

void EndToEndScaleTest::redWordIsDrawnNotEnlarged() {
    const QImage expected = ExpectedStrip(EngineBaidu, term_, words_, kScale);
    QCOMPARE(expected.size(), QSize(1318, 254));
    const QImage shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, QStringLiteral("scale-start"))));

    // The first red word, Tamsel, as the 1x strip has it, and its place on the screen.
    const QImage at1x = ExpectedStrip(EngineBaidu, term_, words_);
    const QImage bare1x = ExpectedStrip(EngineBaidu, term_, {});
    const QRect words1x = RedInk(at1x, bare1x);
    const QRect word1x(words1x.topLeft(), QSize(words1x.width() / 3, words1x.height()));
    const QRect word(word1x.topLeft() * kScale, word1x.size() * kScale);
    // The 1x strip enlarged as a screen would enlarge it: each pixel doubled, or smoothed.
    const QImage doubled =
        at1x.scaled(at1x.size() * kScale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage smoothed =
        at1x.scaled(at1x.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const auto& [enlarged, name] :
         {std::pair{&doubled, "pixel-doubled"}, std::pair{&smoothed, "smoothly enlarged"}}) {
        const double share = ShareDiffering(shot, *enlarged, word);
        QVERIFY2(share >= 0.1,
                 qPrintable(QStringLiteral("the red word at %1 is the 1x word %2: only %3% of "
                                           "its pixels differ; %4")
                                .arg(QStringLiteral("%1,%2").arg(word.x()).arg(word.y()))
                                .arg(QString::fromLatin1(name))
                                .arg(share * 100, 0, 'f', 1)
                                .arg(SaveForInspection(shot, QStringLiteral("scale-word")))));
    }
}

void EndToEndScaleTest::typingAndSwitchingShowAt2x() {
    term_ = QStringLiteral("夸克 fjord");
    words_ = QStringLiteral("百度一下 Ravik 你就知道");
    QVERIFY(program_.ReplaceText(client::kTermEdit, term_));
    QVERIFY(program_.ReplaceText(client::kSuggestionEdit, words_));
    QImage expected = ExpectedStrip(EngineBaidu, term_, words_, kScale);
    QImage shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, QStringLiteral("scale-typed"))));

    QVERIFY(program_.ClickAt(client::kGoogleRadio));
    expected = ExpectedStrip(EngineGoogle, term_, words_, kScale);
    shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, QStringLiteral("scale-google"))));

    QVERIFY(program_.ClickAt(client::kBaiduRadio));
    expected = ExpectedStrip(EngineBaidu, term_, words_, kScale);
    shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, QStringLiteral("scale-baidu"))));
}

void EndToEndScaleTest::copyCarriesThe1xStrip() {
    QVERIFY(program_.ClickAt(client::kBaiduRadio));
    const QImage shown = ExpectedStrip(EngineBaidu, term_, words_, kScale);
    QVERIFY(SamePixels(WaitForPanel(shown), shown));
    QVERIFY(program_.X().Key(QStringLiteral("ctrl+c")));
    const QImage want = ExpectedStrip(EngineBaidu, term_, words_);
    QImage copied;
    WaitUntil(
        [&] {
            const CommandResult read = program_.X().Run(
                QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")},
                3000);
            copied = QImage::fromData(read.out, "PNG").convertToFormat(QImage::Format_RGB32);
            return SamePixels(copied, want);
        },
        10000, 100);
    QCOMPARE(copied.size(), QSize(659, 127));
    QVERIFY2(SamePixels(copied, want),
             qPrintable(PixelDifference(copied, want, QStringLiteral("scale-copy"))));
}

QTEST_MAIN(EndToEndScaleTest)
#include "test_e2e_scale.moc"
