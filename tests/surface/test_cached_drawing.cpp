// The surface's shortcuts (made fonts kept, widths remembered, recorded drawings copied back,
// texts right of the panel measured only when asked) against plain drawing, where every text is
// drawn with QPainter as it comes: the same operations must give the same picture, byte for
// byte, and the same WritePosition, whether or not someone reads it in between.
#include <QtTest>
#include <functional>

#include "SurfaceTestSupport.h"
#include "app/Lifecycle.h"
#include "strip/EngineTable.h"
#include "strip/DrawSurface.h"
#include "strip/EngineProfiles.h"
#include "strip/StripRenderer.h"
#include "strip/TextArray.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

using Step = std::function<void(DrawSurface&)>;
using Script = QList<Step>;

// Goes through QString, so a word such as 百度 reaches the surface as TextFromUnicode encodes it and
// not as raw UTF-8 bytes.
Text T(const char* utf8) {
    return TextFromUnicode(QString::fromUtf8(utf8));
}

// Creates the globals only if they are not there yet, then writes the layout of every engine row
// into the shared table, replacing what the entry held.
void FillLayouts() {
    if (!EngineLayouts)
        InitGlobals();
    for (const EngineProfile& row : Engines())
        EngineLayouts->At(row.code) = row.layout;
}

// What the engine's radio button does: its background, then the strip.
Step SelectEngine(int32_t engine) {
    // The engine is captured by value because a step runs long after the call that built it, and
    // once for each run of the script.
    return [engine](DrawSurface& s) {
        s.Clear();
        s.SetBackgroundPicture(EngineBackground(EngineRow(static_cast<EngineCode>(engine))));
        // This is a global that outlives the surface. Each script therefore sets it in its first
        // step, or a run would begin with the engine the previous one left.
        CurrentEngine = engine;
    };
}

// The texts are converted once, when the script is built, so every run and every repetition of the
// step passes the same bytes.
Step Redraw(const char* term, const char* words) {
    const Text t = T(term);
    const Text w = T(words);
    return [t, w](DrawSurface& s) { RedrawStrip(s, t, w); };
}

// For texts that are already bytes, such as the output of ManyWords or a QByteArray made on the
// spot.
Step RedrawBytes(const Text& term, const Text& words) {
    return [term, words](DrawSurface& s) { RedrawStrip(s, term, words); };
}

// Draws where the earlier steps left the position, so a wrong width in any of them shifts this
// text too.
Step Write(const char* text) {
    const Text t = T(text);
    return [t](DrawSurface& s) { s.Write(t); };
}

// An empty coordinate keeps the current one, which may still depend on texts not yet measured.
Step WriteAt(OptInt x, OptInt y, const char* text) {
    const Text t = T(text);
    return [x, y, t](DrawSurface& s) { s.WriteAt(x, y, t); };
}

// Moves without drawing; an empty coordinate stays as it is, as in WriteAt.
Step Position(OptInt x, OptInt y) {
    return [x, y](DrawSurface& s) { s.SetWritePosition(x, y); };
}

// n words of Latin and Chinese letters joined by single spaces.
Text ManyWords(int n) {
    // The words repeat in this order, and every one is followed by a space, the last included: n =
    // 3 gives "lorvane 百度 Tamsel ". When n is a multiple of 5 the last word is Ravik, which
    // splitWordsOutliveTheirText relies on.
    const char* words[] = {"lorvane", "百度", "Tamsel", "谷歌一下", "Ravik"};
    QString text;
    for (int i = 0; i < n; ++i)
        text += QString::fromUtf8(words[i % 5]) + QLatin1Char(' ');
    return TextFromUnicode(text);
}

// What one run leaves to compare. Entry i of the two lists belongs to step i + 1; both stay empty
// when the run does not read every step, while image and end are always filled.
struct Outcome {
    QImage image;
    QList<QImage> images;    // after every step, for the surface that reads them
    QList<QPoint> positions; // the same
    QPoint end;
};

