// The main window as built from its definition: settings, controls, look, start-up order.

#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QScreen>
#include <QTest>

#include "WindowFixture.h"
#include "app/DefaultGuiFont.h"
#include "app/DrawPanel.h"
#include "app/Lifecycle.h"
#include "app/WindowDefinition.h"
#include "assets/ProgramIcon.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Builds the main window afresh for every test and compares what Qt reports about it, in
// properties, focus, child order and painted pixels, with values written out here. A slot ending
// in _data fills a table, and its namesake runs once per row, fetching the columns by name. The
// fixture finds controls by object name, sends keys and clicks, and logs the window's event
// handlers in fixture.log.calls. That log starts with "created" from start-up, so expected call
// lists must begin with it. No window state passes from one test to the next.
const QString kPromotion = QStringLiteral("Tamsel的微博：\n\n求收听啊！！！\n\n只要你有想法，并且合"
                                          "情合理合法，那么我就给大家做点娱乐的东西。");

// Gives a failed colour check the value that was seen. Alpha is left out, so two colours that
// differ only in alpha print alike.
QString Describe(const QColor& colour) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

} // namespace

// Qt Test finds its test functions through the private slots, so a test that is not declared there
// does not run. Slots whose names end in _data are not run as tests of their own.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void createdEventComesFirstWhileHidden();
    void windowSettings();
    void backgroundIsButtonFace();
    void controls_data();
    void controls();
    void saveDialogHasNoWindow();
    void stackingFollowsDefinitionOrder();
    void engineRadioButtonsHaveRoom_data();
    void engineRadioButtonsHaveRoom();
    void linkLabelLiesOverPromotionText();
    void labelTextsFit_data();
    void labelTextsFit();
    void fontIsLargestThatFits();
    void editBoxesStartWithCaretAtStart_data();
    void editBoxesStartWithCaretAtStart();
    void editBoxesHaveNoLengthLimit();
    void editBoxesReportUserChanges_data();
    void editBoxesReportUserChanges();
    void editTextsReadAsGbText();
    void baiduCheckedFromCodeRaisesNoEvent();
    void selectionHiddenWithoutFocus_data();
    void selectionHiddenWithoutFocus();
    void programIcon();
};

void MainWindowTest::createdEventComesFirstWhileHidden() {
    WindowFixture fixture;
    // The created handler was the first and only one; it ran before the window showed.
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
    QVERIFY(!fixture.log.createdVisible);
    // Start-up must have released any event hold by the time the window is up.
    QVERIFY(!EventHold::IsHeld());
    QVERIFY(fixture.window()->isVisible());
    // Focus is not selection: 单选框1 has the focus here, yet baiduCheckedFromCodeRaisesNoEvent finds
    // it unchecked at the same stage.
    QCOMPARE(fixture.focusName(), QStringLiteral("单选框1"));
}

void MainWindowTest::windowSettings() {
    WindowFixture fixture;
    MainWindow* window = fixture.window();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillfen  BY：Tamsel"));
    // size() leaves out the frame, so it is 6 less in width and 30 less in height than the outer
    // size used for centring below.
    QCOMPARE(window->size(), QSize(674, 330));
    QCOMPARE(window->minimumSize(), QSize(674, 330)); // not resizable
    QCOMPARE(window->maximumSize(), QSize(674, 330));
    QVERIFY(!window->parentWidget());

    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
    // windowType() strips the hint flags tested above and leaves the kind of window, here an
    // ordinary one and not a dialog or tool window.
    QCOMPARE(window->windowType(), Qt::Window);

    // The 680 x 360 outer size centred on the whole screen, fractions dropped.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 x 1080 screen at (0, 0) this gives (620, 360); a width of 1365 gives 685 / 2 =
    // 342. The screen's own x and y are added because a primary screen need not start at the
    // origin.
    const QPoint expected(screen.x() + (screen.width() - 680) / 2,
                          screen.y() + (screen.height() - 360) / 2);
    // The frame's corner is compared, not the client area's, because the centring counts the frame
    // in.
    QCOMPARE(window->frameGeometry().topLeft(), expected);
}

// Pixel (3, 3) is free of controls: the one nearest that corner, 画板1, starts at (7, 8).
void MainWindowTest::backgroundIsButtonFace() {
    WindowFixture fixture;
    // The bare window; the labels' own areas are the look test's.
    const QColor seen = fixture.window()->grab().toImage().pixelColor(3, 3);
    QVERIFY2(seen == QColor(ButtonFaceRgb()), qPrintable(Describe(seen)));
}

