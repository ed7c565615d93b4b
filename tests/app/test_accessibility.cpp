// What a screen reader finds through Qt's accessibility interface: the edit boxes named by
// their labels, the strip named and described by its engine and both texts as it is redrawn,
// and the other controls by their own texts.

#include <QAccessible>
#include <QTest>

#include "WindowFixture.h"
#include "app/Lifecycle.h"
#include "app/WindowDefinition.h"
#include "app/WindowGlobals.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// A missing interface gives a marker text instead of a null dereference, so the failed comparison
// names the cause.
QString Read(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(what) : QStringLiteral("(no interface)");
}

QAccessible::Role RoleOf(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->role() : QAccessible::NoRole;
}

} // namespace

// The windows here run the program's own handlers, not the logging ones, so the descriptions
// compared come from real redraws.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each data row as well, so each window gets fresh
    // globals. The fixture is a local of the test function, so its window is deleted before
    // cleanup frees them.
    void init() { InitGlobals(); }
    void cleanup() { FreeGlobals(); }
    void controlsHaveNames_data();
    void controlsHaveNames();
    void stripDescriptionFollowsEveryRedraw();
};

void AccessibilityTest::controlsHaveNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("search term box: its label") << "编辑框1"
                                                << "搜索词" << int(QAccessible::EditableText);
    QTest::newRow("suggestion box: its label")
        << "编辑框2"
        << "你要找的是不是" << int(QAccessible::EditableText);
    QTest::newRow("save button: its text") << "按钮1"
                                           << "图片另存为" << int(QAccessible::Button);
    QTest::newRow("Baidu radio: its text") << "单选框1"
                                           << "百度" << int(QAccessible::RadioButton);
    QTest::newRow("Google radio: its text") << "单选框2"
                                            << "谷歌" << int(QAccessible::RadioButton);
    // The expected name is asked from the program, so the row holds whatever address is set.
    QTest::newRow("link: the address")
        << "标签4" << AuthorLinkAddress() << int(QAccessible::StaticText);
    // A role of -1 means that only the name is compared.
    QTest::newRow("strip") << "画板1"
                           << "搜索结果图片" << -1;
}

void AccessibilityTest::controlsHaveNames() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    WindowFixture fixture(WindowHandlers::Program());
    QWidget* widget = fixture.control(control);
    QCOMPARE(Read(widget, QAccessible::Name), name);
    if (role >= 0)
        QCOMPARE(int(RoleOf(widget)), role);
}

// Changes one input at a time and compares the whole description, so a part left over from an
// earlier redraw shows up as well as a missing change.
void AccessibilityTest::stripDescriptionFollowsEveryRedraw() {
    WindowFixture fixture(WindowHandlers::Program());
    QWidget* strip = fixture.control(QStringLiteral("画板1"));
    // Asks the interface anew at each call; a text kept from the first call would hide later
    // redraws.
    const auto description = [strip] { return Read(strip, QAccessible::Description); };

    // Drawn first by the created handler.
    QCOMPARE(description(),
             QStringLiteral("百度搜索结果页，搜索词：lorvane，你要找的是不是：Tamsel Ravik"));

    QVERIFY(fixture.tabTo(QStringLiteral("编辑框1")));
    // End clears any selection and puts the cursor behind the term, so x is appended (lorvane
    // becomes lorvanex) instead of replacing it.
    fixture.key(Qt::Key_End);
    fixture.type(QStringLiteral("x"));
    QCOMPARE(description(),
             QStringLiteral("百度搜索结果页，搜索词：lorvanex，你要找的是不是：Tamsel Ravik"));

    QVERIFY(fixture.tabTo(QStringLiteral("编辑框2")));
    fixture.key(Qt::Key_Delete); // Tab selected it all
    fixture.type(QStringLiteral("ab"));
    QCOMPARE(description(), QStringLiteral("百度搜索结果页，搜索词：lorvanex，你要找的是不是：ab"));

    fixture.click(QStringLiteral("单选框2"));
    QCOMPARE(description(), QStringLiteral("谷歌搜索结果页，搜索词：lorvanex，你要找的是不是：ab"));
    // Relies on the click having left the focus on 单选框2: Left then selects 单选框1, which checks that
    // a choice made by keyboard redraws the strip too.
    fixture.key(Qt::Key_Left);
    QCOMPARE(description(), QStringLiteral("百度搜索结果页，搜索词：lorvanex，你要找的是不是：ab"));
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