// Runs the script on a fresh surface. The reading surface asks for the picture and
// WritePosition after every step, which makes it measure what the others may leave for later.
Outcome Run(const Script& script, bool plain, bool readEveryStep) {
    // A new surface for each run keeps fonts, widths or drawings remembered by one run from
    // helping or hiding a fault in the next.
    DrawSurface surface;
    surface.SetPlainDrawing(plain);
    Outcome outcome;
    for (const Step& step : script) {
        step(surface);
        if (readEveryStep) {
            // The copy owns its pixels, so later steps cannot change a picture already stored.
            outcome.images.append(surface.OffscreenImage().copy());
            outcome.positions.append(surface.WritePosition());
        }
    }
    // In a run that did not read after each step, this is the first request for the position, so
    // widths put off until now have to be settled here.
    outcome.end = surface.WritePosition();
    outcome.image = surface.OffscreenImage();
    return outcome;
}

QString PointText(QPoint p) {
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

} // namespace

// Lets a Script travel in a QVariant, which the addColumn and QFETCH calls need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Script)

class CachedDrawingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test finds this by its _data suffix, calls it first, and then runs sameAsPlainDrawing
    // once for every row it added.
    void sameAsPlainDrawing_data();
    void sameAsPlainDrawing();
    void splitWordsOutliveTheirText();
};

// Runs once before the other tests; a failure here makes Qt Test skip them. Layouts must be filled
// before the first strip is drawn.
void CachedDrawingTest::initTestCase() {
    FillLayouts();
    // Without this check an empty background would be missing from all runs alike, and the
    // comparisons would still pass.
    QVERIFY2(!EngineBackground(EngineRow(EngineBaidu)).isEmpty() && !EngineBackground(EngineRow(EngineGoogle)).isEmpty(),
             "the engine backgrounds are embedded");
}