// The row's tag is the control's object name, which controls() uses for the lookup. Geometry is
// relative to the container: 编辑框2 at (112, 61) in 分组框2 at (288, 144) lies at (400, 205) in the
// window.
void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tabStop");

    // Left empty on purpose: controls() takes an empty container as the window itself.
    const QString window; // the window's client area
    QTest::newRow("标签4") << "QLabel" << window << QRect(370, 254, 136, 14) << AuthorLinkAddress()
                           << false;
    QTest::newRow("按钮1") << "QPushButton" << window << QRect(71, 270, 100, 32)
                           << QStringLiteral("图片另存为") << true;
    QTest::newRow("编辑框2") << "QLineEdit" << QStringLiteral("分组框2") << QRect(112, 61, 180, 20)
                             << QStringLiteral("Tamsel Ravik") << true;
    QTest::newRow("标签2") << "QLabel" << QStringLiteral("分组框2") << QRect(20, 63, 96, 14)
                           << QStringLiteral("你要找的是不是:") << false;
    QTest::newRow("编辑框1") << "QLineEdit" << QStringLiteral("分组框2") << QRect(112, 22, 180, 20)
                             << QStringLiteral("lorvane") << true;
    QTest::newRow("标签1") << "QLabel" << QStringLiteral("分组框2") << QRect(20, 24, 44, 14)
                           << QStringLiteral("搜索词:") << false;
    QTest::newRow("分组框2") << "QGroupBox" << window << QRect(288, 144, 320, 98)
                             << QStringLiteral("文本") << false;
    QTest::newRow("单选框2") << "QRadioButton" << QStringLiteral("分组框1")
                             << QRect(114, 44, 48, 14) << QStringLiteral("谷歌") << true;
    QTest::newRow("单选框1") << "QRadioButton" << QStringLiteral("分组框1") << QRect(20, 44, 48, 14)
                             << QStringLiteral("百度") << true;
    QTest::newRow("分组框1") << "QGroupBox" << window << QRect(72, 144, 180, 98)
                             << QStringLiteral("搜索引擎") << false;
    // Qt reports the class name with its namespace, so the prefix is part of the expected value.
    QTest::newRow("画板1") << "quillfen::DrawPanel" << window << QRect(7, 8, 659, 127) << QString()
                           << false;
    QTest::newRow("标签3") << "QLabel" << window << QRect(296, 256, 376, 64) << kPromotion << false;
}

// The first row holds the engine table to the room in the box. The others try the places up to
// that room, including those that no engine uses yet.
void MainWindowTest::engineRadioButtonsHaveRoom_data() {
    QTest::addColumn<int>("engines");
    // The cast matters: the stored type must be the column's int, or Qt Test stops at this row.
    QTest::newRow("the engine table's") << static_cast<int>(Engines().size());
    for (int count = 1; count <= kEngineRadioRoom; ++count)
        QTest::addRow("%d engines", count) << count;
}

// A new engine's radio button finds a place in 分组框1, below its title and clear of the others'
// buttons, up to the room the box has; the engine table holds no more than that.
void MainWindowTest::engineRadioButtonsHaveRoom() {
    QFETCH(int, engines);
    QVERIFY2(engines <= kEngineRadioRoom,
             qPrintable(QStringLiteral("%1 engines, room for %2 radio buttons in 分组框1")
                            .arg(engines)
                            .arg(kEngineRadioRoom)));
    WindowFixture fixture;
    const QWidget* box = fixture.control(QStringLiteral("分组框1"));
    QVERIFY(box);
    // The contents rectangle excludes the group box's frame and title and is in the box's own
    // coordinates, as a child's geometry is.
    const QRect inside = box->contentsRect();
    QList<QRect> placed;
    for (int i = 0; i < engines; ++i) {
        const QRect radio = EngineRadioGeometry(i);
        QVERIFY2(inside.contains(radio),
                 qPrintable(QStringLiteral(
                                "button %1 at (%2, %3) is not inside 分组框1's %4 x %5 at (%6, %7)")
                                .arg(i + 1)
                                .arg(radio.x())
                                .arg(radio.y())
                                .arg(inside.width())
                                .arg(inside.height())
                                .arg(inside.x())
                                .arg(inside.y())));
        // Comparing with the earlier buttons covers every pair: the third is checked against the
        // first and second. Buttons may touch, since intersects() needs a shared pixel.
        for (const QRect& other : placed)
            QVERIFY2(!other.intersects(radio),
                     qPrintable(QStringLiteral("button %1 covers another").arg(i + 1)));
        placed.append(radio);
    }
}

