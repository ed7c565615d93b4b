// The engine profiles: the layout table filled at window creation, the first strip, and the
// switches between Baidu and Google.
#include <QApplication>
#include <QTest>

#include "ChildProcess.h"
#include "StripTestSupport.h"
#include "app/Lifecycle.h"
#include "app/StripHandlers.h"
#include "app/WindowDefinition.h"
#include "app/WindowGlobals.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/StripRenderer.h"

using namespace quillfen;
namespace qt = quillfen::testing;

namespace {

// Kept apart from EngineCode so that a data row names the button pressed, not the code expected
// afterwards; each test maps one to the other itself.
enum class Click { Baidu, Google };

// Runs the real click handler, so both CurrentEngine and the view's panel may change. Any value
// other than Baidu goes to the Google handler.
void Press(Click click, StripView& view) {
    click == Click::Baidu ? OnBaiduClicked(view) : OnGoogleClicked(view);
}

// The strip as a freshly made panel shows it with an engine's picture, drawn independently of
// the handlers' own sequence.
QImage FreshStrip(int engine, const Text& term, const Text& suggestion) {
    // A new surface carries nothing over from earlier drawing, so traces a handler leaves behind
    // show up as differing pixels. Callers run OnWindowCreated first, which fills the layout
    // table.
    DrawSurface panel;
    panel.SetBackgroundPicture(EngineBackground(EngineRow(static_cast<EngineCode>(engine))));
    // RedrawStrip is given no engine, so the choice has to travel through the global. Putting the
    // old value back keeps the comparison from changing the state under test: textsSurviveSwitches
    // builds a Google strip here and then goes on switching.
    const int32_t saved = CurrentEngine;
    CurrentEngine = engine;
    RedrawStrip(panel, term, suggestion);
    CurrentEngine = saved;
    return panel.OffscreenImage();
}

// The engine's picture alone, with nothing written.
QImage PictureOnly(int engine) {
    // Leaves CurrentEngine alone, since no text is laid out. It is the counterpart that proves
    // FreshStrip really wrote something.
    DrawSurface panel;
    panel.SetBackgroundPicture(EngineBackground(EngineRow(static_cast<EngineCode>(engine))));
    return panel.OffscreenImage();
}

// Damages the picture with green text and leaves the text colour changed as well, so a redraw has
// to restore both the pixels and its own colour.
void Scribble(DrawSurface& panel) {
    panel.SetTextColor(0x00FF00);
    panel.WriteAt(10, 10, "scribble scribble scribble scribble");
}

} // namespace

// Lets Click be stored in a test data column and read back by QFETCH. The macro specialises a Qt
// template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Click)

class TestEngineProfiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before each data row, so no row
    // inherits the engine chosen by the one before.
    void init();
    void windowCreatedFillsLayoutTable_data();
    void windowCreatedFillsLayoutTable();
    void windowCreatedSelectsBaiduAndDrawsItsStrip();
    void backgroundsAreTheEnginePictures_data();
    void backgroundsAreTheEnginePictures();
    void handlerDrawsTheChosenEngine_data();
    void handlerDrawsTheChosenEngine();
    void switchingBackRestoresStrip_data();
    void switchingBackRestoresStrip();
    void clickingSelectedEngineAgainRedraws_data();
    void clickingSelectedEngineAgainRedraws();
    void textsSurviveSwitches();
    void enginesAreFoundByKeyOrWindowName_data();
    void enginesAreFoundByKeyOrWindowName();
};

void TestEngineProfiles::init() {
    InitGlobals();
    // Zero stands for no engine in the lookup rows below. A test that later finds EngineBaidu here
    // therefore knows that a handler put it there.
    CurrentEngine = 0;
}

void TestEngineProfiles::windowCreatedFillsLayoutTable_data() {
    QTest::addColumn<int>("element");
    QTest::addColumn<QRect>("positions"); // TermX, TermY, SuggestX, SuggestY as x, y, w, h
    // The QRect only carries four numbers and is no rectangle: here TermX is 24, TermY 58,
    // SuggestX 132 and SuggestY 102, so width and height are positions too.
    QTest::newRow("element 1: baidu") << 1 << QRect(24, 58, 132, 102);
    QTest::newRow("element 2: google") << 2 << QRect(170, 20, 284, 90);
}

void TestEngineProfiles::windowCreatedFillsLayoutTable() {
    QFETCH(int, element);
    QFETCH(QRect, positions);
    qt::FakeStripView view;
    OnWindowCreated(view);
    // The table must be read after OnWindowCreated, which fills it. Its elements are addressed
    // from 1, in the order Baidu, Google.
    const EngineLayout& layout = EngineLayouts->At(element);
    QCOMPARE(layout.TermX, positions.x());
    QCOMPARE(layout.TermY, positions.y());
    QCOMPARE(layout.SuggestX, positions.width());
    QCOMPARE(layout.SuggestY, positions.height());
}

