// The strip renderer: what RedrawStrip draws for each engine, where, in which style, and the
// fatal end for an engine code outside the layout table.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ChildProcess.h"
#include "StripTestSupport.h"
#include "app/Lifecycle.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"
#include "core/Text.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/LogFont.h"
#include "strip/PlatformFont.h"
#include "strip/ScreenSettings.h"
#include "strip/StripRenderer.h"

using namespace quillfen;
namespace qt = quillfen::testing;

namespace {

// A text written with colour 204: clearly more red than green or blue, also at glyph edges.
bool IsRed(QRgb p) {
    // Over a neutral grey, plain blending of (204,0,0) gives a difference of 204 times the
    // coverage, so an edge pixel counts from about 30 percent coverage on: half-covered over 240
    // it is (222,120,120), a difference of 102.
    return qRed(p) - std::max(qGreen(p), qBlue(p)) > 60;
}

// A text written in black: dark and without a tint, also at glyph edges over the light panel.
bool IsDark(QRgb p) {
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    // Pure red (204,0,0) fails both halves, with a highest channel of 204 and a spread of 204. A
    // pixel cannot satisfy both predicates, since IsRed needs a spread above 60 and this one a
    // spread below 24, so term and words can be told apart in one picture.
    return hi < 170 && hi - lo < 24;
}

struct Ink {
    QRect box; // null when nothing matched
    int count = 0;
};

// Scans an area for pixels that satisfy pred, growing the bounding box as it counts. The box
// corners are inclusive: a single hit at (5,7) gives left and right 5, top and bottom 7.
template <typename Pred> Ink FindInk(const QImage& image, QRect area, Pred pred) {
    Ink ink;
    // Clipping lets callers pass rectangles that reach past the picture; QImage::pixel must not be
    // asked for coordinates outside it. An empty intersection has right below left, so the loops
    // do not run and the count stays 0.
    area &= image.rect();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(image.pixel(x, y))) {
                ++ink.count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Without a hit the bounds still hold their INT_MAX and INT_MIN starting values, which must
    // not become a rectangle.
    if (ink.count > 0)
        ink.box = QRect(QPoint(left, top), QPoint(right, bottom));
    return ink;
}

// Prints inclusive corners, so the null box of an empty Ink reads (0,0)-(-1,-1) in a failure
// message.
QString Describe(const QRect& r) {
    return QStringLiteral("(%1,%2)-(%3,%4)")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right())
        .arg(r.bottom());
}

// The font the panel makes for a size in points and a weight, as the renderer's styles should
// leave it: the reference for where the texts must land.
QFont PanelFont(int points, bool bold) {
    LogFont record;
    // The height and the font must be made with the same dpi, the primary screen's, or the
    // reference metrics would no longer belong to the requested point size.
    record.lfHeight = DrawSurface::FontHeightForPoints(points, PrimaryScreenSettings().dpiY);
    record.lfWeight = bold ? 700 : 0;
    return MakePlatformFont(record, PrimaryScreenSettings().dpiY);
}

// What one engine's row of the layout table asks for: the top left corners of the term and of the
// suggestion line, their sizes in points and whether the words are bold.
struct EngineCase {
    QPoint term;
    QPoint suggest;
    int termPoints;
    int suggestPoints;
    bool suggestBold;
};

// Reads the expectations from the table itself, so the tests check that the drawing follows the
// table, not which coordinates it holds. The table must have been filled by initTestCase before
// this is called.
EngineCase Expected(int engine) {
    const EngineProfile& row = EngineRow(static_cast<EngineCode>(engine));
    return {{row.layout.TermX, row.layout.TermY},
            {row.layout.SuggestX, row.layout.SuggestY},
            row.term.size,
            row.suggestion.size,
            row.suggestion.bold != 0};
}

// The pixels a QPainter of our own puts down for a text in a colour, for telling weights apart.
template <typename Pred>
int ReferenceInkCount(const QString& text, const QFont& font, QRgb background, QColor colour,
                      Pred pred) {
    // Text running past these 320 by 60 pixels is cut off and missing from the count, so a longer
    // text or a larger font needs a larger canvas. The background should be the strip's own,
    // because glyph edges blend with it and that decides which of them pass pred.
    QImage image(320, 60, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colour);
    // drawText takes the baseline, so the ascent plus a margin of 2 keeps the glyph tops inside
    // the picture.
    painter.drawText(2, QFontMetrics(font).ascent() + 2, text);
    painter.end();
    return FindInk(image, image.rect(), pred).count;
}