void MainWindowTest::controls() {
    QFETCH(QString, className);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, tabStop);

    WindowFixture fixture;
    // Tags are byte strings, and the Chinese names in them are UTF-8.
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    QWidget* control = fixture.control(name);
    QVERIFY2(control, qPrintable(name + QStringLiteral(" missing")));
    // The exact class is required; a subclass with its own meta-object would fail here.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->objectName(), name);
    if (container.isEmpty())
        QCOMPARE(control->parentWidget(), fixture.window());
    else
        QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(), geometry);
    // isVisible() is true only if the ancestors are shown as well, so this covers the container
    // too.
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
    // Whether Tab reaches it is the keyboard test's; Qt itself drops TabFocus from unselected
    // radio buttons. A control that is no tab stop never takes the focus.
    QCOMPARE(control->focusPolicy() != Qt::NoFocus, tabStop);

    // Stays empty for a control of none of these kinds, which is what the row for 画板1 expects.
    // QAbstractButton takes in both the push button and the radio buttons.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        shown = group->title();
    QCOMPARE(shown, text);
    // Auto-exclusive siblings uncheck one another when the user picks one, so the two engines need
    // no button group for that.
    if (auto* radio = qobject_cast<QRadioButton*>(control))
        QVERIFY(radio->autoExclusive());
}

void MainWindowTest::saveDialogHasNoWindow() {
    WindowFixture fixture;
    // The name must not resolve to a widget: the save dialog is no control of the window and, as
    // the next check shows, no dialog is created in advance.
    QVERIFY(!fixture.control(QStringLiteral("通用对话框1")));
    QVERIFY(fixture.window()->findChildren<QDialog*>().isEmpty());
}

void MainWindowTest::stackingFollowsDefinitionOrder() {
    WindowFixture fixture;
    // Qt stacks siblings in the order of their parent's children, the last on top; the
    // definition puts the first control on top.
    const QHash<QString, QStringList> topToBottom{
        {QString(), {"标签4", "按钮1", "分组框2", "分组框1", "画板1", "标签3"}},
        {QStringLiteral("分组框2"), {"编辑框2", "标签2", "编辑框1", "标签1"}},
        {QStringLiteral("分组框1"), {"单选框2", "单选框1"}},
    };
    // The hash gives the containers in no fixed order, which does no harm because each is compared
    // on its own.
    for (auto it = topToBottom.begin(); it != topToBottom.end(); ++it) {
        QWidget* container = it.key().isEmpty() ? fixture.window() : fixture.control(it.key());
        QStringList stacked;
        // Prepending turns Qt's bottom-to-top order round: children 标签1, 编辑框1, 标签2, 编辑框2 become
        // 编辑框2, 标签2, 编辑框1, 标签1. Children not in the expected list are passed over, while a missing
        // control leaves the result short and fails the comparison.
        for (QObject* child : container->children())
            if (it.value().contains(child->objectName()))
                stacked.prepend(child->objectName());
        QCOMPARE(stacked, it.value());
    }
}

void MainWindowTest::linkLabelLiesOverPromotionText() {
    WindowFixture fixture;
    auto* link = fixture.control<QLabel>(QStringLiteral("标签4"));
    auto* promotion = fixture.control<QLabel>(QStringLiteral("标签3"));
    // From the definition's positions: 370 - 296 = 74 and 254 - 256 = -2.
    QCOMPARE(link->pos() - promotion->pos(), QPoint(74, -2));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 118, 236));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(promotion->cursor().shape(), Qt::ArrowCursor);
    // Where the two overlap, the link is the one under the pointer.
    const QPoint overlap = fixture.pointIn(QStringLiteral("标签3"), QPoint(80, 5));
    // In the window this point is (376, 261), inside the link's 370 to 505 by 254 to 267.
    // childAt() returns the topmost child there, so this also depends on the stacking order.
    QCOMPARE(fixture.window()->childAt(overlap), link);
    // 30 pixels down the point is (376, 286), below the link's last row, 267.
    const QPoint besides = fixture.pointIn(QStringLiteral("标签3"), QPoint(80, 30));
    QCOMPARE(fixture.window()->childAt(besides), promotion);

    // The address shows in the link colour on the line after "Tamsel的微博：".
    const QImage shot = fixture.window()->grab().toImage();
    const QRect linkArea = link->geometry();
    // Counts pixels near the link colour, red 0 and blue 236. Greys, black and white cannot match,
    // because their red equals their blue. Anti-aliased edges that are too pale are missed, so the
    // check below asks only for more than 20.
    int linkColoured = 0;
    for (int y = linkArea.top(); y <= linkArea.bottom(); ++y)
        for (int x = linkArea.left(); x <= linkArea.right(); ++x)
            if (QColor(shot.pixel(x, y)).blue() > 200 && QColor(shot.pixel(x, y)).red() < 120)
                ++linkColoured;
    // Without an address the label paints no text, so a match would have to come from something
    // else in that area.
    if (AuthorLinkAddress().isEmpty())
        QCOMPARE(linkColoured, 0);
    else
        QVERIFY2(linkColoured > 20, qPrintable(QStringLiteral("%1 blue pixels").arg(linkColoured)));
}

