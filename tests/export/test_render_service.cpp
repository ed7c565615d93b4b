// The strip drawn without a window: a search term far longer than the panel draws the pixels of
// its visible start and is decoded only that far, and separate surfaces draw the same strips on
// several threads at once.
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <iconv.h>
#include <thread>
#include <vector>

#include "PixelDifference.h"
#include "core/Text.h"
#include "export/RenderService.h"
#include "strip/EngineTable.h"

using namespace quillfen;

namespace {

// Every conversion of the program goes through iconv; while counting, the bytes it is handed
// are added up. Defined here, it takes the place of the C library's for this test program.
std::atomic<bool> counting{false};
std::atomic<size_t> convertedBytes{0};

} // namespace

extern "C" size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
    using Iconv = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);
    static const Iconv real = reinterpret_cast<Iconv>(dlsym(RTLD_NEXT, "iconv"));
    const size_t before = in && inLeft ? *inLeft : 0;
    const size_t result = real(cd, in, inLeft, out, outLeft);
    if (counting && in && inLeft)
        convertedBytes += before - *inLeft;
    return result;
}

namespace {

// Latin and Chinese words joined by spaces, one line of about `bytes` bytes.
Text LongTerm(qsizetype bytes) {
    const Text words[] = {"lorvane ", TextFromUnicode(u"百度 "), "Tamsel ",
                          TextFromUnicode(u"谷歌一下 "), "Ravik "};
    Text term;
    for (int i = 0; term.size() < bytes; ++i)
        term += words[i % 5];
    term.truncate(bytes);
    return term;
}

const Text kWords = QByteArrayLiteral("Tamsel Ravik");

QImage DrawStripPicture(const EngineProfile& engine, const Text& term, const Text& words,
                        const ScreenSettings& screen = PrimaryScreenSettings(), int scale = 1) {
    RenderService service(screen);
    QImage picture;
    QString error;
    if (!service.Draw(engine, term, words, &picture, &error, scale))
        qWarning() << error;
    return picture;
}

} // namespace

class RenderServiceTest : public QObject {
    Q_OBJECT
private slots:
    void longTermDrawsItsVisibleStart_data();
    void longTermDrawsItsVisibleStart();
    void longTermIsDecodedOnlyAsFarAsItShows();
    void surfacesDrawOnSeveralThreadsAtOnce();
};

void RenderServiceTest::longTermDrawsItsVisibleStart_data() {
    QTest::addColumn<int>("engine");
    QTest::addColumn<Text>("term");
    const Text megabyte = LongTerm(1 << 20);
    QTest::newRow("Baidu, 1 MiB of words") << int(EngineBaidu) << megabyte;
    QTest::newRow("Google, 1 MiB of words") << int(EngineGoogle) << megabyte;
    QTest::newRow("Baidu, 1 MiB of Chinese alone")
        << int(EngineBaidu) << TextFromUnicode(QString(1 << 19, QChar(u'谷')));
    // Hebrew after the visible start turns the whole line's order: decoded whole, it still
    // draws as it must.
    QTest::newRow("Google, a right-to-left word past the edge")
        << int(EngineGoogle) << LongTerm(4000) + TextFromUnicode(u" שלום עולם") + LongTerm(4000);
    QTest::newRow("Baidu, a second line after a long first one")
        << int(EngineBaidu) << LongTerm(200000) + "\r\nRavik " + LongTerm(200000);
}

// The term's visible start alone gives the same strip: what lies past the panel's right edge
// changes no pixel.
void RenderServiceTest::longTermDrawsItsVisibleStart() {
    QFETCH(int, engine);
    QFETCH(Text, term);
    const EngineProfile& row = EngineRow(static_cast<EngineCode>(engine));
    // A start as wide as the panel at least, cut after a character; lines are cut alike.
    Text start;
    for (const QByteArray& line : term.split('\n'))
        start += (start.isEmpty() ? "" : "\n") + line.left(300) + " ";
    const QImage whole = DrawStripPicture(row, term, kWords);
    const QImage visible = DrawStripPicture(row, start, kWords);
    const QString difference =
        testing::PixelDifference(whole, visible, QStringLiteral("long-term"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void RenderServiceTest::longTermIsDecodedOnlyAsFarAsItShows() {
    const Text term = LongTerm(1 << 20);
    for (const EngineProfile& row : Engines()) {
        convertedBytes = 0;
        counting = true;
        const QImage strip = DrawStripPicture(row, term, kWords);
        counting = false;
        QVERIFY(!strip.isNull());
        // The words, the visible start of the term and the little past it that a cut keeps:
        // a few hundred bytes, where the whole term is a million.
        QVERIFY2(convertedBytes < 4096,
                 qPrintable(QStringLiteral("%1 converted %2 bytes of a %3-byte term")
                                .arg(row.key)
                                .arg(convertedBytes.load())
                                .arg(term.size())));
    }
}

// Each worker draws on its own surface with the screen settings read here, on the GUI thread, at
// the scales 1, 2 and 3.
void RenderServiceTest::surfacesDrawOnSeveralThreadsAtOnce() {
    const ScreenSettings screen = PrimaryScreenSettings();
    struct Job {
        const EngineProfile* row;
        Text term;
        Text words;
        int scale;
        QImage expected;
        QImage drawn;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        const EngineProfile& row = Engines()[static_cast<size_t>(i % 2)];
        Job job{&row,
                LongTerm(5 + i * 7),
                TextFromUnicode(u"百度 Tamsel 谷歌一下") + LongTerm(i * 30),
                1 + i % 3,
                {},
                {}};
        job.expected = DrawStripPicture(row, job.term, job.words, screen, job.scale);
        jobs.push_back(job);
    }
    std::vector<std::thread> workers;
    for (Job& job : jobs)
        workers.emplace_back([&job, &screen] {
            for (int round = 0; round < 20; ++round)
                job.drawn = DrawStripPicture(*job.row, job.term, job.words, screen, job.scale);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const Job& job : jobs) {
        const QString difference =
            testing::PixelDifference(job.drawn, job.expected, QStringLiteral("threaded"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

QTEST_MAIN(RenderServiceTest)
#include "test_render_service.moc"