// Each row is a script of steps that sameAsPlainDrawing runs three times, so a step must depend
// only on the surface, its captured values and CurrentEngine. To cover a new shortcut, add a row
// whose steps would show a stale result.
void CachedDrawingTest::sameAsPlainDrawing_data() {
    QTest::addColumn<Script>("script");

    QTest::newRow("Baidu strip, initial texts")
        << Script{SelectEngine(EngineBaidu), Redraw("lorvane", "Tamsel Ravik")};
    QTest::newRow("Google strip, initial texts")
        << Script{SelectEngine(EngineGoogle), Redraw("lorvane", "Tamsel Ravik")};
    QTest::newRow("repeated redraws of the same texts")
        << Script{SelectEngine(EngineBaidu), Redraw("lorvane", "Tamsel Ravik"),
                  Redraw("lorvane", "Tamsel Ravik"), Redraw("lorvane", "Tamsel Ravik")};
    // The fourth redraw returns to the first texts after others were drawn, and the last two pass
    // an empty term and empty words.
    QTest::newRow("texts change between redraws, then change back")
        << Script{SelectEngine(EngineBaidu),
                  Redraw("lorvane", "Tamsel Ravik"),
                  Redraw("lorvane", "Tamsl Ravik"),
                  Redraw("lorvan", "Tamsel Ravik"),
                  Redraw("lorvane", "Tamsel Ravik"),
                  Redraw("", "Ravik Tamsel"),
                  Redraw("lorvane", "")};
    // The same texts are drawn under two engines in turn, so anything remembered for a text must
    // not be reused under the wrong font or background.
    QTest::newRow("engine switches between redraws")
        << Script{SelectEngine(EngineBaidu),  Redraw("lorvane", "Tamsel Ravik"),
                  SelectEngine(EngineGoogle), Redraw("lorvane", "Tamsel Ravik"),
                  SelectEngine(EngineBaidu),  Redraw("lorvane", "Tamsel Ravik")};
    QTest::newRow("Chinese term and words")
        << Script{SelectEngine(EngineGoogle), Redraw("百度一下", "谷歌 百度 一下你就知道"),
                  Redraw("百度一下", "谷歌 百度 一下你就知道")};
    QTest::newRow("emoji and characters outside GBK")
        << Script{SelectEngine(EngineBaidu), Redraw("lor😀vane", "𠀀𠀁 😀 Ta😀msel"),
                  Redraw("lor😀vane", "𠀀𠀁 😀 Ta😀msel")};
    // Neighbouring and outer spaces leave nothing between two separators when the words are split
    // at single spaces.
    QTest::newRow("spaces doubled, leading and trailing")
        << Script{SelectEngine(EngineBaidu), Redraw("lorvane", " Tamsel  Ravik "),
                  Redraw("lorvane", "  Tamsel   Ravik  ")};
    QTest::newRow("hundreds of words past the right edge, Baidu (bold)")
        << Script{SelectEngine(EngineBaidu), RedrawBytes(ManyWords(3), ManyWords(400)),
                  RedrawBytes(ManyWords(3), ManyWords(400))};
    QTest::newRow("hundreds of words past the right edge, Google")
        << Script{SelectEngine(EngineGoogle), RedrawBytes(ManyWords(2), ManyWords(400))};
    // The 300 letters form one word that begins in view and ends far outside, so it is neither
    // fully visible nor wholly off the panel; the 40 letters after it start out of sight.
    QTest::newRow("one long word across the right edge")
        << Script{SelectEngine(EngineBaidu),
                  RedrawBytes("lorvane", QByteArray(300, 'W') + " " + QByteArray(40, 'i'))};
    QTest::newRow("a term that runs past the edge")
        << Script{SelectEngine(EngineGoogle), RedrawBytes(ManyWords(60), "Tamsel")};

    // Recorded drawings must not be copied back onto pixels they were not drawn on.
    QTest::newRow("same text again on its own ink")
        << Script{SelectEngine(EngineBaidu), WriteAt(40, 40, "Tamsel"), WriteAt(40, 40, "Tamsel"),
                  WriteAt(40, 40, "Tamsel")};
    // Clearing before each write restores the pixels beneath, so only the text colour or text
    // background tells one drawing from the next.
    QTest::newRow("same text at the same place in another colour")
        << Script{SelectEngine(EngineBaidu),
                  WriteAt(40, 40, "Tamsel"),
                  [](DrawSurface& s) {
                      s.Clear();
                      s.SetTextColor(0x00FF0000);
                  },
                  WriteAt(40, 40, "Tamsel"),
                  [](DrawSurface& s) {
                      s.Clear();
                      s.SetTextBackgroundColor(0x0000FF00);
                  },
                  WriteAt(40, 40, "Tamsel")};
    // Ravik starts 4 pixels right of and 3 below the place of Tamsel, so the two overlap and the
    // pixels under the second Tamsel are no longer those of the first.
    QTest::newRow("text redrawn where another text left ink") << Script{
        SelectEngine(EngineBaidu),         WriteAt(40, 40, "Tamsel"),
        [](DrawSurface& s) { s.Clear(); }, WriteAt(44, 43, "Ravik"),
        WriteAt(40, 40, "Tamsel"),         [](DrawSurface& s) { s.Clear(30, 30, 30, 20); },
        WriteAt(40, 40, "Tamsel")};
    // The same text is first drawn twice in one place in two colours, then the panel is only
    // partly cleared, so the strip meets leftover ink in some places and clean background in
    // others.
    QTest::newRow("strip drawn over a dirty panel, with colours and sizes changing")
        << Script{SelectEngine(EngineBaidu),
                  [](DrawSurface& s) {
                      s.SetTextColor(0x00FF8800);
                      s.SetFontSize(20);
                      s.WriteAt(120, 95, T("百度 Tamsel"));
                      s.SetTextColor(0x00000000);
                      s.WriteAt(120, 95, T("百度 Tamsel"));
                  },
                  [](DrawSurface& s) { s.Clear(100, 90, 200, 30); },
                  Redraw("lorvane", "Tamsel Ravik"),
                  [](DrawSurface& s) { s.Clear(140, 100, 20, 10); },
                  WriteAt(132, 102, "Tamsel"),
                  Redraw("lorvane", "Tamsel Ravik")};
    // With an opaque text background even the two blanks between abc and def have pixels to paint,
    // so they cannot be skipped as invisible.
    QTest::newRow("opaque text background")
        << Script{SelectEngine(EngineBaidu),
                  [](DrawSurface& s) { s.SetTextBackgroundColor(0x0000FFFF); },
                  Redraw("lorvane", "Tamsel  Ravik"),
                  Redraw("lorvane", "Tamsel  Ravik"),
                  Position(600, 10),
                  Write("abc"),
                  Write("  "),
                  Write("def")};
    // Italic letters such as f and j can put ink outside their advance width, so a recorded area
    // cut to the measured width would lose pixels.
    QTest::newRow("italic, strike-out and a face without the glyphs")
        << Script{SelectEngine(EngineGoogle),
                  [](DrawSurface& s) {
                      s.SetFontItalic(1);
                      s.SetFontStrikeOut(1);
                  },
                  WriteAt(10, 10, "fjord Tamsel"),
                  Position(630, 50),
                  Write("fjord"),
                  Write("百度"),
                  [](DrawSurface& s) { s.SetFontFaceName(T("宋体")); },
                  Write("百度"),
                  WriteAt(20, 80, "fjord 百度")};
    // The angle returns to 0 without a new position, so lorvane starts wherever the rotated texts
    // left off.
    QTest::newRow("rotated text, then level again")
        << Script{SelectEngine(EngineBaidu),
                  [](DrawSurface& s) { s.SetFontAngle(900); },
                  WriteAt(100, 110, "Tamsel"),
                  Position(650, 126),
                  Write("Ravik"),
                  Write("百度"),
                  [](DrawSurface& s) { s.SetFontAngle(0); },
                  Write("lorvane"),
                  WriteAt(10, 10, "lorvane")};

    // Texts right of the panel move the position without being measured at once.
    QTest::newRow("line breaks in words past the edge, then back into view")
        << Script{SelectEngine(EngineGoogle),
                  Redraw("lorvane", "Tamsel Ravik\r\nTamsel\nRa\n\nvik\rlorvane\r\n"),
                  Position(700, 5),
                  Write("abc\r\ndef"),
                  Write("gh\r\n"),
                  Write("\n\r"),
                  Position(10, {}),
                  Write("visible"),
                  Write("\r\nbelow")};
    // Position({}, 60) replaces y while x still depends on the unmeasured texts before it;
    // Position(300, {}) does the reverse and brings 百度 into view. Each WriteAt likewise fixes one
    // coordinate and takes the other from pending texts.
    QTest::newRow("position set in one coordinate while texts are pending")
        << Script{SelectEngine(EngineBaidu),
                  Position(640, 20),
                  Write("Tamsel"),
                  Write("  "),
                  Write("a\nb"),
                  Position({}, 60),
                  Write("Ravik"),
                  Position(300, {}),
                  Write("百度"),
                  Position(660, {}),
                  Write("x"),
                  Position({}, 100),
                  Write("y"),
                  WriteAt({}, 10, "at pending x"),
                  WriteAt(5, {}, "at pending y"),
                  Position(5, {}),
                  Write("z")};
    QTest::newRow("font changes while texts are pending")
        << Script{SelectEngine(EngineBaidu),
                  Position(680, 30),
                  [](DrawSurface& s) {
                      // Queues 36 texts, each under its own font, so each must later be measured
                      // with the font in force when it was written. Size 6 is underlined, size 7
                      // bold, size 9 both.
                      for (int size = 4; size < 40; ++size) {
                          s.SetFontSize(size);
                          s.SetFontBold(size % 2);
                          s.SetFontUnderline(size % 3 == 0);
                          s.Write(T("Tamsel 百度\n"));
                      }
                  },
                  Position(600, {}),
                  Write("Ravik"),
                  [](DrawSurface& s) {
                      // Here only the size changes. Bold and underline stay as size 39 left them,
                      // both on, and without line breaks all 36 widths add up on one line.
                      for (int size = 4; size < 40; ++size) {
                          s.SetFontSize(size);
                          s.Write(T("Tamsel"));
                      }
                  },
                  Position(0, {}),
                  Write("lorvane")};
    // The two writes differ only in underline and place, so a kept font must not be reused when
    // underline alone has changed.
    QTest::newRow("the default size (height 0), underline on and off")
        << Script{SelectEngine(EngineBaidu),
                  [](DrawSurface& s) {
                      s.SetFontSize(0);
                      s.SetFontUnderline(1);
                      s.WriteAt(10, 10, T("Tamsel"));
                      s.SetFontUnderline(0);
                      s.WriteAt(10, 40, T("Tamsel"));
                  },
                  Redraw("lorvane", "Tamsel Ravik")};
    // At width 400 the text from x 380 crosses the edge; after widening to 659 that area is in
    // view again. What was remembered about the right edge must follow the panel's size.
    QTest::newRow("a size change of the panel between redraws")
        << Script{SelectEngine(EngineBaidu),
                  Redraw("lorvane", "Tamsel Ravik"),
                  [](DrawSurface& s) { s.Resize(QSize(400, 127)); },
                  Redraw("lorvane", "Tamsel Ravik"),
                  Position(380, 10),
                  Write("Tamsel Ravik"),
                  [](DrawSurface& s) { s.Resize(QSize(659, 127)); },
                  Redraw("lorvane", "Tamsel Ravik")};
    // Sets the engine directly and not through SelectEngine, so no background picture is loaded
    // and the background colour is what lies behind the texts.
    QTest::newRow("the background colour changes between redraws")
        << Script{[](DrawSurface&) { CurrentEngine = EngineBaidu; },
                  Redraw("lorvane", "Tamsel Ravik"),
                  [](DrawSurface& s) { s.SetBackgroundColor(0x00336699); },
                  Redraw("lorvane", "Tamsel Ravik"),
                  [](DrawSurface& s) { s.SetBackgroundColor(CLR_DEFAULT); },
                  Redraw("lorvane", "Tamsel Ravik")};
}