void MainWindowTest::labelTextsFit_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("搜索词 label") << QStringLiteral("标签1");
    QTest::newRow("did-you-mean label") << QStringLiteral("标签2");
    QTest::newRow("promotion text, five lines") << QStringLiteral("标签3");
    QTest::newRow("link address") << QStringLiteral("标签4");
}

void MainWindowTest::labelTextsFit() {
    QFETCH(QString, name);
    WindowFixture fixture;
    auto* label = fixture.control<QLabel>(name);
    const QFontMetrics metrics = label->fontMetrics();
    QRect needed;
    // A wrapped text is measured at the label's real width; the height of 1000 is just ample room,
    // so that the width alone decides where lines break. A label without wrapping needs the width
    // of its text on a single line.
    if (label->wordWrap())
        needed =
            metrics.boundingRect(QRect(0, 0, label->width(), 1000),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
    else
        needed = QRect(0, 0, metrics.horizontalAdvance(label->text()), metrics.height());
    QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
             qPrintable(QStringLiteral("%1 needs %2x%3 in a %4x%5 box at %6 px")
                            .arg(name)
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(label->width())
                            .arg(label->height())
                            .arg(label->font().pixelSize())));
    if (name == QStringLiteral("标签3")) {
        // Five lines: the longest one does not wrap, and the words stay clear of the link.
        QCOMPARE(label->text().count(QLatin1Char('\n')), 4);
        QVERIFY(needed.height() < 6 * metrics.height());
        // 74 is how far the link starts to the right of this label, so the words before the
        // address must end by then.
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("Tamsel的微博：")) <= 74);
    }
}

void MainWindowTest::fontIsLargestThatFits() {
    WindowFixture fixture;
    const QFont font = fixture.window()->font();
    const int pixels = font.pixelSize();
    // 12 pixels is the upper end of the range, and below 8 the test fails even if the texts fit.
    QVERIFY2(pixels >= 8 && pixels <= 12, qPrintable(QString::number(pixels)));
    QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // At the upper end there is no larger size to try.
    if (pixels == 12)
        return;
    // One pixel more and something would no longer fit.
    QFont larger = font;
    // A window font of 10 pixels, for example, is tested here at 11.
    larger.setPixelSize(pixels + 1);
    const QFontMetrics metrics(larger);
    bool allFit = ClearOfCoveringLabels(metrics, MainWindowControls());
    for (const ControlDefinition& control : MainWindowControls())
        if (control.kind == ControlKind::Label)
            allFit = allFit && LabelTextFits(metrics, control);
    // One failed condition is enough. If all held, the program could have used the larger size and
    // chose too small a font.
    QVERIFY(!allFit);
}

void MainWindowTest::editBoxesStartWithCaretAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("search term box") << QStringLiteral("编辑框1");
    QTest::newRow("suggestion box") << QStringLiteral("编辑框2");
}

void MainWindowTest::editBoxesStartWithCaretAtStart() {
    QFETCH(QString, name);
    WindowFixture fixture;
    auto* edit = fixture.control<QLineEdit>(name);
    // QLineEdit's setText() leaves the caret at the end, so a caret at 0 has to be set after the
    // text.
    QCOMPARE(edit->cursorPosition(), 0);
    QVERIFY(!edit->hasSelectedText());
    QVERIFY(!edit->isReadOnly());
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(edit->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::black));
}