void TestEngineProfiles::windowCreatedSelectsBaiduAndDrawsItsStrip() {
    qt::FakeStripView view;
    OnWindowCreated(view);
    // Exactly one call: the handler has to tick the Baidu button, and must not do so twice.
    QCOMPARE(view.baiduCheckedCalls, 1);
    // QCOMPARE wants both sides to have the same type, hence the conversion of the enumerator to
    // the type of CurrentEngine.
    QCOMPARE(CurrentEngine, int32_t(EngineBaidu));
    QCOMPARE(view.panel.BackgroundPicture(), EngineBackground(EngineRow(EngineBaidu)));
    const QImage want = FreshStrip(EngineBaidu, view.term, view.suggestion);
    // Guards the comparison that follows. Had RedrawStrip written nothing, both images would be
    // the bare picture and would match without proving anything.
    QVERIFY2(want != PictureOnly(EngineBaidu), "the strip shows no texts");
    QVERIFY2(view.panel.OffscreenImage() == want,
             qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), want, "window-created")));
}

void TestEngineProfiles::backgroundsAreTheEnginePictures_data() {
    QTest::addColumn<Click>("click");
    QTest::addColumn<QSize>("pictureSize");
    QTest::newRow("baidu: 659 x 127") << Click::Baidu << QSize(659, 127);
    // The two pictures differ by 8 pixels in width and 6 in height, so the decoded size alone
    // tells which one the panel holds.
    QTest::newRow("google: 651 x 121") << Click::Google << QSize(651, 121);
}

void TestEngineProfiles::backgroundsAreTheEnginePictures() {
    QFETCH(Click, click);
    QFETCH(QSize, pictureSize);
    const ByteString picture = click == Click::Baidu ? EngineBackground(EngineRow(EngineBaidu))
                                                     : EngineBackground(EngineRow(EngineGoogle));
    // FF D8 is the JPEG start marker. On failure the message shows the first four bytes in hex and
    // the length, which tells an empty picture from one of another format.
    QVERIFY2(picture.startsWith("\xFF\xD8"),
             qPrintable(QStringLiteral("picture starts %1 (%2 bytes)")
                            .arg(QString::fromLatin1(picture.left(4).toHex(' ')))
                            .arg(picture.size())));
    qt::FakeStripView view;
    OnWindowCreated(view);
    Press(click, view);
    // First the encoded bytes the panel was given, then the size of what it decoded from them: the
    // right bytes could still fail to decode.
    QCOMPARE(view.panel.BackgroundPicture(), picture);
    QCOMPARE(view.panel.DecodedPicture().size(), pictureSize);
}

void TestEngineProfiles::handlerDrawsTheChosenEngine_data() {
    QTest::addColumn<Click>("before");
    QTest::addColumn<Click>("click");
    // Window creation has already selected Baidu, so the first press in this row repeats that
    // choice. The other row needs its first press to make the later Baidu click a real change.
    QTest::newRow("google after baidu") << Click::Baidu << Click::Google;
    QTest::newRow("baidu after google") << Click::Google << Click::Baidu;
}

void TestEngineProfiles::handlerDrawsTheChosenEngine() {
    QFETCH(Click, before);
    QFETCH(Click, click);
    qt::FakeStripView view;
    OnWindowCreated(view);
    Press(before, view);
    Press(click, view);
    const int engine = click == Click::Baidu ? EngineBaidu : EngineGoogle;
    QCOMPARE(CurrentEngine, int32_t(engine));
    // The new layout and styles over the new picture: drawn after the engine changed.
    const QImage want = FreshStrip(engine, view.term, view.suggestion);
    const int otherEngine = engine == EngineBaidu ? EngineGoogle : EngineBaidu;
    // Without this check, a handler that redrew with the previous engine could pass unnoticed if
    // both strips happened to look alike.
    QVERIFY2(want != FreshStrip(otherEngine, view.term, view.suggestion),
             "the two engines' strips look the same");
    QVERIFY2(view.panel.OffscreenImage() == want,
             qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), want, "switch")));
}

void TestEngineProfiles::switchingBackRestoresStrip_data() {
    QTest::addColumn<Click>("first");
    QTest::addColumn<Click>("other");
    QTest::newRow("baidu, google, baidu") << Click::Baidu << Click::Google;
    QTest::newRow("google, baidu, google") << Click::Google << Click::Baidu;
}

