// Conversion between the user's Unicode text and the program's GB18030 byte strings.
#include <QTest>

#include "core/Text.h"

using quillfen::Text;
using quillfen::TextFromUnicode;
using quillfen::TextToUnicode;

// Qt Test runs a slot once for each row added by its partner ending in _data, and QFETCH reads the
// row's columns by name and type, so the two must agree.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void encodesAsGbk_data();
    void encodesAsGbk();
    void roundTripsBeyondGbk_data();
    void roundTripsBeyondGbk();
    void malformedBytesBecomeReplacement_data();
    void malformedBytesBecomeReplacement();
    void largeTextSurvives();
};

void TestText::encodesAsGbk_data() {
    QTest::addColumn<QString>("unicode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii stays one byte a character")
        << QStringLiteral("Tamsel Ravik") << QByteArray("Tamsel Ravik");
    // GBK bytes of 百度: B0 D9 B6 C8.
    QTest::newRow("chinese is two GBK bytes a character")
        << QStringLiteral("百度") << QByteArray("\xB0\xD9\xB6\xC8");
    QTest::newRow("full-width colon") << QStringLiteral("：") << QByteArray("\xA3\xBA");
}

void TestText::encodesAsGbk() {
    QFETCH(QString, unicode);
    QFETCH(QByteArray, bytes);
    // Hex on both sides makes a mismatch readable: 百度 is compared as b0 d9 b6 c8.
    QCOMPARE(TextFromUnicode(unicode).toHex(' '), bytes.toHex(' '));
    QCOMPARE(TextToUnicode(bytes), unicode);
}

void TestText::roundTripsBeyondGbk_data() {
    QTest::addColumn<QString>("unicode");
    QTest::addColumn<int>("encodedSize");
    QTest::newRow("emoji takes four bytes") << QString::fromUtf8("\xF0\x9F\x98\x80") << 4;
    QTest::newRow("rare CJK extension B character") << QString::fromUtf8("\xF0\xA0\x80\x80") << 4;
    // Two bytes are required, so the single byte 0x80 that Windows code page 936 uses for the euro
    // would fail.
    QTest::newRow("euro sign") << QString::fromUtf8("\xE2\x82\xAC") << 2;
}

void TestText::roundTripsBeyondGbk() {
    QFETCH(QString, unicode);
    QFETCH(int, encodedSize);
    const Text bytes = TextFromUnicode(unicode);
    QCOMPARE(bytes.size(), encodedSize);
    // A '?' is 0x3F, which is never part of a multi-byte GB18030 sequence, so one here means that
    // a character was replaced.
    QVERIFY(!bytes.contains('?'));
    QCOMPARE(TextToUnicode(bytes), unicode);
}

void TestText::malformedBytesBecomeReplacement_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("unicode");
    const QString fffd(QChar(0xFFFD));
    QTest::newRow("lead byte at the end") << QByteArray("ab\x81") << QStringLiteral("ab") + fffd;
    // A space (0x20) cannot be a second byte, so only 0x81 becomes U+FFFD and the space must
    // survive.
    QTest::newRow("lone lead byte before ascii")
        << QByteArray("\x81 x") << fffd + QStringLiteral(" x");
    QTest::newRow("0xFF is never valid")
        << QByteArray("a\xFFz") << QStringLiteral("a") + fffd + QStringLiteral("z");
}

void TestText::malformedBytesBecomeReplacement() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, unicode);
    QCOMPARE(TextToUnicode(bytes), unicode);
}

void TestText::largeTextSurvives() {
    QString words;
    // The running number makes each piece different, so a lost or repeated stretch shows.
    for (int i = 0; words.size() < (1 << 20); ++i)
        words += QStringLiteral("词%1 ").arg(i);
    const Text bytes = TextFromUnicode(words);
    // 词 is one UTF-16 unit but two bytes: the first piece, with its 0 and space, is 3 units and 4
    // bytes.
    QVERIFY(bytes.size() > words.size());
    QCOMPARE(TextToUnicode(bytes), words);
}

QTEST_APPLESS_MAIN(TestText)
#include "test_text.moc"