void MainWindowTest::editBoxesHaveNoLengthLimit() {
    WindowFixture fixture;
    auto* edit = fixture.control<QLineEdit>(QStringLiteral("编辑框2"));
    const QString before = edit->text();
    // Moves the caret to the end without selecting, so that the insertion replaces nothing.
    edit->end(false);
    edit->insert(QString(40000, QLatin1Char('x'))); // past Qt's default limit of 32767
    // The expected length is 12 + 40000 = 40012; under Qt's default limit the text would be cut at
    // 32767.
    QCOMPARE(edit->text().size(), before.size() + 40000);
}

// The action column holds keywords that editBoxesReportUserChanges() turns into input. A keyword
// without a branch there sends no input at all.
void MainWindowTest::editBoxesReportUserChanges_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QStringList>("expectedCalls");

    const QStringList oneTerm{"created", "term"};
    const QStringList oneSuggestion{"created", "suggestion"};
    QTest::newRow("typing a character in 编辑框1") << "编辑框1"
                                                   << "type"
                                                   << "xlorvane" << oneTerm;
    QTest::newRow("two characters, two events")
        << "编辑框2"
        << "type2"
        << "xyTamsel Ravik" << QStringList{"created", "suggestion", "suggestion"};
    QTest::newRow("delete key") << "编辑框1"
                                << "delete"
                                << "orvane" << oneTerm;
    QTest::newRow("paste") << "编辑框2"
                           << "paste"
                           << "pastedTamsel Ravik" << oneSuggestion;
    // Undo counts as a change too: one event for the typed character and one for taking it back,
    // although the text ends as it began.
    QTest::newRow("undo after typing") << "编辑框1"
                                       << "undo"
                                       << "lorvane" << QStringList{"created", "term", "term"};
    QTest::newRow("moving the caret is no change") << "编辑框1"
                                                   << "arrows"
                                                   << "lorvane" << QStringList{"created"};
}

void MainWindowTest::editBoxesReportUserChanges() {
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, expectedText);
    QFETCH(QStringList, expectedCalls);

    WindowFixture fixture;
    auto* edit = fixture.control<QLineEdit>(name);
    edit->setFocus();
    // Focus can arrive only after events have been processed, and keys sent before that would miss
    // the box.
    QTRY_VERIFY(edit->hasFocus());
    // Clears any selection that came with the focus and puts the caret in front, so "x" gives
    // "xlorvane" instead of replacing the text.
    edit->setCursorPosition(0);
    if (action == QStringLiteral("type")) {
        fixture.type(QStringLiteral("x"));
    } else if (action == QStringLiteral("type2")) {
        fixture.type(QStringLiteral("xy"));
    } else if (action == QStringLiteral("delete")) {
        fixture.key(Qt::Key_Delete);
    } else if (action == QStringLiteral("paste")) {
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        fixture.key(Qt::Key_V, Qt::ControlModifier);
    } else if (action == QStringLiteral("undo")) {
        fixture.type(QStringLiteral("x"));
        fixture.key(Qt::Key_Z, Qt::ControlModifier);
    } else if (action == QStringLiteral("arrows")) {
        fixture.key(Qt::Key_End);
        fixture.key(Qt::Key_Home);
    }
    QCOMPARE(edit->text(), expectedText);
    // The whole log is compared, so a doubled event, or one from the other box, fails as well.
    QCOMPARE(fixture.log.calls, expectedCalls);
}

void MainWindowTest::editTextsReadAsGbText() {
    WindowFixture fixture;
    QCOMPARE(fixture.window()->TermText(), Text("lorvane"));
    QCOMPARE(fixture.window()->SuggestionText(), Text("Tamsel Ravik"));
    fixture.control<QLineEdit>(QStringLiteral("编辑框1"))->setText(QStringLiteral("百度"));
    fixture.control<QLineEdit>(QStringLiteral("编辑框2"))->setText(QStringLiteral("谷歌 x"));
    // The text comes back in GB bytes, two for each Chinese character: B0 D9 for 百 and B6 C8 for
    // 度. ASCII stays at one byte, as the " x" below shows.
    QCOMPARE(fixture.window()->TermText(), Text("\xB0\xD9\xB6\xC8"));
    QCOMPARE(fixture.window()->SuggestionText(), Text("\xB9\xC8\xB8\xE8 x"));
}