int ReferenceRedCount(const QString& text, const QFont& font, QRgb background) {
    return ReferenceInkCount(text, font, background, QColor(204, 0, 0), IsRed);
}

// Contiguous red runs along one row.
QList<QPair<int, int>> RedRuns(const QImage& image, int y) {
    // Pairs of first column and length: red in columns 5 to 7 gives {5, 3}, appended when column 8
    // is found not to be red.
    QList<QPair<int, int>> runs;
    int start = -1;
    // Goes one step past the last column, where red is false without a pixel being read, so that a
    // run touching the right edge is closed and recorded too.
    for (int x = 0; x <= image.width(); ++x) {
        const bool red = x < image.width() && IsRed(image.pixel(x, y));
        if (red && start < 0)
            start = x;
        if (!red && start >= 0) {
            runs.append({start, x - start});
            start = -1;
        }
    }
    return runs;
}

// The row below the words' baseline with the most red: where the underline lies.
int UnderlineRow(const QImage& image, int suggestY, const QFontMetrics& fm) {
    // Stays -1 when no row has red, which callers must check before using it as a row. The
    // comparison below is strict, so among equally red rows the topmost wins, such as the upper
    // row of an underline two pixels thick.
    int best = -1, bestCount = 0;
    const int baseline = suggestY + fm.ascent();
    for (int y = baseline; y <= std::min(image.height() - 1, suggestY + fm.height() + 1); ++y) {
        const int count = FindInk(image, QRect(0, y, image.width(), 1), IsRed).count;
        if (count > bestCount) {
            best = y;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

// Qt Test runs initTestCase first and feeds each test from the function of the same name ending in
// _data, where there is one. Most tests draw through Render and compare the pixels with Expected
// and PanelFont; the fatal cases run in a child process, because there the program ends.
class TestStripRenderer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void termCell_data();
    void termCell();
    void suggestionLine_data();
    void suggestionLine();
    void wordsAreBoldOnlyForBaidu_data();
    void wordsAreBoldOnlyForBaidu();
    void emptyTermDrawsNoTerm();
    void chineseWordsHaveRealGlyphs();
    void handlersRedrawWholeStrip_data();
    void handlersRedrawWholeStrip();
    void engineOutsideTableIsFatal_data();
    void engineOutsideTableIsFatal();

private:
    // A strip drawn on a panel without a background picture, so that every dark pixel is the
    // term's and every red one the words'.
    struct Rendered {
        QImage image;
        // Where the panel's next text would go after the last write; it shows the advance of
        // separators, which leave no ink.
        QPoint writePosition;
        // Passed to the reference drawings, so that their glyph edges blend with the same colour
        // as the strip's.
        QRgb background;
    };
    static Rendered Render(int engine, const Text& term, const Text& suggestion);
};

void TestStripRenderer::initTestCase() {
    // The globals are set up before the window handler runs, and RunChildCase repeats this order
    // for its own process.
    InitGlobals();
    qt::FakeStripView view;
    OnWindowCreated(view); // fills the layout table
}

TestStripRenderer::Rendered TestStripRenderer::Render(int engine, const Text& term,
                                                      const Text& suggestion) {
    // RedrawStrip takes no engine argument, so the global must be set before the call. It keeps
    // this value afterwards; a test that draws without Render has to set it itself.
    CurrentEngine = engine;
    // A new panel for every call, so no ink, text style or write position carries over from an
    // earlier drawing.
    DrawSurface panel;
    RedrawStrip(panel, term, suggestion);
    return {panel.OffscreenImage(), panel.WritePosition(), panel.EffectiveBackgroundRgb()};
}

void TestStripRenderer::termCell_data() {
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("term");
    // The casts matter: the column was declared as int, and Qt Test requires the streamed value to
    // have exactly the column's type.
    QTest::newRow("baidu: latin term at (24,58), size 12") << int(EngineBaidu) << "lorvane";
    QTest::newRow("google: latin term at (170,20), size 14") << int(EngineGoogle) << "lorvane";
    QTest::newRow("baidu: chinese term") << int(EngineBaidu) << QStringLiteral("百度一下");
    QTest::newRow("google: chinese term") << int(EngineGoogle) << QStringLiteral("谷歌");
}

void TestStripRenderer::termCell() {
    QFETCH(int, engine);
    QFETCH(QString, term);
    const EngineCase want = Expected(engine);
    // The words are drawn as well, in red, which IsDark rejects, so they do not disturb the search
    // for the term.
    const Rendered strip = Render(engine, TextFromUnicode(term), "Tamsel Ravik");

    const QFontMetrics fm(PanelFont(want.termPoints, false));
    // tightBoundingRect is relative to the baseline, while the table gives the top of the cell.
    // With a cell top of 58 and an ascent of 15 the baseline is at 73, and a glyph reaching 11
    // above it starts at 62.
    const QRect expected =
        fm.tightBoundingRect(term).translated(want.term.x(), want.term.y() + fm.ascent());
    // Searches the whole picture, not just the expected cell, so a stray dark pixel elsewhere
    // widens the box and fails the edge checks below. An underline would likewise move the bottom
    // edge.
    const Ink ink = FindInk(strip.image, strip.image.rect(), IsDark);
    const QString info = QStringLiteral("term ink %1, expected about %2; image %3")
                             .arg(Describe(ink.box), Describe(expected),
                                  qt::SaveForInspection(strip.image, QTest::currentDataTag()));
    QVERIFY2(ink.count > 0, qPrintable(info));
    // One pixel of tolerance on each side, since a faint edge column or row may fall on either
    // side of IsDark's threshold.
    QVERIFY2(std::abs(ink.box.left() - expected.left()) <= 1, qPrintable(info));
    QVERIFY2(std::abs(ink.box.right() - expected.right()) <= 1, qPrintable(info));
    QVERIFY2(std::abs(ink.box.top() - expected.top()) <= 1, qPrintable(info));
    QVERIFY2(std::abs(ink.box.bottom() - expected.bottom()) <= 1, qPrintable(info));

    // Black, not merely dark: the core of the strokes reaches (near) zero.
    int darkest = 255;
    for (int y = ink.box.top(); y <= ink.box.bottom(); ++y)
        for (int x = ink.box.left(); x <= ink.box.right(); ++x)
            darkest = std::min(darkest, qGray(strip.image.pixel(x, y)));
    QVERIFY2(darkest < 40, qPrintable(info + QStringLiteral(", darkest %1").arg(darkest)));

    // Not bold, and not underlined: nothing dark below the glyphs' lowest point.
    const int regular =
        ReferenceRedCount(term, PanelFont(want.termPoints, false), strip.background);
    const int bold = ReferenceRedCount(term, PanelFont(want.termPoints, true), strip.background);
    // Red reference counts can stand for black text because both predicates start at similar
    // coverage: over a grey of 240, IsDark begins near 29 percent and IsRed near 30. The counts
    // need not be equal, just nearer to regular: 300 against 310 and 420 passes with 10 < 120.
    QVERIFY2(std::abs(ink.count - regular) < std::abs(ink.count - bold),
             qPrintable(info + QStringLiteral(", ink pixels %1 (regular %2, bold %3)")
                                   .arg(ink.count)
                                   .arg(regular)
                                   .arg(bold)));
}

// The rows follow one rule: every space ends a piece, a non-empty rest is a last piece, and each
// piece, even an empty one, is followed by two spaces. The separators column counts the pieces.
void TestStripRenderer::suggestionLine_data() {
    QTest::addColumn<int>("engine");
    QTest::addColumn<QByteArray>("suggestion");
    QTest::addColumn<QStringList>("words");           // the words drawn, in order
    QTest::addColumn<QList<int>>("separatorsBefore"); // "  " written before each of them
    QTest::addColumn<int>("separators");              // "  " written in all
    const QList<int> none;
    QTest::newRow("baidu: two words, each followed by two spaces")
        << int(EngineBaidu) << QByteArray("Tamsel Ravik") << QStringList{"Tamsel", "Ravik"}
        << QList<int>{0, 1} << 2;
    QTest::newRow("google: two words, each followed by two spaces")
        << int(EngineGoogle) << QByteArray("Tamsel Ravik") << QStringList{"Tamsel", "Ravik"}
        << QList<int>{0, 1} << 2;
    QTest::newRow("google: three words")
        << int(EngineGoogle) << QByteArray("Tamsel Ravik Quellor")
        << QStringList{"Tamsel", "Ravik", "Quellor"} << QList<int>{0, 1, 2} << 3;
    // The first space ends "Tamsel" and the second an empty piece, so two separators precede
    // "Ravik" and a third follows it.
    QTest::newRow("baidu: two spaces leave four space widths, not underlined")
        << int(EngineBaidu) << QByteArray("Tamsel  Ravik") << QStringList{"Tamsel", "Ravik"}
        << QList<int>{0, 2} << 3;
    QTest::newRow("baidu: leading space starts the word two space widths in")
        << int(EngineBaidu) << QByteArray(" Ravik") << QStringList{"Ravik"} << QList<int>{1} << 2;
    QTest::newRow("google: trailing space adds no gap after the last word")
        << int(EngineGoogle) << QByteArray("Tamsel ") << QStringList{"Tamsel"} << QList<int>{0}
        << 1;
    QTest::newRow("baidu: empty suggestions draw nothing, position at the line start")
        << int(EngineBaidu) << QByteArray() << QStringList{} << none << 0;
    // Two empty pieces, hence two separators, and no rest after the last space.
    QTest::newRow("google: spaces only draw nothing but still advance")
        << int(EngineGoogle) << QByteArray("  ") << QStringList{} << none << 2;
}

// Checks the line in three steps: the final write position, the underline runs along one row, and
// then that no red strays above, below or between the words.
void TestStripRenderer::suggestionLine() {
    QFETCH(int, engine);
    QFETCH(QByteArray, suggestion);
    QFETCH(QStringList, words);
    QFETCH(QList<int>, separatorsBefore);
    QFETCH(int, separators);
    const EngineCase want = Expected(engine);
    const Rendered strip = Render(engine, "lorvane", suggestion);
    const QString path = qt::SaveForInspection(strip.image, QTest::currentDataTag());

    const QFontMetrics fm(PanelFont(want.suggestPoints, want.suggestBold));
    const int gap = fm.horizontalAdvance(QStringLiteral("  "));
    QList<int> starts;
    int advance = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // advance holds the widths of the earlier words alone; separators are added by their
        // number. With the line at x 100, "Tamsel" 50 wide, "Ravik" 40 and a gap of 8, two
        // separators between them put the starts at 100 and 166, and three in all put the end at
        // 214.
        starts.append(want.suggest.x() + advance + separatorsBefore[i] * gap);
        advance += fm.horizontalAdvance(words[i]);
    }
    const QPoint end(want.suggest.x() + advance + separators * gap, want.suggest.y());
    // Checked before the early return below, because for rows without words the position is the
    // one sign that separators were written.
    QVERIFY2(strip.writePosition == end,
             qPrintable(QStringLiteral("WritePosition (%1,%2), expected (%3,%4)")
                            .arg(strip.writePosition.x())
                            .arg(strip.writePosition.y())
                            .arg(end.x())
                            .arg(end.y())));

    const Ink allRed = FindInk(strip.image, strip.image.rect(), IsRed);
    if (words.isEmpty()) {
        QVERIFY2(allRed.count == 0,
                 qPrintable(QStringLiteral("red at %1; image %2").arg(Describe(allRed.box), path)));
        return;
    }

    // Every word underlined over exactly its advance; nothing under the separators.
    const int row = UnderlineRow(strip.image, want.suggest.y(), fm);
    QVERIFY2(row >= 0, qPrintable(QStringLiteral("no underline row; image %1").arg(path)));
    const QList<QPair<int, int>> runs = RedRuns(strip.image, row);
    QString got;
    for (const auto& run : runs)
        got += QStringLiteral(" [%1 +%2]").arg(run.first).arg(run.second);
    QString wanted;
    for (qsizetype i = 0; i < words.size(); ++i)
        wanted += QStringLiteral(" [%1 +%2]").arg(starts[i]).arg(fm.horizontalAdvance(words[i]));
    const QString info = QStringLiteral("underline row %1 runs%2, expected%3; image %4")
                             .arg(row)
                             .arg(got, wanted, path);
    // Must come before the loop, which indexes runs by word. An underlined separator would join
    // two words into one run and fail here.
    QVERIFY2(runs.size() == words.size(), qPrintable(info));
    for (qsizetype i = 0; i < words.size(); ++i) {
        QVERIFY2(std::abs(runs[i].first - starts[i]) <= 1, qPrintable(info));
        // The underline covers a word's full advance, which can differ from the width of its ink,
        // so the font's advance is the right measure.
        QVERIFY2(std::abs(runs[i].second - fm.horizontalAdvance(words[i])) <= 1, qPrintable(info));
    }

    // All red lies on the words' line and within the words' own columns.
    const int lineTop = want.suggest.y();
    // Joined without separators and left at x 0, because only the top edge of this rectangle is
    // used.
    const QRect expectedTop =
        fm.tightBoundingRect(words.join(QString())).translated(0, lineTop + fm.ascent());
    QVERIFY2(std::abs(allRed.box.top() - expectedTop.top()) <= 2,
             qPrintable(QStringLiteral("red ink %1, glyph tops expected near y %2; image %3")
                            .arg(Describe(allRed.box))
                            .arg(expectedTop.top())
                            .arg(path)));
    QVERIFY2(allRed.box.bottom() <= lineTop + fm.height() + 1, qPrintable(info));
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        // Leaves a column free at both ends for glyph edges. A word at 100 that is 50 wide with
        // the next at 158 gives gapLeft 151 and a width of 6, so columns 151 to 156 must be free
        // of red over the full height.
        const int gapLeft = starts[i] + fm.horizontalAdvance(words[i]) + 1;
        const QRect between(gapLeft, 0, starts[i + 1] - 1 - gapLeft, strip.image.height());
        const Ink stray = FindInk(strip.image, between, IsRed);
        QVERIFY2(stray.count == 0, qPrintable(QStringLiteral("red between words at %1; image %2")
                                                  .arg(Describe(stray.box), path)));
    }
}