// The plain run is the reference and reads after every step, so it has a picture and a position to
// set against each step of the reading run. The cached run reads only at the end, which leaves its
// postponed work undisturbed.
void CachedDrawingTest::sameAsPlainDrawing() {
    QFETCH(Script, script);
    const Outcome plain = Run(script, true, true);
    const Outcome cached = Run(script, false, false);
    const Outcome reading = Run(script, false, true);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The suffix on the label also goes into the names of the saved files, so the cached and
    // reading runs do not overwrite each other's pictures.
    QString difference = FirstDifference(cached.image, plain.image, tag + " cached");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    difference = FirstDifference(reading.image, plain.image, tag + " read every step");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QVERIFY2(cached.end == plain.end,
             qPrintable(QStringLiteral("WritePosition %1, plainly drawn %2")
                            .arg(PointText(cached.end), PointText(plain.end))));
    // The final pictures already match here; this finds a step that went wrong and was painted
    // over later. Steps are numbered from 1 in the messages.
    for (qsizetype i = 0; i < plain.positions.size(); ++i) {
        difference = FirstDifference(reading.images[i], plain.images[i],
                                     tag + QStringLiteral(" step %1").arg(i + 1));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY2(
            reading.positions[i] == plain.positions[i],
            qPrintable(QStringLiteral("after step %1: WritePosition %2, plainly drawn %3")
                           .arg(i + 1)
                           .arg(PointText(reading.positions[i]), PointText(plain.positions[i]))));
    }
}

