// Hostile texts through the text conversion and the strip: malformed GB18030, characters
// outside GBK, control characters and a megabyte of words. Nothing may crash, characters
// outside GBK are drawn as themselves, and text past the right edge is simply cut off.

#include <QElapsedTimer>
#include <QTest>

#include "JpegFixtures.h"
#include "MemoryCap.h"
#include "PixelDifference.h"
#include "app/Lifecycle.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"
#include "core/Text.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/StripRenderer.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Fills the layout table as the window's created event does, and selects an engine with its
// background, as its radio button does.
void SelectEngine(DrawSurface& surface, int32_t engine) {
    if (!EngineLayouts)
        InitGlobals();
    for (const EngineProfile& row : Engines())
        EngineLayouts->At(row.code) = row.layout;
    surface.Clear();
    surface.SetBackgroundPicture(engine == EngineBaidu ? BaiduBackgroundOrStandIn()
                                                       : GoogleBackgroundOrStandIn());
    CurrentEngine = engine;
}

QImage Strip(int32_t engine, const Text& term, const Text& suggestion) {
    DrawSurface surface;
    SelectEngine(surface, engine);
    RedrawStrip(surface, term, suggestion);
    return surface.OffscreenImage();
}

// The GB18030 bytes of a character beyond U+FFFF, by the standard's arithmetic: four-byte
// codes from 90 30 81 30 count up linearly from U+10000.
QByteArray Gb18030Supplementary(char32_t code) {
    uint32_t index = code - 0x10000;
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(0x90 + index / 12600);
    index %= 12600;
    bytes[1] = static_cast<char>(0x30 + index / 1260);
    index %= 1260;
    bytes[2] = static_cast<char>(0x81 + index / 10);
    bytes[3] = static_cast<char>(0x30 + index % 10);
    return bytes;
}

// Strong red as the suggestion colour draws it, not the anti-aliased fringe or the pictures.
bool IsRed(QRgb rgb) {
    return qRed(rgb) >= 150 && qGreen(rgb) <= 110 && qBlue(rgb) <= 110;
}

int RedPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += IsRed(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Words of Latin and Chinese letters, joined by single spaces, until the text has 1 MiB.
Text MegabyteOfWords() {
    const Text words[] = {"lorvane", TextFromUnicode(u"百度"), "Tamsel",
                          TextFromUnicode(u"谷歌一下"), "Ravik"};
    Text text;
    text.reserve((1 << 20) + 16);
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += words[i % 5];
        text += ' ';
    }
    return text.left(1 << 20);
}

// The first count words of text.
Text FirstWords(const Text& text, int count) {
    qsizetype at = -1;
    for (int i = 0; i < count; ++i)
        at = text.indexOf(' ', at + 1);
    return text.left(at);
}

} // namespace

class TextRobustnessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { CapAllocations(); }

    void outsideGbkRoundTrip_data() {
        QTest::addColumn<QString>("unicode");
        QTest::addColumn<QByteArray>("expected"); // empty: only the round trip is checked
        QTest::newRow("emoji, beyond U+FFFF")
            << QString::fromUcs4(U"\U0001F600", 1) << Gb18030Supplementary(0x1F600);
        QTest::newRow("CJK extension B, beyond U+FFFF")
            << QString::fromUcs4(U"\U00020000", 1) << Gb18030Supplementary(0x20000);
        QTest::newRow("sharp s, a four-byte character below U+FFFF")
            << QStringLiteral("ß") << QByteArray();
        QTest::newRow("words mixing GBK, four-byte characters and emoji")
            << QString::fromUcs4(U"百度 \U0001F600 straße \U0001F4A9谷歌") << QByteArray();
    }
    // Characters outside GBK survive the edges instead of turning into "?".
    void outsideGbkRoundTrip() {
        QFETCH(QString, unicode);
        QFETCH(QByteArray, expected);
        const Text text = TextFromUnicode(unicode);
        QVERIFY2(!text.contains('?'), qPrintable("encoded as " + text.toHex(' ')));
        if (!expected.isEmpty())
            QCOMPARE(text.toHex(' '), expected.toHex(' '));
        QCOMPARE(TextToUnicode(text), unicode);
    }

    void outsideGbkDrawn_data() {
        QTest::addColumn<QString>("unicode");
        QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("sharp s") << QStringLiteral("ß");
        QTest::newRow("CJK extension B") << QString::fromUcs4(U"\U00020000", 1);
    }
    // Drawn as themselves: the strip differs from the same strip with "?" in their place, and
    // from the strip without them.
    void outsideGbkDrawn() {
        QFETCH(QString, unicode);
        const Text text = TextFromUnicode(unicode);
        const QImage drawn = Strip(EngineGoogle, "", text);
        const QImage question = Strip(EngineGoogle, "", QByteArray(unicode.size(), '?'));
        const QImage without = Strip(EngineGoogle, "", "");
        QVERIFY2(drawn != question, "drawn exactly like question marks");
        QVERIFY2(drawn != without, "nothing was drawn");
        const QImage asTerm = Strip(EngineBaidu, text, "");
        QVERIFY2(asTerm != Strip(EngineBaidu, QByteArray(unicode.size(), '?'), ""),
                 "the term is drawn exactly like question marks");
    }

    void malformedText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("lead byte at the end") << QByteArray("Tamsel\x81");
        QTest::newRow("lead byte alone") << QByteArray("\xB0");
        QTest::newRow("lone 0x80") << QByteArray("lor\x80vane");
        QTest::newRow("lone 0xFF") << QByteArray("\xFFRavik");
        QTest::newRow("lead byte before a space") << QByteArray("a\x81 b");
        QTest::newRow("lead byte before a control character") << QByteArray("a\x81\nb");
        QTest::newRow("four-byte sequence cut after three bytes") << QByteArray("x\x81\x30\x81");
        QTest::newRow("four-byte sequence cut after two bytes") << QByteArray("x\x81\x30");
        QTest::newRow("four-byte sequence with a bad last byte")
            << QByteArray("x\x81\x30\x81\x20y");
        QTest::newRow("only lead bytes") << QByteArray("\x81\x81\x81\x81\x81");
        QTest::newRow("embedded NUL") << QByteArray("ab\0cd", 5);
    }
    // Bytes that are no GB18030: converted with replacement characters and drawn without a
    // crash, as term and as words, on both engines.
    void malformedText() {
        QFETCH(QByteArray, text);
        const QString unicode = TextToUnicode(text);
        QVERIFY2(!unicode.isEmpty(), "the text vanished in conversion");
        for (int32_t engine : {EngineBaidu, EngineGoogle}) {
            const QImage empty = Strip(engine, "", "");
            QVERIFY2(Strip(engine, text, "") != empty, "nothing drawn for the term");
            QVERIFY2(Strip(engine, "", text) != empty, "nothing drawn for the words");
        }
    }

    void controlCharacters_data() {
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<bool>("secondLine");
        QTest::newRow("CR LF starts a second line") << QByteArray("AB\r\nCD") << true;
        QTest::newRow("LF starts a second line") << QByteArray("AB\nCD") << true;
        QTest::newRow("CR starts a second line") << QByteArray("AB\rCD") << true;
        QTest::newRow("tab stays on the line") << QByteArray("AB\tCD") << false;
        QTest::newRow("no control character") << QByteArray("AB CD") << false;
        QTest::newRow("breaks only") << QByteArray("\r\n\r\n\n\r") << false;
    }
    // The words' line breaks move the rest down below the first line (Google: the first line's
    // cell ends above y 111); nothing else draws red there.
    void controlCharacters() {
        QFETCH(QByteArray, words);
        QFETCH(bool, secondLine);
        const QImage image = Strip(EngineGoogle, "lorvane", words);
        const int below = RedPixels(image, QRect(284, 112, 200, 12));
        if (secondLine)
            QVERIFY2(below > 0, "no second line of words below the first");
        else
            QVERIFY2(below == 0,
                     qPrintable(QString("%1 red pixels below the first line").arg(below)));
    }

    void megabyteOfText_data() {
        QTest::addColumn<int32_t>("engine");
        QTest::addColumn<bool>("asTerm");
        QTest::newRow("1 MiB of words, Baidu") << int32_t{EngineBaidu} << false;
        QTest::newRow("1 MiB of words, Google") << int32_t{EngineGoogle} << false;
        QTest::newRow("1 MiB term, Baidu") << int32_t{EngineBaidu} << true;
    }
    // Far past the right edge: drawn in reasonable time, and cut off there, so the strip is the
    // one that the first few hundred words give.
    void megabyteOfText() {
        QFETCH(int32_t, engine);
        QFETCH(bool, asTerm);
        const Text huge = MegabyteOfWords();
        const Text some = FirstWords(huge, 300);
        QElapsedTimer timer;
        timer.start();
        const QImage drawn = asTerm ? Strip(engine, huge, "") : Strip(engine, "", huge);
        const qint64 ms = timer.elapsed();
        const QImage expected = asTerm ? Strip(engine, some, "") : Strip(engine, "", some);
        QVERIFY2(expected != Strip(engine, "", ""), "nothing drawn for the words");
        const QString difference = quillfen::testing::PixelDifference(
            drawn, expected, QStringLiteral("megabyte-%1").arg(QTest::currentDataTag()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY2(ms < 30000, qPrintable(QString("the strip took %1 ms").arg(ms)));
    }
};

QTEST_MAIN(TextRobustnessTest)
#include "test_text_robustness.moc"