void TestStripRenderer::wordsAreBoldOnlyForBaidu_data() {
    QTest::addColumn<int>("engine");
    QTest::newRow("baidu: bold") << int(EngineBaidu);
    QTest::newRow("google: regular") << int(EngineGoogle);
}

void TestStripRenderer::wordsAreBoldOnlyForBaidu() {
    QFETCH(int, engine);
    const EngineCase want = Expected(engine);
    const Rendered strip = Render(engine, "", "Quellor");
    // The glyphs alone: from the line's top down to the baseline, above the underline.
    const QFontMetrics fm(PanelFont(want.suggestPoints, want.suggestBold));
    // The last row covered is the one just above the baseline, where UnderlineRow would begin its
    // search. The underline would otherwise add red to the count and make regular words look bold.
    const QRect glyphs(0, want.suggest.y(), strip.image.width(), fm.ascent());
    const int count = FindInk(strip.image, glyphs, IsRed).count;
    const QFont regular = PanelFont(want.suggestPoints, false);
    QFont bold = regular;
    // Made from the regular font, so the two references differ in weight alone.
    bold.setBold(true);
    const int regularCount =
        ReferenceRedCount(QStringLiteral("Quellor"), regular, strip.background);
    const int boldCount = ReferenceRedCount(QStringLiteral("Quellor"), bold, strip.background);
    // Nearest reference wins: 275 pixels against 200 regular and 280 bold looks bold, as 5 < 75. A
    // tie counts as regular. The result is compared with the table in both directions, so bold
    // words for Google fail just as regular ones for Baidu do.
    const bool looksBold = std::abs(count - boldCount) < std::abs(count - regularCount);
    QVERIFY2(looksBold == want.suggestBold,
             qPrintable(QStringLiteral("red glyph pixels %1 (regular %2, bold %3); image %4")
                            .arg(count)
                            .arg(regularCount)
                            .arg(boldCount)
                            .arg(qt::SaveForInspection(strip.image, QTest::currentDataTag()))));
}

