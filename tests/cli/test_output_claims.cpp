// The batch's claims on its outputs: what a later line naming an earlier line's file gets, by
// the earlier line's state and distance; that a failed line's claim is released; that memory
// stays bounded however many lines pass; that keys are seeded per batch.

#include <QtTest>

#include "cli/OutputClaims.h"

using namespace quillfen;

namespace {

std::vector<FileKey> Names(const QByteArray& list) {
    std::vector<FileKey> names;
    for (const QByteArray& name : list.split(','))
        names.push_back({1, 2, name});
    return names;
}

QByteArray VerdictName(const OutputClaims::Result& result) {
    switch (result.verdict) {
    case OutputClaims::Verdict::Claimed:
        return "claimed";
    case OutputClaims::Verdict::Refused:
        return "refused " + QByteArray::number(result.by);
    case OutputClaims::Verdict::Wait:
        return "wait " + QByteArray::number(result.by);
    }
    return {};
}

} // namespace

class TestOutputClaims : public QObject {
    Q_OBJECT

private slots:
    // Each step: "claim LINE NAMES = VERDICT" (NAMES: every name a resolution reached, a link's
    // and its target's) or "finish LINE made|failed".
    void laterLineNamingTheSameFile_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("steps");
        QTest::newRow("a made line's file is refused")
            << 8 << QByteArray("claim 1 a = claimed; finish 1 made; claim 2 a = refused 1");
        QTest::newRow("a failed line's file is free again")
            << 8 << QByteArray("claim 1 a = claimed; finish 1 failed; claim 2 a = claimed");
        QTest::newRow("a line in flight: wait, then refused once it is made")
            << 8
            << QByteArray(
                   "claim 1 a = claimed; claim 2 a = wait 1; finish 1 made; claim 2 a = refused 1");
        QTest::newRow("a line in flight: wait, then claimed once it failed")
            << 8
            << QByteArray(
                   "claim 1 a = claimed; claim 2 a = wait 1; finish 1 failed; claim 2 a = claimed");
        QTest::newRow("a link and its target are one file")
            << 8
            << QByteArray("claim 1 l,m = claimed; claim 2 m = wait 1; claim 3 k,m = wait 1; claim "
                          "4 l = wait 1");
        QTest::newRow("other names are other files")
            << 8 << QByteArray("claim 1 a = claimed; claim 2 b = claimed; claim 3 c,d = claimed");
        QTest::newRow("within the window, counted in names")
            << 3
            << QByteArray("claim 1 a = claimed; finish 1 made; claim 2 b = claimed; finish 2 made; "
                          "claim 3 c = claimed; finish 3 made; claim 4 a = refused 1");
        QTest::newRow("beyond the window, a made line's file may be replaced")
            << 2
            << QByteArray("claim 1 a = claimed; finish 1 made; claim 2 b = claimed; finish 2 made; "
                          "claim 3 c = claimed; finish 3 made; claim 4 a = claimed");
        QTest::newRow("beyond the window, a line still in flight is waited for")
            << 2
            << QByteArray("claim 1 a = claimed; claim 2 b = claimed; claim 3 c = claimed; claim 4 "
                          "a = wait 1; "
                          "finish 1 made; claim 4 a = claimed");
    }
    void laterLineNamingTheSameFile() {
        QFETCH(int, window);
        QFETCH(QByteArray, steps);
        OutputClaims claims(static_cast<size_t>(window));
        for (const QByteArray& step : steps.split(';')) {
            const QList<QByteArray> words = step.trimmed().split(' ');
            const int64_t line = words.value(1).toLongLong();
            if (words[0] == "finish") {
                claims.Finished(line, words.value(2) == "made");
                continue;
            }
            const QByteArray expected = step.mid(step.indexOf('=') + 1).trimmed();
            QCOMPARE(VerdictName(claims.Claim(Names(words.value(2)), line)), expected);
        }
    }

    // However many lines pass, the names held stay within the window: made lines age out,
    // failed ones go at once.
    void memoryStaysBounded() {
        OutputClaims claims(1000);
        for (int64_t line = 1; line <= 200000; ++line) {
            const QByteArray name = QByteArray::number(line) + ".png";
            QCOMPARE(claims.Claim(Names(name), line).verdict, OutputClaims::Verdict::Claimed);
            claims.Finished(line, line % 3 != 0);
            QVERIFY(claims.Size() <= 1000);
        }
        QVERIFY(claims.Size() >= 600);
    }

    // The key of a name depends on the batch's random seed: a pair that collides in one batch
    // does not in the next, and the pair found against the old unseeded hash is two keys.
    void keysAreSeededPerBatch() {
        const OutputClaims one, other;
        const FileKey a{1, 2, "c225ef4a4dde5520b.png"}, b{1, 2, "cd140284ba360b892.png"};
        QVERIFY(one.Key(a) != one.Key(b));
        QVERIFY(one.Key(a) != other.Key(a));
        QCOMPARE(one.Key(a), one.Key(FileKey{1, 2, "c225ef4a4dde5520b.png"}));
        // Device, folder and name are separate fields: moving bytes between them changes the key.
        QVERIFY(one.Key(FileKey{1, 2, "x"}) != one.Key(FileKey{1, 3, "x"}));
        QVERIFY(one.Key(FileKey{1, 2, "x"}) != one.Key(FileKey{2, 2, "x"}));
    }
};

QTEST_GUILESS_MAIN(TestOutputClaims)
#include "test_output_claims.moc"