// The words of a split share one copy of the text's bytes; they must stay what they were when
// the text they came from changes or goes, even when that text only borrowed its bytes, and
// the pending texts of the surface must not keep pointing into them.
void CachedDrawingTest::splitWordsOutliveTheirText() {
    // Large enough for its own memory mapping, so that reading it after it is freed crashes.
    QByteArray storage = ManyWords(20000);
    // The constructor with pointer and length copies the bytes. A plain assignment would share
    // them, and the later fill would then move storage to new memory and leave the borrowed bytes
    // unchanged.
    const QByteArray original(storage.constData(), storage.size());
    DrawSurface plainSurface;
    plainSurface.SetPlainDrawing(true);
    DrawSurface surface;
    for (DrawSurface* s : {&plainSurface, &surface}) {
        CurrentEngine = EngineBaidu;
        // fromRawData makes no copy, so this text reads storage directly and itself ends with each
        // pass of the loop.
        const Text borrowed = QByteArray::fromRawData(storage.constData(), storage.size());
        RedrawStrip(*s, "lorvane", borrowed);
    }
    // The surfaces measure their pending words only now, after the word arrays are gone and
    // the bytes the text borrowed have changed in place.
    storage.fill('W');
    QVERIFY(storage.constData() != original.constData());
    // A pending word that still pointed into storage would now be measured as a run of W, and the
    // two positions would part.
    QCOMPARE(surface.WritePosition(), plainSurface.WritePosition());

    // The array itself keeps its own bytes, not the ones its text borrowed.
    storage = original;
    // The assignment shares the bytes of original. Detaching now lets the fill below write in
    // place, under the text being split, and keeps original intact.
    storage.detach();
    const TextArray words =
        SplitText(QByteArray::fromRawData(storage.constData(), storage.size()), " ");
    storage.fill('W');
    // At counts from 1. The text ends in a space, yet the last element must be Ravik, so the split
    // may not add an empty word after it.
    QCOMPARE(words.At(1), T("lorvane"));
    QCOMPARE(words.At(words.Count()), T("Ravik"));
    const QString difference =
        FirstDifference(surface.OffscreenImage(), plainSurface.OffscreenImage(), "split words");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Supplies main with the application object that fonts need. The moc output is included after it
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CachedDrawingTest)
#include "test_cached_drawing.moc"