void TestStripRenderer::emptyTermDrawsNoTerm() {
    for (const int engine : {int(EngineBaidu), int(EngineGoogle)}) {
        const Rendered strip = Render(engine, Text(), "Tamsel Ravik");
        const Ink dark = FindInk(strip.image, strip.image.rect(), IsDark);
        QVERIFY2(dark.count == 0, qPrintable(QStringLiteral("engine %1: dark pixels at %2")
                                                 .arg(engine)
                                                 .arg(Describe(dark.box))));
        // Guards the check above, which a strip with nothing drawn on it would pass as well.
        QVERIFY2(FindInk(strip.image, strip.image.rect(), IsRed).count > 0,
                 qPrintable(QStringLiteral("engine %1: the words are missing").arg(engine)));
    }
}

void TestStripRenderer::chineseWordsHaveRealGlyphs() {
    // Glyph boxes for missing characters would look alike; real glyphs differ in shape.
    const Rendered strip = Render(EngineBaidu, "", TextFromUnicode(u"百度 谷歌"));
    const EngineCase want = Expected(EngineBaidu);
    const QFontMetrics fm(PanelFont(want.suggestPoints, true));
    const int first = fm.horizontalAdvance(QStringLiteral("百度"));
    // The single space in the suggestion is written as two, so the second word starts two space
    // widths after the first.
    const int secondStart = want.suggest.x() + first + fm.horizontalAdvance(QStringLiteral("  "));
    const int second = fm.horizontalAdvance(QStringLiteral("谷歌"));
    const int top = want.suggest.y();
    // Above the underline: the glyphs only.
    const QRect a(want.suggest.x(), top, first, fm.ascent());
    const QRect b(secondStart, top, second, fm.ascent());
    const Ink inkA = FindInk(strip.image, a, IsRed);
    const Ink inkB = FindInk(strip.image, b, IsRed);
    const QString info = QStringLiteral("red pixels %1 and %2; image %3")
                             .arg(inkA.count)
                             .arg(inkB.count)
                             .arg(qt::SaveForInspection(strip.image, "chinese"));
    QVERIFY2(inkA.count > 40 && inkB.count > 40, qPrintable(info));
    // Both cut-outs are reduced to the smaller width and height of the two, so that a difference
    // in size cannot make the pictures unequal; it has to come from the pixels.
    QVERIFY2(strip.image.copy(a.intersected(QRect(a.topLeft(), b.size()))) !=
                 strip.image.copy(QRect(b.topLeft(), a.size()).intersected(b)),
             qPrintable(info));
    // Identical boxes would also hold the same amount of ink, so equal counts are taken as a
    // failure too.
    QVERIFY2(inkA.count != inkB.count, qPrintable(info));
}