void TestEngineProfiles::switchingBackRestoresStrip() {
    QFETCH(Click, first);
    QFETCH(Click, other);
    qt::FakeStripView view;
    OnWindowCreated(view);
    Press(first, view);
    // The reference is the handler's own earlier output, not FreshStrip: this test asks whether a
    // round trip is free of leftovers, whatever the strip looks like.
    const QImage original = view.panel.OffscreenImage();
    Press(other, view);
    // The middle strip must differ, or the final match would also hold for handlers that draw
    // nothing. A failure saves the image and reports where.
    QVERIFY2(view.panel.OffscreenImage() != original,
             qPrintable(QStringLiteral("the other engine's strip looks the same: %1")
                            .arg(qt::SaveForInspection(original, "unswitched"))));
    Press(first, view);
    QVERIFY2(
        view.panel.OffscreenImage() == original,
        qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), original, "switched-back")));
}

void TestEngineProfiles::clickingSelectedEngineAgainRedraws_data() {
    QTest::addColumn<Click>("click");
    QTest::newRow("baidu again") << Click::Baidu;
    QTest::newRow("google again") << Click::Google;
}

void TestEngineProfiles::clickingSelectedEngineAgainRedraws() {
    QFETCH(Click, click);
    qt::FakeStripView view;
    OnWindowCreated(view);
    Press(click, view);
    const QImage original = view.panel.OffscreenImage();
    const int32_t engine = CurrentEngine;
    Scribble(view.panel);
    // Confirms that the damage is visible; otherwise a second click that did nothing would pass
    // the last check.
    QVERIFY(view.panel.OffscreenImage() != original);
    Press(click, view);
    QCOMPARE(CurrentEngine, engine);
    QVERIFY2(view.panel.OffscreenImage() == original,
             qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), original, "again")));
}

void TestEngineProfiles::textsSurviveSwitches() {
    qt::FakeStripView view;
    OnWindowCreated(view);
    // Typing is imitated in two steps: the view's text changes first, then the handler is told,
    // since it reads the text from the view.
    view.term = "quellor";
    OnTermChanged(view);
    // The double space is deliberate test data: the strip is compared with one drawn from the same
    // string, so both spaces must survive.
    view.suggestion = "Ravik  Quellor";
    OnSuggestionChanged(view);
    const QImage typed = view.panel.OffscreenImage();
    QVERIFY2(typed == FreshStrip(EngineBaidu, "quellor", "Ravik  Quellor"),
             qPrintable(qt::PixelDifference(
                 typed, FreshStrip(EngineBaidu, "quellor", "Ravik  Quellor"), "typed")));

    // No text handler runs from here on, so the switches themselves must draw the current texts
    // again.
    OnGoogleClicked(view);
    const QImage google = FreshStrip(EngineGoogle, "quellor", "Ravik  Quellor");
    QVERIFY2(view.panel.OffscreenImage() == google,
             qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), google, "typed-google")));
    OnBaiduClicked(view);
    QVERIFY2(view.panel.OffscreenImage() == typed,
             qPrintable(qt::PixelDifference(view.panel.OffscreenImage(), typed, "typed-back")));
}

void TestEngineProfiles::enginesAreFoundByKeyOrWindowName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("engine"); // 0: none
    QTest::newRow("baidu") << "baidu" << int(EngineBaidu);
    QTest::newRow("GOOGLE, any case") << "GOOGLE" << int(EngineGoogle);
    QTest::newRow("百度, the window's name") << "百度" << int(EngineBaidu);
    QTest::newRow("谷歌") << "谷歌" << int(EngineGoogle);
    QTest::newRow("bing") << "bing" << 0;
    QTest::newRow("empty") << "" << 0;
    // The trailing space matters: names match without regard to case, but they are not trimmed.
    QTest::newRow("baidu with a space") << "baidu " << 0;
}

// The name a person knows from the window is the radio button's own text.
void TestEngineProfiles::enginesAreFoundByKeyOrWindowName() {
    QFETCH(QString, typed);
    QFETCH(int, engine);
    const EngineProfile* found = FindEngine(typed);
    // A null result becomes 0, so one column covers both found and not found. A wrong result ends
    // the test here, so the early return below is reached only by rows that expect none.
    QCOMPARE(found ? int(found->code) : 0, engine);
    if (!found)
        return;
    // Held in a local so that the search range and the iterator found in it belong to the same
    // list.
    const auto controls = MainWindowControls();
    const auto radio = std::find_if(controls.begin(), controls.end(), [&](const auto& control) {
        return control.name == found->radioControl;
    });
    // Must come before the iterator is dereferenced: a profile naming a control the window lacks
    // would otherwise read past the end.
    QVERIFY(radio != controls.end());
    QCOMPARE(radio->text, found->name);
}

int main(int argc, char** argv) {
    return qt::StripTestMain<TestEngineProfiles>(argc, argv);
}

#include "test_engine_profiles.moc"
