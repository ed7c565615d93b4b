// Keyboard and focus on the main window: Tab order, arrow keys between the radio buttons, Esc,
// Enter, Space, and the focus across deactivation. Keys go in through the platform window.

#include <QTest>

#include "WindowFixture.h"
#include "app/Lifecycle.h"
#include "app/WindowGlobals.h"
#include "strip/EngineTable.h"

using namespace quillfen;
using namespace quillfen::testing;

// Drives the main window by keys and clicks and compares three things: the name of the focused
// control, the checked radio button and the handlers that ran. Most tests build a WindowFixture
// whose handlers only write to fixture.log, which holds "created" once the window is up; one test
// uses the program's own handlers, which change CurrentEngine. In the rows 单选框1 and 单选框2 are the
// radio buttons 百度 and 谷歌, 编辑框1 and 编辑框2 the term and suggestion boxes, and 按钮1 the save button.
// Tests that expect a log without "created" must clear it after their set-up.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void tabCyclesThroughTabStops_data();
    void tabCyclesThroughTabStops();
    void arrowsSwitchRadioButtons_data();
    void arrowsSwitchRadioButtons();
    void arrowsSwitchEngineWithProgramHandlers();
    void escClosesFromEveryControl_data();
    void escClosesFromEveryControl();
    void enterClicksNothing_data();
    void enterClicksNothing();
    void spaceAndClicksRaiseClickedAgain_data();
    void spaceAndClicksRaiseClickedAgain();
    void focusComesBackAfterReactivation_data();
    void focusComesBackAfterReactivation();
};

void KeyboardTest::tabCyclesThroughTabStops_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("visited");

    // Both walks start on 单选框1 and press six times over five stops, so the last press repeats the
    // first stop and proves the cycle closes. Going forward the wrap is the fifth press, going
    // backward it is the first.
    const QStringList forward{"单选框2", "编辑框1", "编辑框2", "按钮1", "单选框1", "单选框2"};
    const QStringList backward{"按钮1", "编辑框2", "编辑框1", "单选框2", "单选框1", "按钮1"};
    QTest::newRow("Tab goes forward and wraps to the first")
        << int(Qt::Key_Tab) << int(Qt::NoModifier) << forward;
    QTest::newRow("Shift+Tab (Backtab) goes backward and wraps to the last")
        << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << backward;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held, and both must go the same
    // way.
    QTest::newRow("Shift with Tab goes backward")
        << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << backward;
}

void KeyboardTest::tabCyclesThroughTabStops() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, visited);

    WindowFixture fixture;
    // Selecting from code must not count as a click: the log is still expected to hold only
    // "created" at the end.
    fixture.window()->SetBaiduButtonChecked();
    QCOMPARE(fixture.focusName(), QStringLiteral("单选框1"));
    QStringList seen;
    // The whole route is collected before comparing, so a failure shows every stop and not just
    // the first wrong one.
    for (qsizetype i = 0; i < visited.size(); ++i) {
        fixture.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        seen << fixture.focusName();
    }
    QCOMPARE(seen, visited);
    // Only the focus moved: no click, the selection as it was.
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
    QVERIFY(fixture.control<QRadioButton>(QStringLiteral("单选框1"))->isChecked());
    QVERIFY(!fixture.control<QRadioButton>(QStringLiteral("单选框2"))->isChecked());
}

// An empty handler marks a row in which the arrow must not reach the radio buttons. The plain
// string literals become QString through QTest's own overload, but the other values must have
// exactly the column's type, hence the int casts.
void KeyboardTest::arrowsSwitchRadioButtons_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("checkedAfter");
    QTest::addColumn<QString>("handler");

    const int none = Qt::NoModifier;
    QTest::newRow("Right on 百度 selects 谷歌")
        << "单选框1" << int(Qt::Key_Right) << none << "单选框2"
        << "单选框2"
        << "google";
    QTest::newRow("Down on 百度 selects 谷歌")
        << "单选框1" << int(Qt::Key_Down) << none << "单选框2"
        << "单选框2"
        << "google";
    QTest::newRow("Left on 百度 wraps round to 谷歌")
        << "单选框1" << int(Qt::Key_Left) << none << "单选框2"
        << "单选框2"
        << "google";
    QTest::newRow("Up on 百度 wraps round to 谷歌")
        << "单选框1" << int(Qt::Key_Up) << none << "单选框2"
        << "单选框2"
        << "google";
    QTest::newRow("Right on 谷歌 wraps round to 百度")
        << "单选框2" << int(Qt::Key_Right) << none << "单选框1"
        << "单选框1"
        << "baidu";
    QTest::newRow("Left on 谷歌 selects 百度")
        << "单选框2" << int(Qt::Key_Left) << none << "单选框1"
        << "单选框1"
        << "baidu";
    // Keypad arrows carry an extra modifier, so a handler that insists on no modifiers at all
    // would miss them.
    QTest::newRow("keypad arrow counts as an arrow")
        << "单选框1" << int(Qt::Key_Right) << int(Qt::KeypadModifier) << "单选框2"
        << "单选框2"
        << "google";
    QTest::newRow("Right in an edit box stays with the edit box")
        << "编辑框1" << int(Qt::Key_Right) << none << "编辑框1"
        << "单选框1"
        << "";
}