// Each row names the one handler to call; the texts are new values for both fields of the view.
void TestStripRenderer::handlersRedrawWholeStrip_data() {
    QTest::addColumn<bool>("termHandler");
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<QByteArray>("suggestion");
    QTest::newRow("term changed: words drawn again too")
        << true << QByteArray("quellor") << QByteArray("Tamsel Ravik");
    QTest::newRow("suggestion changed: term drawn again too")
        << false << QByteArray("lorvane") << QByteArray("Ravik Tamsel Quellor");
    QTest::newRow("term emptied") << true << QByteArray() << QByteArray("Tamsel Ravik");
}

void TestStripRenderer::handlersRedrawWholeStrip() {
    QFETCH(bool, termHandler);
    QFETCH(QByteArray, term);
    QFETCH(QByteArray, suggestion);
    for (const int engine : {int(EngineBaidu), int(EngineGoogle)}) {
        qt::FakeStripView view;
        CurrentEngine = engine;
        // Gives the view a complete earlier strip, so the handler has old term and words to
        // replace, not an empty panel.
        RedrawStrip(view.panel, view.term, view.suggestion);
        // Something the new strip must not keep.
        view.panel.SetTextColor(0);
        view.panel.WriteAt(300, 40, "leftover leftover leftover");
        view.term = term;
        view.suggestion = suggestion;
        // Both texts have changed but one handler is called, so it must draw the other text again
        // as well to match the fresh strip.
        termHandler ? OnTermChanged(view) : OnSuggestionChanged(view);
        const Rendered fresh = Render(engine, term, suggestion);
        // Exact equality with a strip drawn on a new panel: a leftover pixel, a text drawn twice
        // with darker edges or a missing text would each show.
        QVERIFY2(view.panel.OffscreenImage() == fresh.image,
                 qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), fresh.image,
                                                QStringLiteral("handler-%1").arg(engine))));
    }
}

