// The strip on a real screen: texts typed into the edit boxes and engines switched with the
// arrow keys show in 画板1 at the engines' places (the term dark inside the search box, the
// words red and underlined one by one after the prompt), and the panel shows exactly what the
// library draws for the same texts without a window.

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "ExpectedStrip.h"
#include "RunningProgram.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Where an engine's texts go on the panel and how big they are there.
struct EnginePlaces {
    QPoint term;
    QRect searchBoxInside; // the white inside the search box's frame
    QPoint words;
    int termEm; // character heights in pixels at 96 dots per inch
    int wordsEm;
};

const EnginePlaces& PlacesOf(EngineCode engine) {
    static const EnginePlaces baidu{
        {24, 58}, QRect(QPoint(16, 51), QPoint(548, 80)), {132, 102}, 16, 13};
    // The Google picture lies at (4, 3); its search box runs into the picture's right edge.
    static const EnginePlaces google{
        {170, 20}, QRect(QPoint(166, 18), QPoint(654, 47)), {284, 90}, 19, 16};
    return engine == EngineBaidu ? baidu : google;
}

// A text line's band: from its cell's top, as tall as its text can reach.
QRect Band(QPoint start, int em) {
    return QRect(start.x() - 1, start.y(), client::kPanel.width(), (em * 3 + 1) / 2);
}

bool IsRed(QRgb p) {
    return qRed(p) >= 150 && qRed(p) - std::max(qGreen(p), qBlue(p)) >= 80;
}
// Solid red 204: the colour of the words' bodies and underlines.
bool IsSolidRed(QRgb p) {
    return qRed(p) >= 180 && qGreen(p) <= 60 && qBlue(p) <= 60;
}
bool IsDark(QRgb p) {
    return std::max({qRed(p), qGreen(p), qBlue(p)}) <= 110;
}
bool Differs(const QImage& a, const QImage& b, int x, int y) {
    return (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
}

struct Span {
    int left;
    int right; // inclusive
};

// What was drawn over the engine's picture, found by comparing with the picture alone.
struct Ink {
    QRect dark;            // dark pixels in the term's band
    QRect red;             // red pixels anywhere
    int redInTermBand = 0; // must stay 0: the term is black
    int stray = 0;         // changed pixels outside both bands
    QPoint firstStray;
    QList<Span> underlines; // red spans that one row covers whole: the words' underlines
};

Ink FindInk(const QImage& shot, const QImage& picture, EngineCode engine) {
    const EnginePlaces& places = PlacesOf(engine);
    const QRect termBand = Band(places.term, places.termEm);
    const QRect wordsBand = Band(places.words, places.wordsEm);
    Ink ink;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (!Differs(shot, picture, x, y))
                continue;
            const QRgb p = shot.pixel(x, y);
            const QPoint at(x, y);
            if (IsRed(p))
                ink.red |= QRect(at, QSize(1, 1));
            if (termBand.contains(at)) {
                if (IsDark(p))
                    ink.dark |= QRect(at, QSize(1, 1));
                ink.redInTermBand += IsRed(p);
            } else if (!wordsBand.contains(at)) {
                if (ink.stray++ == 0)
                    ink.firstStray = at;
            }
        }

    // The picture has red of its own (Google's icons): only what was drawn over it counts.
    const auto IsSolidRedInk = [&](int x, int y) {
        return IsSolidRed(shot.pixel(x, y)) && Differs(shot, picture, x, y);
    };
    // Runs of solid red of 8 pixels or more on each row of the words' band, merged where they
    // touch: a word's strokes lie within its underline, so each merged span is one word.
    QList<QList<Span>> rows;
    QList<Span> merged;
    for (int y = wordsBand.top(); y <= std::min(wordsBand.bottom(), shot.height() - 1); ++y) {
        QList<Span> runs;
        for (int x = 0; x < shot.width();) {
            if (!IsSolidRedInk(x, y)) {
                ++x;
                continue;
            }
            const int left = x;
            while (x < shot.width() && IsSolidRedInk(x, y))
                ++x;
            if (x - left >= 8)
                runs.append({left, x - 1});
        }
        rows.append(runs);
        merged += runs;
    }
    std::sort(merged.begin(), merged.end(),
              [](const Span& a, const Span& b) { return a.left < b.left; });
    QList<Span> words;
    for (const Span& run : merged) {
        if (!words.isEmpty() && run.left <= words.last().right + 1)
            words.last().right = std::max(words.last().right, run.right);
        else
            words.append(run);
    }
    // Only spans that some row covers from end to end are underlines.
    for (const Span& word : words)
        for (const QList<Span>& runs : rows)
            if (std::any_of(runs.begin(), runs.end(), [&](const Span& run) {
                    return run.left <= word.left && run.right >= word.right;
                })) {
                ink.underlines.append(word);
                break;
            }
    return ink;
}