void KeyboardTest::arrowsSwitchRadioButtons() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusAfter);
    QFETCH(QString, checkedAfter);
    QFETCH(QString, handler);

    WindowFixture fixture;
    auto* baidu = fixture.control<QRadioButton>(QStringLiteral("单选框1"));
    auto* google = fixture.control<QRadioButton>(QStringLiteral("单选框2"));
    // The button that has the focus is the selected one, as after a click on it.
    if (start == QStringLiteral("单选框2"))
        google->setChecked(true);
    else
        baidu->setChecked(true);
    QVERIFY(fixture.tabTo(start));
    auto* edit = fixture.control<QLineEdit>(QStringLiteral("编辑框1"));
    // From position 0 a Right key that reaches the edit box moves the cursor to 1, which needs at
    // least one character in the box.
    edit->setCursorPosition(0);

    // Replaces the whole log and not only the calls, so "created" and whatever the set-up recorded
    // is gone before the one key under test.
    fixture.log = {};
    fixture.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(fixture.focusName(), focusAfter);
    QCOMPARE(baidu->isChecked(), checkedAfter == QStringLiteral("单选框1"));
    QCOMPARE(google->isChecked(), checkedAfter == QStringLiteral("单选框2"));
    // Compares the full list, so a handler that ran twice, or the other button's handler, fails as
    // well.
    QCOMPARE(fixture.log.calls, handler.isEmpty() ? QStringList() : QStringList{handler});
    if (handler.isEmpty()) {
        QCOMPARE(edit->cursorPosition(), 1); // the edit box had the key
    } else {
        // The handler ran with the new selection made and before the focus moved over.
        QCOMPARE(fixture.log.checkedAtCall, QStringList{checkedAfter});
        QCOMPARE(fixture.log.focusAtCall, QStringList{start});
    }
}

void KeyboardTest::arrowsSwitchEngineWithProgramHandlers() {
    InitGlobals();
    {
        // The inner block destroys the window before FreeGlobals, so the program's handlers cannot
        // run on freed globals.
        WindowFixture fixture(WindowHandlers::Program());
        // Created: 单选框1 selected and focused, the Baidu strip chosen.
        QCOMPARE(CurrentEngine, int32_t(EngineBaidu));
        QVERIFY(fixture.control<QRadioButton>(QStringLiteral("单选框1"))->isChecked());
        QCOMPARE(fixture.focusName(), QStringLiteral("单选框1"));

        // Tab leaves 单选框1 checked while 单选框2 has the focus, a state in which focus and selection
        // differ.
        fixture.key(Qt::Key_Tab); // onto 单选框2: the focus alone moves
        QCOMPARE(fixture.focusName(), QStringLiteral("单选框2"));
        QCOMPARE(CurrentEngine, int32_t(EngineBaidu));

        // Left goes back to 单选框1, which is still the selected one; Right then goes to 单选框2 and
        // selects it, so the engine ends as Google. The Up further down wraps round to Baidu.
        fixture.key(Qt::Key_Left);
        fixture.key(Qt::Key_Right);
        QCOMPARE(CurrentEngine, int32_t(EngineGoogle));
        QVERIFY(fixture.control<QRadioButton>(QStringLiteral("单选框2"))->isChecked());
        fixture.key(Qt::Key_Up);
        QCOMPARE(CurrentEngine, int32_t(EngineBaidu));
    }
    FreeGlobals();
}

void KeyboardTest::escClosesFromEveryControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("radio button") << QStringLiteral("单选框1");
    QTest::newRow("while typing in the term box") << QStringLiteral("编辑框1");
    QTest::newRow("while typing in the suggestion box") << QStringLiteral("编辑框2");
    QTest::newRow("save button") << QStringLiteral("按钮1");
}

void KeyboardTest::escClosesFromEveryControl() {
    QFETCH(QString, focus);
    WindowFixture fixture;
    QVERIFY(fixture.tabTo(focus));
    // Only the edit box rows type first, to show that Esc still closes the window in the middle of
    // an edit.
    if (focus.startsWith(QStringLiteral("编辑框")))
        fixture.type(QStringLiteral("ab"));
    // A QPointer turns null when the window is deleted, where a plain pointer would be left
    // dangling.
    const QPointer<MainWindow> window = fixture.window();
    fixture.key(Qt::Key_Escape);
    // Right after the key the window may be deleted already or merely hidden with its deletion
    // pending; the next line waits for the deletion.
    QVERIFY(!window || !window->isVisible());
    QTRY_VERIFY(!window); // destroyed with its controls
    // On the way out no handler runs beyond the typing.
    fixture.log.calls.removeAll(QStringLiteral("term"));
    // Typing logs calls of its own, and removeAll drops them however many there were. Any other
    // handler that ran while closing stays in the list and fails the comparison.
    fixture.log.calls.removeAll(QStringLiteral("suggestion"));
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
}