void TestStripRenderer::engineOutsideTableIsFatal_data() {
    QTest::addColumn<QString>("child");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("termPoints");
    QTest::newRow("engine 0: below one") << "engine-0" << 4 << qt::kBelowOneMessage << 14;
    // The child's name is "engine-" followed by the number, hence the double hyphen for -1.
    QTest::newRow("engine -1: below one") << "engine--1" << 4 << qt::kBelowOneMessage << 14;
    QTest::newRow("engine 3: above the bound") << "engine-3" << 1 << qt::kAboveBoundMessage << 14;
}

void TestStripRenderer::engineOutsideTableIsFatal() {
    QFETCH(QString, child);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, termPoints);
    const qt::ChildResult result = qt::RunSelfAsChild(child);
    const QByteArray& out = result.out;
    QVERIFY2(result.status == QProcess::NormalExit, out.constData());
    // Looked at before the exit code, so that a RedrawStrip that came back is reported as such and
    // not as a wrong code.
    QVERIFY2(!out.contains("RETURNED"), out.constData());
    QCOMPARE(result.exitCode, 255);
    QCOMPARE(qt::LoggedBoxText(out), qt::IndexErrorBoxText(code, message));
    // By the time of the box the panel was cleared, nothing was written after the clear, and
    // the second column's term style was set.
    QVERIFY2(out.contains("SCRIBBLED: yes"), out.constData());
    QVERIFY2(out.contains("PANEL-BACKGROUND-ONLY: yes"), out.constData());
    // The child reports the height in effect when the box opened; it is computed here from the
    // same screen setting. The line break in the searched text keeps a height from matching a
    // longer number that begins with the same digits.
    const int height = DrawSurface::FontHeightForPoints(termPoints, PrimaryScreenSettings().dpiY);
    QVERIFY2(out.contains(QStringLiteral("FONT-HEIGHT: %1\n").arg(height).toUtf8()),
             out.constData());
}

