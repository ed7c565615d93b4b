// What cannot show costs little: a word of 670 colour emoji at 3x, the error picture of a path of
// 670 emoji, and the window's redraw after 1,000 pasted emoji, each against the normal work it
// stands beside (a 3x picture, a redraw of the same keystroke without the emoji). Timed in the
// thread's CPU time, the median of interleaved runs, with a bound far above the goal of
// `make bench` (3 times) that a busy machine keeps: before each colour glyph was kept, they cost
// 20 to 1,500 times as much.
#include <QGuiApplication>
#include <QtTest>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "AddressSanitizer.h"
#include "PixelDifference.h"
#include "export/RenderService.h"
#include "serve/ErrorPicture.h"
#include "serve/Metrics.h"
#include "serve/Responder.h"
#include "strip/ColourEmoji.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/StripRenderer.h"

using namespace quillfen;

namespace {

QString Dogs(int n) {
    QString dogs;
    for (int i = 0; i < n; ++i)
        dogs += QString::fromUcs4(U"\U0001F436", 1);
    return dogs;
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of the two, run in turns; the i-th run of each gets i.
std::pair<double, double> Medians(const std::function<void(int)>& normal,
                                  const std::function<void(int)>& dear) {
    constexpr int kRuns = 15;
    normal(-1); // each warmed up once, as a worker is before its first request
    dear(-1);
    std::vector<double> a, b;
    for (int i = 0; i < kRuns; ++i) {
        double start = ThreadSeconds();
        normal(i);
        a.push_back(ThreadSeconds() - start);
        start = ThreadSeconds();
        dear(i);
        b.push_back(ThreadSeconds() - start);
    }
    return {Median(a), Median(b)};
}

// Under AddressSanitizer our code runs several times slower and Qt's does not: the work is done
// and checked, but its time says nothing.
#ifdef QUILLFEN_UNDER_ASAN
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif
constexpr double kBound = 12;

RequestHead Get(const QByteArray& target) {
    RequestHead head;
    head.method = "GET";
    head.target = target;
    return head;
}

} // namespace

class TestEmojiCost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (EmojiRuns(Dogs(1)).empty())
            QSKIP("fonts-noto-color-emoji is not installed; tools/install-deps.sh installs it");
    }

    void dearRequestsCostAboutANormalPicture_data() {
        QTest::addColumn<QByteArray>("dear");
        QTest::addColumn<int>("status");
        const QByteArray dogs = Dogs(670).toUtf8().toPercentEncoding();
        QTest::newRow("670 🐶 as one word at 3x")
            << "/baidu.png?term=lorvane&words=" + dogs + "%d&scale=3" << 200;
        QTest::newRow("a Hebrew letter and 670 🐶 as one word at 3x (right-to-left)")
            << "/baidu.png?term=lorvane&words=%D7%90" + dogs + "%d&scale=3" << 200;
        QTest::newRow("the error picture of /baidu.🐶×670") << "/baidu." + dogs + "%d" << 404;
        QTest::newRow("670 🐶 as the term at 3x, JPEG")
            << "/google.jpg?term=" + dogs + "%d&words=Ravik&scale=3" << 200;
    }

    // Each request differs from the one before (a number at its end), as no cache in front of
    // the server would answer it.
    void dearRequestsCostAboutANormalPicture() {
        QFETCH(QByteArray, dear);
        QFETCH(int, status);
        RenderService service(PrimaryScreenSettings());
        Metrics metrics;
        Responder responder(service, metrics);
        const auto ask = [&](QByteArray target, int i, int expected) {
            target.replace("%d", QByteArray::number(i + 1));
            const Answer answer = responder.Respond(Get(target));
            QCOMPARE(answer.status, expected);
            QVERIFY(!answer.body.isEmpty());
        };
        const auto [normal, dearCost] = Medians(
            [&](int i) { ask("/baidu.png?term=lorvane&words=Tamsel%20Ravik%d&scale=3", i, 200); },
            [&](int i) { ask(dear, i, status); });
        qInfo("normal 3x picture %.2f ms, this request %.2f ms: %.1fx", normal * 1e3,
              dearCost * 1e3, dearCost / normal);
        QVERIFY2(!kTimed || dearCost <= kBound * normal,
                 qPrintable(QStringLiteral("%1 ms against %2 ms for a normal 3x picture")
                                .arg(dearCost * 1e3)
                                .arg(normal * 1e3)));
    }

    void typingAfterPastedEmoji_data() {
        QTest::addColumn<bool>("inTerm");
        QTest::newRow("编辑框2, the words") << false;
        QTest::newRow("编辑框1, the term") << true;
    }

    // The window's redraw, keystroke after keystroke behind 1,000 pasted 🐶.
    void typingAfterPastedEmoji() {
        QFETCH(bool, inTerm);
        DrawSurface panel;
        panel.SetBackgroundPicture(EngineBackground(EngineRow(EngineBaidu)));
        const EngineProfile& row = EngineRow(EngineBaidu);
        const auto redraw = [&](const QString& typed) {
            const Text text = TextFromUnicode(typed);
            PaintStrip(
                panel, row, [&row]() -> const EngineLayout& { return row.layout; },
                inTerm ? text : Text("lorvane"), inTerm ? Text("Tamsel Ravik") : text);
        };
        const QString typed = QStringLiteral("lorvane 百度一下 Tamsel");
        const QString pasted = Dogs(1000);
        const auto [normal, dear] =
            Medians([&](int i) { redraw(typed.left(std::max(1, i + 2))); },
                    [&](int i) { redraw(pasted + typed.left(std::max(1, i + 2))); });
        qInfo("redraw %.3f ms, after the paste %.3f ms: %.1fx", normal * 1e3, dear * 1e3,
              dear / normal);
        QVERIFY2(!kTimed || dear <= kBound * normal,
                 qPrintable(QStringLiteral("%1 ms against %2 ms without the emoji")
                                .arg(dear * 1e3)
                                .arg(normal * 1e3)));
    }

    // The reason is fitted in a bounded number of measurements: a reason 100 times as long
    // costs about as much, and shows the same first line.
    void errorPictureCostDoesNotGrowWithTheReason_data() {
        QTest::addColumn<QString>("unit");
        QTest::newRow("🐶") << Dogs(1);
        QTest::newRow("Latin") << QStringLiteral("abcdefghij");
        QTest::newRow("Chinese") << QStringLiteral("百度一下你就知道");
    }

    void errorPictureCostDoesNotGrowWithTheReason() {
        QFETCH(QString, unit);
        const QString shortReason = unit.repeated(100);
        const QString longReason = unit.repeated(10000);
        const auto [shortCost, longCost] = Medians([&](int) { DrawErrorPicture(404, shortReason); },
                                                   [&](int) { DrawErrorPicture(404, longReason); });
        QVERIFY2(!kTimed || longCost <= 4 * shortCost + 0.002,
                 qPrintable(QStringLiteral("%1 ms against %2 ms for a reason of a hundredth")
                                .arg(longCost * 1e3)
                                .arg(shortCost * 1e3)));
        // Both fill the two lines and end in "…": the same picture.
        const QImage shortPicture = DrawErrorPicture(404, shortReason);
        const QImage longPicture = DrawErrorPicture(404, longReason);
        const QString difference =
            testing::PixelDifference(longPicture, shortPicture, QStringLiteral("error-picture"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestEmojiCost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_emoji_cost.moc"
