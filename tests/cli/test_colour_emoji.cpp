// Emoji in colour: with Noto Color Emoji installed, an emoji is drawn in its colours, in the
// window's strip and in quillfen-strip's picture alike, which stay the same pixels; ahead of
// DejaVu's black outlines, which cover 😂 but not 🐶. A character whose default is text (♥) stays
// text. Under a fontconfig of the test's own: Liberation, WenQuanYi Micro Hei, DejaVu and the
// emoji font.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "../strip/StripTestSupport.h"
#include "PixelDifference.h"
#include "PrivateFontconfig.h"
#include "StripRun.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"

using namespace quillfen;
namespace fontfiles = quillfen::testing::fontfiles;

namespace {

// What the window shows for these texts on this engine: its panel's picture.
QImage WindowStrip(const QString& engine, const QString& term, const QString& words) {
    InitGlobals();
    CurrentEngine = 0;
    testing::FakeStripView view;
    view.term = TextFromUnicode(term);
    view.suggestion = TextFromUnicode(words);
    OnWindowCreated(view);
    OnEngineClicked(view, *FindEngine(engine));
    return view.Panel().OffscreenImage();
}

// Whether a pixel is the text colour smoothed onto the background: bg + a * (text - bg).
bool IsBlend(QRgb pixel, QRgb background, QRgb text) {
    const int p[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int b[3] = {qRed(background), qGreen(background), qBlue(background)};
    const int t[3] = {qRed(text), qGreen(text), qBlue(text)};
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(t[c] - b[c]) > std::abs(t[widest] - b[widest]))
            widest = c;
    if (t[widest] == b[widest])
        return false;
    const double a = double(p[widest] - b[widest]) / (t[widest] - b[widest]);
    for (int c = 0; c < 3; ++c)
        if (std::abs(b[c] + a * (t[c] - b[c]) - p[c]) > 40)
            return false;
    return true;
}

// The pixels where two strips differ that are neither the background nor a text colour of the
// engine smoothed onto it: the colours of a colour glyph.
int ColouredChanges(const QImage& with, const QImage& without, const QString& engine) {
    const EngineProfile& row = *FindEngine(engine);
    const QRgb texts[2] = {ColorRefToRgb(row.term.colour), ColorRefToRgb(row.suggestion.colour)};
    int coloured = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y);
            const QRgb background = without.pixel(x, y);
            if (a == background)
                continue;
            coloured += !IsBlend(a, background, texts[0]) && !IsBlend(a, background, texts[1]);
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

    void emojiAreDrawnInColour_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("colour");
        const QString joy = QString::fromUcs4(U"\U0001F602", 1);
        const QString dog = QString::fromUcs4(U"\U0001F436", 1);
        const QString heart = QStringLiteral("\u2764\uFE0F"); // text by default, emoji with FE0F
        QTest::newRow("🐶 in the term, 百度") << "baidu" << dog + " dog"
                                             << "百度一下" << true;
        QTest::newRow("🐶 in the term, 谷歌") << "google" << dog + " dog"
                                             << "百度一下" << true;
        QTest::newRow("😂, which DejaVu has, in the term, 百度") << "baidu" << joy + " joy"
                                                                << "百度一下" << true;
        QTest::newRow("😂 in the term, 谷歌") << "google" << joy + " joy"
                                             << "百度一下" << true;
        QTest::newRow("😂 in the words (bold on 百度)") << "baidu"
                                                       << "lorvane"
                                                       << "a" + joy + " " + joy << true;
        QTest::newRow("❤️, a heart with the emoji selector, in the term")
            << "google" << heart + " love"
            << "百度一下" << true;
        QTest::newRow("♥, a heart without it, stays text")
            << "google"
            << "lorvane" << QStringLiteral("\u2665") << false;
    }

    void emojiAreDrawnInColour() {
        QFETCH(QString, engine);
        QFETCH(QString, term);
        QFETCH(QString, words);
        QFETCH(bool, colour);
        const QImage window = WindowStrip(engine, term, words);
        const QImage plain = WindowStrip(engine, QStringLiteral("lorvane"), QString());
        const int coloured = ColouredChanges(window, plain, engine);
        const QString saved = testing::SaveForInspection(window, QStringLiteral("emoji-") + engine);
        if (colour)
            QVERIFY2(
                coloured >= 20,
                qPrintable(
                    QStringLiteral("%1 coloured pixels; saved as %2").arg(coloured).arg(saved)));
        else
            QVERIFY2(
                coloured == 0,
                qPrintable(
                    QStringLiteral("%1 coloured pixels; saved as %2").arg(coloured).arg(saved)));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("emoji.png"));
        const testing::StripRun run =
            testing::RunStrip({"-e", engine, "-t", term, "-w", words, "-o", file});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString difference =
            testing::PixelDifference(QImage(file), window, QStringLiteral("emoji-command"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Where glyphs of two fonts touch (a family of ZWJ-joined people beside a letter), the one
    // drawn last shows: a picture above 1x must not depend on the order of a hash table, whose
    // seed each process draws anew, or the same URL would give other bytes from another worker.
    void samePixelsInEveryProcess_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("scale");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3");
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
        const QString rabbit = QStringLiteral("\U0001F430");
        const QString fox = QStringLiteral("\U0001F98A");
        const QString dog = QStringLiteral("\U0001F436");
        const QString bear = QStringLiteral("\U0001F43B");
        QTest::newRow("百度, 2x") << "baidu"
                                  << "a" + flag + rabbit + "fj" + family + rabbit + fox +
                                         "xlorvaneg" + family + ". y" + dog + bear + family + " ." +
                                         flag + dog + "Tamsely"
                                  << "2";
        QTest::newRow("百度, 2x, Chinese between")
            << "baidu"
            << flag + thumb + flag + "W.lorvane" + family + "x" + bear + "谷歌一下" + thumb +
                   "谷歌一下" + fox + "Tamsel" + fox + family + "ga" + rabbit + fox
            << "2";
        QTest::newRow("谷歌, 3x") << "google"
                                  << thumb + flag + ".百度g" + family + "." + fox + bear +
                                         "百度fj.fj" + dog + " W" + dog
                                  << "3";
    }

    void samePixelsInEveryProcess() {
        QFETCH(QString, engine);
        QFETCH(QString, words);
        QFETCH(QString, scale);
        QByteArray first;
        for (int run = 0; run < 6; ++run) {
            const testing::StripRun strip = testing::RunStrip(
                {"-e", engine, "-t", QStringLiteral("百度.🐻👨‍👩‍👧xy"), "-w", words,
                 "-s", scale, "-o", "-"});
            QVERIFY2(strip.exitCode == 0, qPrintable(strip.err));
            if (run == 0)
                first = strip.out;
            else
                QVERIFY2(strip.out == first,
                         qPrintable(QStringLiteral("run %1 differs").arg(run + 1)));
        }
    }

private:
    QStringList missing_;
};

int main(int argc, char** argv) {
    // The command started by the test inherits this setup.
    const testing::PrivateFontconfig fonts({fontfiles::kLiberation, fontfiles::kWenQuanYi,
                                            fontfiles::kDejaVu, fontfiles::kNotoColorEmoji});
    QApplication app(argc, argv);
    TestColourEmoji test(fonts.Missing());
    return QTest::qExec(&test, argc, argv);
}

#include "test_colour_emoji.moc"