QString RectText(const QRect& r) {
    return r.isNull() ? QStringLiteral("none")
                      : QStringLiteral("x %1..%2, y %3..%4")
                            .arg(r.left())
                            .arg(r.right())
                            .arg(r.top())
                            .arg(r.bottom());
}

QString SpansText(const QList<Span>& spans) {
    QStringList parts;
    for (const Span& s : spans)
        parts << QStringLiteral("%1..%2").arg(s.left).arg(s.right);
    return parts.join(QLatin1Char(' '));
}

// Saves the screenshot for a person to look at when the check it served has failed.
struct KeptOnFailure {
    KeptOnFailure(const QImage& shot, const QString& name)
        : image(shot),
          path(QDir::temp().filePath(QStringLiteral("quillfen-e2e-%1.png").arg(name))) {
        for (QChar& c : path)
            if (c == QLatin1Char(' ') || c == QLatin1Char(','))
                c = QLatin1Char('-');
    }
    ~KeptOnFailure() {
        if (QTest::currentTestFailed())
            image.save(path);
    }
    QImage image;
    QString path;
};

QString EngineName(EngineCode engine) {
    return engine == EngineBaidu ? QStringLiteral("baidu") : QStringLiteral("google");
}

} // namespace

Q_DECLARE_METATYPE(EngineCode)

class EndToEndStripTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void firstStripIsBaiduWithTheInitialTexts();
    void typedTextsShowAtTheEnginesPlaces_data();
    void typedTextsShowAtTheEnginesPlaces();

private:
    bool StartProgram();
    // Screenshots of the panel until it equals the expected strip (or the time is up).
    QImage WaitForPanel(const QImage& expected);
    void CheckInk(const QImage& shot, EngineCode engine, const QString& term, int wordCount,
                  int firstWordFrom, int firstWordTo, bool pastRightEdge);

    RunningProgram program_;
    EngineCode shown_ = EngineBaidu; // the engine the window shows now
    QRgb face_ = 0;                  // the window's button face, the panel's background colour
};

bool EndToEndStripTest::StartProgram() {
    shown_ = EngineBaidu;
    if (!program_.Start())
        return false;
    // The window's own background at a corner of its client area, left of the panel.
    const QImage corner = program_.X().ScreenshotArea(program_.OnScreen(QRect(0, 0, 4, 4)));
    face_ = corner.isNull() ? 0 : corner.pixel(2, 2);
    return true;
}

void EndToEndStripTest::initTestCase() {
    QVERIFY2(StartProgram(), qPrintable(program_.Error()));
}

void EndToEndStripTest::cleanup() {
    // A failed row may have left the window anywhere: the next one starts afresh.
    if (QTest::currentTestFailed())
        QVERIFY2(StartProgram(), qPrintable(program_.Error()));
}

QImage EndToEndStripTest::WaitForPanel(const QImage& expected) {
    return program_.WaitForShot(
        client::kPanel, [&expected](const QImage& shot) { return SamePixels(shot, expected); });
}

