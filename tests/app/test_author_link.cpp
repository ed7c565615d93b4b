// 标签4's release event and what it opens.

#include <QTest>
#include <QUrl>

#include "WindowFixture.h"
#include "app/AuthorLink.h"
#include "app/Lifecycle.h"
#include "app/WindowDefinition.h"
#include "app/WindowGlobals.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Points in window coordinates, found from the controls so that the rows read by name.
QPoint Place(const WindowFixture& fixture, const QString& where) {
    // The fixed points must stay clear of every control that takes the mouse; they need checking
    // when the window's layout changes.
    if (where == QStringLiteral("background beside the link"))
        return QPoint(540, 250); // right of 标签4, above 标签3
    if (where == QStringLiteral("background left"))
        return QPoint(30, 200);
    if (where == QStringLiteral("promotion text below the link"))
        return fixture.pointIn(QStringLiteral("标签3"), QPoint(100, 30));
    if (where == QStringLiteral("link end"))
        return fixture.pointIn(QStringLiteral("标签4"), QPoint(130, 12));
    // Any other text must be a control's own name, as its centre is looked up by it.
    return fixture.centreOf(where);
}

// Records the addresses handed to the platform.
struct OpenerLog {
    // The opener captures this log, so it must not stay installed longer than the log lives.
    OpenerLog() {
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return result;
        });
    }
    // Takes out the opener, whose captured pointer would otherwise dangle in the tests that
    // follow.
    ~OpenerLog() { SetUrlOpener({}); }
    QList<QUrl> opened;
    // Read at each call, so a test can still change it after the log is made.
    bool result = true;
};

} // namespace

class AuthorLinkTest : public QObject {
    Q_OBJECT
private slots:
    void releaseOverLinkFires_data();
    void releaseOverLinkFires();
    void doubleClickFiresTwice();
    void heldEventsDoNotFire();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void failedOpenChangesNothing();
    void releaseOpensAuthorAddress();
};

// Each row pairs a press with a release and the number of link calls expected. With the left
// button the place of the release decides, unless the control pressed first keeps the mouse: then
// the release goes to that control and the link never sees it.
void AuthorLinkTest::releaseOverLinkFires_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("fired");

    // A row's values must have exactly the type of their column, so the enum value is turned into
    // an int once here.
    const int left = Qt::LeftButton;
    QTest::newRow("click on the link") << "标签4"
                                       << "标签4" << left << 1;
    QTest::newRow("press on the link, release at its far end") << "标签4"
                                                               << "link end" << left << 1;
    QTest::newRow("press on the link, release outside it: nothing")
        << "标签4"
        << "background beside the link" << left << 0;
    QTest::newRow("press on the window background, release over the link") << "background left"
                                                                           << "标签4" << left << 1;
    QTest::newRow("press on the promotion text, release over the link")
        << "promotion text below the link"
        << "标签4" << left << 1;
    QTest::newRow("press on the strip, release over the link") << "画板1"
                                                               << "标签4" << left << 1;
    QTest::newRow("press on the save button keeps the mouse there") << "按钮1"
                                                                    << "标签4" << left << 0;
    QTest::newRow("press in an edit box keeps the mouse there") << "编辑框1"
                                                                << "标签4" << left << 0;
    QTest::newRow("press on a radio button keeps the mouse there") << "单选框1"
                                                                   << "标签4" << left << 0;
    QTest::newRow("release over the promotion text beside the link: nothing")
        << "promotion text below the link"
        << "promotion text below the link" << left << 0;
    QTest::newRow("right button on the link: nothing") << "标签4"
                                                       << "标签4" << int(Qt::RightButton) << 0;
}

void AuthorLinkTest::releaseOverLinkFires() {
    QFETCH(QString, press);
    QFETCH(QString, release);
    QFETCH(int, button);
    QFETCH(int, fired);

    WindowFixture fixture;
    const QPoint from = Place(fixture, press);
    const QPoint to = Place(fixture, release);
    const auto mouseButton = Qt::MouseButton(button);
    // The events go to the platform window, not to a chosen widget, so Qt itself decides which
    // control receives the release; that choice is what the rows test.
    QTest::mousePress(fixture.handle(), mouseButton, {}, from);
    QTest::mouseMove(fixture.handle(), to);
    QTest::mouseRelease(fixture.handle(), mouseButton, {}, to);
    // Loading the window has already logged "created", hence the 1 in the total below: a row that
    // fires ends with two calls, one that does not with one.
    QCOMPARE(fixture.log.count(QStringLiteral("link")), fired);
    // Nothing else was clicked on the way (the button was left before its release).
    QCOMPARE(fixture.log.calls.size(), 1 + fired);
}