void KeyboardTest::enterClicksNothing_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in the term box") << QStringLiteral("编辑框1") << int(Qt::Key_Return);
    // Qt reports the main key as Key_Return and the keypad one as Key_Enter, so both need a row.
    QTest::newRow("keypad Enter in the suggestion box")
        << QStringLiteral("编辑框2") << int(Qt::Key_Enter);
    QTest::newRow("Return on the save button") << QStringLiteral("按钮1") << int(Qt::Key_Return);
    QTest::newRow("Return on a radio button") << QStringLiteral("单选框1") << int(Qt::Key_Return);
}

void KeyboardTest::enterClicksNothing() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    WindowFixture fixture;
    QVERIFY(fixture.tabTo(focus));
    // The texts are read before the key, so the test does not depend on what the boxes hold at the
    // start.
    const QString term = fixture.control<QLineEdit>(QStringLiteral("编辑框1"))->text();
    const QString suggestion = fixture.control<QLineEdit>(QStringLiteral("编辑框2"))->text();
    fixture.key(Qt::Key(key));
    QCOMPARE(fixture.focusName(), focus);
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
    QCOMPARE(fixture.control<QLineEdit>(QStringLiteral("编辑框1"))->text(), term);
    QCOMPARE(fixture.control<QLineEdit>(QStringLiteral("编辑框2"))->text(), suggestion);
    QVERIFY(fixture.window()->isVisible());
}

void KeyboardTest::spaceAndClicksRaiseClickedAgain_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("bySpace");
    QTest::addColumn<QString>("handler");
    QTest::newRow("Space on the selected 百度") << "单选框1" << true << "baidu";
    QTest::newRow("mouse click on the selected 百度") << "单选框1" << false << "baidu";
    QTest::newRow("Space on 谷歌") << "单选框2" << true << "google";
    QTest::newRow("mouse click on 谷歌") << "单选框2" << false << "google";
    QTest::newRow("Space on the save button") << "按钮1" << true << "save";
    QTest::newRow("mouse click on the save button") << "按钮1" << false << "save";
}

void KeyboardTest::spaceAndClicksRaiseClickedAgain() {
    QFETCH(QString, control);
    QFETCH(bool, bySpace);
    QFETCH(QString, handler);
    WindowFixture fixture;
    // Makes 百度 the selected button, so its rows act on a button that is already checked. A handler
    // tied to the change of state would stay silent there.
    fixture.window()->SetBaiduButtonChecked();
    fixture.log.calls.clear();
    // The second round acts on a control that was just clicked. For 谷歌 the first round changes the
    // selection and the second does not, yet both must call the handler.
    for (int round = 1; round <= 2; ++round) {
        if (bySpace) {
            QVERIFY(fixture.tabTo(control));
            fixture.key(Qt::Key_Space);
        } else {
            fixture.click(control);
        }
        // Builds a list of as many copies as rounds so far: after round 2 on 百度 it is "baidu",
        // "baidu".
        QCOMPARE(fixture.log.calls, QStringList(round, handler));
    }
    if (control.startsWith(QStringLiteral("单选框"))) {
        QVERIFY(fixture.control<QRadioButton>(control)->isChecked());
        // The two buttons exclude each other, so the one not acted on must have lost the
        // selection.
        const QString other = control == QStringLiteral("单选框1") ? QStringLiteral("单选框2")
                                                                   : QStringLiteral("单选框1");
        QVERIFY(!fixture.control<QRadioButton>(other)->isChecked());
    }
}

void KeyboardTest::focusComesBackAfterReactivation_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("first activation: 单选框1") << QStringLiteral("单选框1");
    QTest::newRow("suggestion box kept") << QStringLiteral("编辑框2");
    QTest::newRow("save button kept") << QStringLiteral("按钮1");
}

void KeyboardTest::focusComesBackAfterReactivation() {
    QFETCH(QString, focus);
    WindowFixture fixture;
    QCOMPARE(fixture.focusName(), QStringLiteral("单选框1"));
    QVERIFY(fixture.tabTo(focus));

    // A second top-level window of this process stands in for another program and takes the
    // activation away.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another application"));
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Without this check the test could pass although the main window had never lost the
    // activation.
    QVERIFY(!fixture.window()->isActiveWindow());

    fixture.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture.window()));
    QCOMPARE(fixture.focusName(), focus);
    // Also asks Qt itself, since a window can remember a focus control without holding the
    // keyboard focus.
    QCOMPARE(QApplication::focusWidget(), fixture.control(focus));
    // Losing and regaining the activation moves the focus but must not look like a click to any
    // handler.
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
}

QTEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