void EndToEndStripTest::CheckInk(const QImage& shot, EngineCode engine, const QString& term,
                                 int wordCount, int firstWordFrom, int firstWordTo,
                                 bool pastRightEdge) {
    const EnginePlaces& places = PlacesOf(engine);
    const Ink ink = FindInk(shot, ExpectedStrip(engine, {}, {}), engine);
    const QString name = QStringLiteral("ink-%1-%2")
                             .arg(EngineName(engine), QString::fromLatin1(QTest::currentDataTag()));
    const KeptOnFailure kept(shot, name);
    const QString look = kept.path;

    QVERIFY2(ink.stray == 0,
             qPrintable(QStringLiteral("%1 pixels changed outside the texts' lines, "
                                       "first at (%2,%3); %4")
                            .arg(ink.stray)
                            .arg(ink.firstStray.x())
                            .arg(ink.firstStray.y())
                            .arg(look)));
    QVERIFY2(ink.redInTermBand == 0, qPrintable(QStringLiteral("red in the term's line; ") + look));

    // The term: dark, from its cell's corner, inside the white of the search box.
    if (term.isEmpty()) {
        QVERIFY2(
            ink.dark.isNull(),
            qPrintable(
                QStringLiteral("ink for an empty term at %1; %2").arg(RectText(ink.dark), look)));
    } else {
        const QString where = QStringLiteral("term ink %1, cell from (%2,%3), box inside %4; %5")
                                  .arg(RectText(ink.dark))
                                  .arg(places.term.x())
                                  .arg(places.term.y())
                                  .arg(RectText(places.searchBoxInside), look);
        QVERIFY2(!ink.dark.isNull(), qPrintable(where));
        QVERIFY2(ink.dark.left() >= places.term.x() && ink.dark.left() <= places.term.x() + 3,
                 qPrintable(where));
        QVERIFY2(ink.dark.top() >= places.term.y() && ink.dark.top() <= places.term.y() + 6,
                 qPrintable(where));
        QVERIFY2(places.searchBoxInside.contains(ink.dark), qPrintable(where));
    }

    // The words: red, on the prompt's line, each underlined on its own.
    const QString words = QStringLiteral("red ink %1, underlines %2, line from (%3,%4); %5")
                              .arg(RectText(ink.red), SpansText(ink.underlines))
                              .arg(places.words.x())
                              .arg(places.words.y())
                              .arg(look);
    QVERIFY2(ink.underlines.size() == wordCount,
             qPrintable(QStringLiteral("%1 underlined words, expected %2: ")
                            .arg(ink.underlines.size())
                            .arg(wordCount) +
                        words));
    if (wordCount == 0) {
        QVERIFY2(ink.red.isNull(), qPrintable(words));
        return;
    }
    QVERIFY2(ink.red.top() >= places.words.y() &&
                 ink.red.bottom() < places.words.y() + (places.wordsEm * 3 + 1) / 2,
             qPrintable(words));
    const int start = ink.underlines.first().left - places.words.x();
    QVERIFY2(start >= firstWordFrom && start <= firstWordTo, qPrintable(words));
    QVERIFY2(ink.red.left() >= places.words.x() + firstWordFrom, qPrintable(words));
    // Cut at the panel's edge, never wrapped onto another line.
    if (pastRightEdge)
        QVERIFY2(ink.underlines.last().right == shot.width() - 1, qPrintable(words));
    else
        QVERIFY2(ink.red.right() < shot.width() - 4, qPrintable(words));

    if (engine == EngineGoogle) {
        // The picture is 8 x 6 pixels smaller than the panel: a 4/3-pixel frame in the
        // panel's background colour, which is the window's button face, around it. Words that
        // run past the picture's right edge are drawn over the frame there.
        const QRect wordsBand = Band(places.words, places.wordsEm);
        const QRect picture(4, 3, shot.width() - 8, shot.height() - 6);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (picture.contains(x, y) || (pastRightEdge && wordsBand.contains(x, y)))
                    continue;
                if ((shot.pixel(x, y) & 0xFFFFFF) != (face_ & 0xFFFFFF))
                    QFAIL(qPrintable(QStringLiteral("frame pixel (%1,%2) is %3,%4,%5, the window's "
                                                    "face %6,%7,%8; %9")
                                         .arg(x)
                                         .arg(y)
                                         .arg(qRed(shot.pixel(x, y)))
                                         .arg(qGreen(shot.pixel(x, y)))
                                         .arg(qBlue(shot.pixel(x, y)))
                                         .arg(qRed(face_))
                                         .arg(qGreen(face_))
                                         .arg(qBlue(face_))
                                         .arg(look)));
            }
    }
}