void AuthorLinkTest::doubleClickFiresTwice() {
    WindowFixture fixture;
    QTest::mouseDClick(fixture.handle(), Qt::LeftButton, {},
                       fixture.centreOf(QStringLiteral("标签4")));
    // A double click contains two releases, and each counts.
    QCOMPARE(fixture.log.count(QStringLiteral("link")), 2);
}

// Works the controls while events are held, then checks that their state changed although no
// handler was called.
void AuthorLinkTest::heldEventsDoNotFire() {
    WindowFixture fixture;
    auto* edit = fixture.control<QLineEdit>(QStringLiteral("编辑框2"));
    // Raised only once the window is loaded, so that "created" is already in the log.
    EventHold::Raise();
    // The controls still take input; no handler runs.
    fixture.click(QStringLiteral("标签4"));
    fixture.click(QStringLiteral("单选框2"));
    // Moves the choice back to 单选框1, so a change by mouse and one by keyboard both happen during
    // the hold.
    fixture.key(Qt::Key_Left);
    fixture.click(QStringLiteral("按钮1"));
    fixture.click(QStringLiteral("编辑框2"));
    fixture.type(QStringLiteral("zz"));
    // Lowered before the checks: a failing check returns from the test at once and would leave the
    // hold raised for the tests after it.
    EventHold::Lower();
    QVERIFY(edit->text().contains(QStringLiteral("zz")));
    QVERIFY(fixture.control<QRadioButton>(QStringLiteral("单选框1"))->isChecked());
    // Compared after lowering, so it also shows that held events are dropped and not delivered
    // late.
    QCOMPARE(fixture.log.calls, QStringList{QStringLiteral("created")});
    // Lowered again, they reach their handlers.
    fixture.click(QStringLiteral("标签4"));
    // Exactly one: the click made during the hold is not made up for.
    QCOMPARE(fixture.log.count(QStringLiteral("link")), 1);
}

void AuthorLinkTest::onlyWebAddressesOpen_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://weibo.com/tamsel" << true;
    QTest::newRow("http") << "http://example.org/a?b=c" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://weibo.com/x" << true;
    QTest::newRow("empty address opens nothing") << "" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("mail") << "mailto:someone@example.org" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    // Without a scheme QUrl reads the whole text as a relative path, so there is no host either.
    QTest::newRow("no scheme") << "weibo.com/tamsel" << false;
    // The third slash already begins the path, which leaves the host empty.
    QTest::newRow("web scheme without a host") << "http:///nohost" << false;
    QTest::newRow("malformed") << "http://exa mple.org" << false;
}

void AuthorLinkTest::onlyWebAddressesOpen() {
    QFETCH(QString, address);
    QFETCH(bool, opens);
    // Must be in place before the call, so that the address ends in the log and no browser starts.
    OpenerLog log;
    OpenWebAddress(address);
    if (opens) {
        QCOMPARE(log.opened.size(), 1);
        // Reached only when the list has its one element, since a failed QCOMPARE returns.
        // Comparing as QUrl lets the upper-case scheme match, which QUrl stores in lower case.
        QCOMPARE(log.opened.first(), QUrl(address));
    } else {
        // value(0) gives an empty QUrl for an empty list, where first() would not be allowed; the
        // message may be built even when the check passes.
        QVERIFY2(log.opened.isEmpty(), qPrintable(log.opened.value(0).toString()));
    }
}

// Two calls with a failing opener must give exactly two entries: a retry would add more, and an
// address blocked after its first failure would leave one.
void AuthorLinkTest::failedOpenChangesNothing() {
    OpenerLog log;
    log.result = false;
    OpenWebAddress(QStringLiteral("https://weibo.com/tamsel"));
    OpenWebAddress(QStringLiteral("https://weibo.com/tamsel"));
    QCOMPARE(log.opened.size(), 2); // no retry, no other reaction
}

void AuthorLinkTest::releaseOpensAuthorAddress() {
    OpenerLog log;
    InitGlobals();
    {
        // The inner block deletes the window before FreeGlobals runs.
        WindowFixture fixture(WindowHandlers::Program());
        fixture.click(QStringLiteral("标签4"));
    }
    FreeGlobals();
    const QUrl address(AuthorLinkAddress());
    // The expected result follows the address the program holds: one that is not a web address
    // must open nothing, as in the rows above.
    if (address.scheme() == QStringLiteral("http") || address.scheme() == QStringLiteral("https"))
        QCOMPARE(log.opened, QList<QUrl>{address});
    else
        QVERIFY(log.opened.isEmpty());
}

QTEST_MAIN(AuthorLinkTest)
#include "test_author_link.moc"