void MainWindowTest::baiduCheckedFromCodeRaisesNoEvent() {
    WindowFixture fixture;
    auto* baidu = fixture.control<QRadioButton>(QStringLiteral("单选框1"));
    auto* google = fixture.control<QRadioButton>(QStringLiteral("单选框2"));
    QVERIFY(!baidu->isChecked());
    QVERIFY(!google->isChecked());

    fixture.window()->SetBaiduButtonChecked();
    QVERIFY(baidu->isChecked());
    QVERIFY(!google->isChecked());

    // Only that one button: a selected 单选框2 stays selected.
    google->setChecked(true);
    // Qt's own setChecked() applies the exclusion, so 单选框1 gives way here. SetBaiduButtonChecked()
    // does not apply it, and afterwards both buttons are checked.
    QVERIFY(!baidu->isChecked());
    fixture.window()->SetBaiduButtonChecked();
    QVERIFY(baidu->isChecked());
    QVERIFY(google->isChecked());
    // Checking 单选框2 from code was not logged either.
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
}

void MainWindowTest::programIcon() {
    WindowFixture fixture;
    const QIcon icon = fixture.window()->windowIcon();
    QList<QSize> sizes = icon.availableSizes();
    // Sorted by width so that the comparison does not depend on the order in which the icon lists
    // its sizes.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    for (const int size : {16, 32}) {
        // Images in different pixel formats need converting before they can be compared, hence the
        // fixed format.
        const QImage shown =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(shown, ProgramIconPixels(size));
    }
}

// The caretAtStart column covers a selection made from right to left, whose caret must come back
// on its left side.
void MainWindowTest::selectionHiddenWithoutFocus_data() {
    QTest::addColumn<QString>("away");
    QTest::addColumn<bool>("caretAtStart");
    QTest::newRow("Tab to the other box and Shift+Tab back") << "tab" << false;
    QTest::newRow("selected leftwards, Tab away and back") << "tab" << true;
    QTest::newRow("a click on a radio button, then a click back") << "click" << false;
    QTest::newRow("another window active, then this one again") << "window" << false;
}

void MainWindowTest::selectionHiddenWithoutFocus() {
    QFETCH(QString, away);
    QFETCH(bool, caretAtStart);
    WindowFixture fixture;
    const QString name = QStringLiteral("编辑框2");
    auto* edit = fixture.control<QLineEdit>(name);
    const QColor highlight = edit->palette().color(QPalette::Active, QPalette::Highlight);
    // Counts only pixels of exactly the highlight colour. Letters and their smoothed edges over
    // the selection do not count, so the checks use a threshold of 50 and not an exact area.
    const auto highlighted = [edit, &highlight] {
        const QImage shot = edit->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y) == highlight;
        return count;
    };

    QVERIFY(fixture.tabTo(name));
    if (caretAtStart)
        edit->setSelection(6, -6); // "Tamsel", caret before it
    else
        edit->setSelection(0, 6);
    // Shows that the counting works on a visible selection; without this, the later count of 0
    // would prove nothing.
    QVERIFY(highlighted() > 50);

    // Declared outside the branch so that the second window lives on through the checks below;
    // destroyed earlier, it could hand the activation back too soon.
    QWidget other;
    if (away == QStringLiteral("tab")) {
        fixture.key(Qt::Key_Tab);
    } else if (away == QStringLiteral("click")) {
        fixture.click(QStringLiteral("单选框2"));
    } else {
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QVERIFY(!edit->hasFocus());
    QCOMPARE(highlighted(), 0);
    // The selection is really gone from the box, not just unpainted, so it has to be put back when
    // the focus returns.
    QVERIFY(!edit->hasSelectedText());

    if (away == QStringLiteral("tab")) {
        fixture.key(Qt::Key_Tab, Qt::ShiftModifier);
    } else if (away == QStringLiteral("click")) {
        // Back by the keyboard: a click into the box would place the caret instead.
        QVERIFY(fixture.tabTo(name));
    } else {
        fixture.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window()));
    }
    QVERIFY(edit->hasFocus());
    // A plain QLineEdit selects its whole text when Tab brings the focus, which would give "Tamsel
    // Ravik" here.
    QCOMPARE(edit->selectedText(), QStringLiteral("Tamsel"));
    // The caret's side matters because Shift with an arrow key extends the selection from there.
    QCOMPARE(edit->cursorPosition(), caretAtStart ? 0 : 6);
    QVERIFY(highlighted() > 50);
    QCOMPARE(edit->text(), QStringLiteral("Tamsel Ravik"));
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