void EndToEndStripTest::firstStripIsBaiduWithTheInitialTexts() {
    const QString term = QStringLiteral("lorvane");
    const QString words = QStringLiteral("Tamsel Ravik");
    const QImage expected = ExpectedStrip(EngineBaidu, term, words);
    const QImage shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, QStringLiteral("first-strip"))));
    CheckInk(shot, EngineBaidu, term, 2, 0, 1, false);
}

void EndToEndStripTest::typedTextsShowAtTheEnginesPlaces_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    QTest::addColumn<EngineCode>("engine"); // switched to after typing; the rows alternate
    QTest::addColumn<int>("wordCount");     // underlined words that start on the panel
    QTest::addColumn<int>("firstWordFrom"); // where the first underline starts, after the
    QTest::addColumn<int>("firstWordTo");   // line's start
    QTest::addColumn<bool>("pastRightEdge");

    QTest::newRow("latin texts, then google")
        << "lorvane"
        << "Tamsel Ravik" << EngineGoogle << 2 << 0 << 1 << false;
    QTest::newRow("chinese texts, then baidu")
        << "夸克"
        << "百度一下 你就知道" << EngineBaidu << 2 << 0 << 1 << false;
    QTest::newRow("mixed texts, then google")
        << "夸克 lorvane"
        << "Tamsel 百度一下 Ravik" << EngineGoogle << 3 << 0 << 1 << false;
    QTest::newRow("words past the right edge, then baidu")
        << "lorvane"
        << "Tamsel Ravik 百度一下 你就知道 supercalifragilisticexpialidocious 另外一个很长的词语"
        << EngineBaidu << 6 << 0 << 1 << true;
    QTest::newRow("words past the right edge, then google")
        << "夸克"
        << "Tamsel Ravik 百度一下 你就知道 supercalifragilisticexpialidocious" << EngineGoogle << 5
        << 0 << 1 << true;
    QTest::newRow("no words, then baidu") << "lorvane"
                                          << "" << EngineBaidu << 0 << 0 << 0 << false;
    QTest::newRow("no term, then google") << ""
                                          << "Tamsel Ravik" << EngineGoogle << 2 << 0 << 1 << false;
    // A leading space is an empty word: its two spaces come first. Two spaces in a row leave a
    // wider gap, still without underline.
    QTest::newRow("leading and double spaces, then baidu")
        << "lorvane"
        << " Tamsel  Ravik" << EngineBaidu << 2 << 5 << 12 << false;
}

void EndToEndStripTest::typedTextsShowAtTheEnginesPlaces() {
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(EngineCode, engine);
    QFETCH(int, wordCount);
    QFETCH(int, firstWordFrom);
    QFETCH(int, firstWordTo);
    QFETCH(bool, pastRightEdge);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    // Each keystroke redraws the strip of the engine shown now.
    QVERIFY(program_.ReplaceText(client::kTermEdit, term));
    QVERIFY(program_.ReplaceText(client::kSuggestionEdit, words));
    const QImage typedExpected = ExpectedStrip(shown_, term, words);
    const QImage typed = WaitForPanel(typedExpected);
    QVERIFY2(SamePixels(typed, typedExpected),
             qPrintable(PixelDifference(typed, typedExpected, tag + QStringLiteral("-typed"))));

    // From 编辑框2, Shift+Tab goes back to 编辑框1, then 单选框2, then 单选框1; an arrow key
    // on a radio button selects the other one.
    const QString keys = engine == EngineBaidu
                             ? QStringLiteral("shift+Tab shift+Tab Right")
                             : QStringLiteral("shift+Tab shift+Tab shift+Tab Right");
    QVERIFY(program_.X().Key(keys));
    const QImage expected = ExpectedStrip(engine, term, words);
    const QImage shot = WaitForPanel(expected);
    QVERIFY2(SamePixels(shot, expected),
             qPrintable(PixelDifference(shot, expected, tag + QStringLiteral("-switched"))));
    shown_ = engine;

    CheckInk(shot, engine, term, wordCount, firstWordFrom, firstWordTo, pastRightEdge);
}

QTEST_MAIN(EndToEndStripTest)
#include "test_e2e_strip.moc"