// Child runs for the fatal ends: RedrawStrip with an engine code outside the table.
static int RunChildCase(const QString& name) {
    // An unknown name ends with 2, which the parent cannot mistake for the fatal end's 255.
    if (!name.startsWith(QLatin1String("engine-")))
        return 2;
    // Static, so the lambdas below can use the panel without capturing it.
    static DrawSurface panel;
    InitGlobals();
    qt::FakeStripView view;
    OnWindowCreated(view);
    // The seven characters of "engine-" are cut off: "engine-3" gives 3 and "engine--1" gives -1.
    CurrentEngine = name.mid(7).toInt();

    // Draw something first, so that the clear has something to remove.
    panel.SetTextColor(204);
    panel.WriteAt(0, 0, "scribble scribble scribble");
    const auto backgroundOnly = [] {
        const QImage& image = panel.OffscreenImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != panel.EffectiveBackgroundRgb())
                    return false;
        return true;
    };
    // Shows that the probe sees ink before the redraw; without this, a later "background only"
    // would not prove that anything had been cleared.
    std::printf("SCRIBBLED: %s\n", backgroundOnly() ? "no" : "yes");

    // Report the panel as the box finds it, then let the box be logged and dismissed.
    auto* watch = new QTimer(qApp);
    // The box blocks inside the DispatchEvent call, so the report has to come from a timer that
    // fires in the box's own event loop. Ticks that find no message box just wait for the next
    // one.
    QObject::connect(watch, &QTimer::timeout, [watch, backgroundOnly] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return;
        // Stopped first, so that the report is printed once and later ticks do not run while the
        // box is being dismissed.
        watch->stop();
        std::printf("PANEL-BACKGROUND-ONLY: %s\nFONT-HEIGHT: %d\n", backgroundOnly() ? "yes" : "no",
                    panel.Font().lfHeight);
        // Flushed before the box is dismissed, since the program ends after that and the parent
        // needs these lines from the pipe.
        std::fflush(stdout);
        qt::DismissMessageBoxesAndLog();
    });
    watch->start(5);

    // As the window calls it: through the event dispatch, which ends the program with the box.
    DispatchEvent([] { RedrawStrip(panel, "lorvane", "Tamsel Ravik"); });
    // Reached only if the dispatch comes back; the parent treats this word in the output as a
    // failure.
    std::printf("RETURNED\n");
    return 0;
}

// One program serves both roles: RunChildCase handles the runs that engineOutsideTableIsFatal
// starts by name, the test class the ordinary one.
int main(int argc, char** argv) {
    return qt::StripTestMain<TestStripRenderer>(argc, argv, RunChildCase);
}

#include "test_strip_renderer.moc"
