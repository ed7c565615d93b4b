// Splitting the suggestion text into words, and the bounds of the word array.
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "ChildProcess.h"
#include "StripTestSupport.h"
#include "core/RoutineError.h"
#include "core/Text.h"
#include "strip/TextArray.h"

using quillfen::SplitText;
using quillfen::Text;
using quillfen::TextArray;
using quillfen::TextFromUnicode;
using namespace quillfen;
namespace qt = quillfen::testing;

using Pieces = QList<QByteArray>;
// An absent element: a null byte array, which is not the same as an empty one here.
static const QByteArray kAbsent;

// The three splitting tests feed their tables through CompareSplit, which checks the number of
// pieces, then each piece for absence and bytes. The remaining tests use a TextArray directly: one
// overwrites the source text after the split, the other asks for indexes that do not exist.
// Expected pieces are a zero-based list, while the array under test counts from 1.
class TestTextArray : public QObject {
    Q_OBJECT
private slots:
    void splitsAtSingleSpaces_data();
    void splitsAtSingleSpaces();
    void neverSplitsInsideDoubleByteCharacter_data();
    void neverSplitsInsideDoubleByteCharacter();
    void splitsAtLongerSeparators_data();
    void splitsAtLongerSeparators();
    void piecesAreCopies();
    void indexOutsideBoundsIsAnError_data();
    void indexOutsideBoundsIsAnError();

private:
    static void CompareSplit(const QByteArray& text, const QByteArray& separator,
                             const Pieces& expected);
};

// Builds the text shown when a comparison fails. Bytes are printed in hex, so blanks and half
// characters stay readable, and an absent element looks different from an empty one: "Rav"
// followed by an absent element gives ["52 61 76", <absent>].
static QString Describe(const TextArray& array) {
    QStringList parts;
    for (int32_t i = 1; i <= array.Count(); ++i) {
        const Text& element = array.At(i);
        parts << (element.isNull()
                      ? QStringLiteral("<absent>")
                      : QStringLiteral("\"%1\"").arg(QString::fromLatin1(element.toHex(' '))));
    }
    return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
}

// A failed check returns from this helper only, so the tests make the call their last statement.
void TestTextArray::CompareSplit(const QByteArray& text, const QByteArray& separator,
                                 const Pieces& expected) {
    const TextArray result = SplitText(text, separator);
    const QByteArray got = Describe(result).toUtf8();
    // The count has to be checked first: the loop below runs to result.Count() and would read past
    // the end of expected if the split gave too many pieces.
    QVERIFY2(result.Count() == expected.size(), got.constData());
    for (int32_t i = 1; i <= result.Count(); ++i) {
        const QByteArray& want = expected[i - 1];
        const Text& element = result.At(i);
        // QByteArray's == treats a null and an empty array as equal, so the comparison of bytes
        // alone would accept an empty element where an absent one is expected.
        QVERIFY2(element.isNull() == want.isNull(), got.constData());
        QVERIFY2(element == want, got.constData());
    }
}

void TestTextArray::splitsAtSingleSpaces_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Pieces>("expected");
    QTest::newRow("empty text gives no elements") << QByteArray() << Pieces{};
    QTest::newRow("two words, one space: the two words")
        << QByteArray("Tamsel Ravik") << Pieces{"Tamsel", "Ravik"};
    QTest::newRow("one word, no space: that word") << QByteArray("Tamsel") << Pieces{"Tamsel"};
    // The first space closes "Tamsel"; the second closes a piece of no bytes, which must be kept
    // as an absent element so that "Ravik" is number 3, not 2.
    QTest::newRow("two spaces between words: an absent element between")
        << QByteArray("Tamsel  Ravik") << Pieces{"Tamsel", kAbsent, "Ravik"};
    QTest::newRow("leading space: an absent element first")
        << QByteArray(" Ravik") << Pieces{kAbsent, "Ravik"};
    // A separator at the very end closes the piece before it and starts no new one, so "Tamsel "
    // has 1 element. With two spaces at the end, the second closes a piece of no bytes and the
    // count is 2.
    QTest::newRow("word then one space: the word only")
        << QByteArray("Tamsel ") << Pieces{"Tamsel"};
    QTest::newRow("word then two spaces: the word and one absent element")
        << QByteArray("Tamsel  ") << Pieces{"Tamsel", kAbsent};
    QTest::newRow("one space only: one absent element") << QByteArray(" ") << Pieces{kAbsent};
    QTest::newRow("three spaces only: three absent elements")
        << QByteArray("   ") << Pieces{kAbsent, kAbsent, kAbsent};
    // B0 announces a two-byte character whose second byte is not there. The split must neither
    // read past the end nor drop the byte: the last element is the four bytes 52 61 76 B0.
    QTest::newRow("lead byte at the end: rest from the piece start is the last element")
        << QByteArray("Tamsel Rav\xB0") << Pieces{"Tamsel", "Rav\xB0"};
    QTest::newRow("lone lead byte after a space is its own last element")
        << QByteArray("Tamsel \xB0") << Pieces{"Tamsel", "\xB0"};
    QTest::newRow("text of one lead byte") << QByteArray("\xB0") << Pieces{"\xB0"};
    QTest::newRow("other blanks are not separators")
        << QByteArray("Tamsel\tRavik\r\nQuellor") << Pieces{"Tamsel\tRavik\r\nQuellor"};
}

void TestTextArray::splitsAtSingleSpaces() {
    QFETCH(QByteArray, text);
    QFETCH(Pieces, expected);
    CompareSplit(text, " ", expected);
}

void TestTextArray::neverSplitsInsideDoubleByteCharacter_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Pieces>("expected");
    // The expected pieces go through the same conversion as the text, so the rows compare encoded
    // bytes and not the encoding of this source file.
    const Text baidu = TextFromUnicode(u"百度");
    const Text google = TextFromUnicode(u"谷歌");
    QTest::newRow("chinese words split at the space between them")
        << baidu + " " + google << Pieces{baidu, google};
    // Nothing separates 百度 from "Tamsel", so they stay one piece; the two spaces before "Ravik"
    // account for the absent element.
    QTest::newRow("chinese and latin words mixed")
        << baidu + "Tamsel " + google + "  Ravik"
        << Pieces{baidu + "Tamsel", google, kAbsent, "Ravik"};
    // GBK never has 0x20 as a trail byte; raw bytes show what the two-byte step protects.
    QTest::newRow("space as the second byte of a character does not split")
        << QByteArray("\x81\x20") << Pieces{"\x81\x20"};
    QTest::newRow("space after a lead byte inside a word does not split")
        << QByteArray("Tam\x81\x20sel Ravik") << Pieces{"Tam\x81\x20sel", "Ravik"};
    // Of the bytes 81 20 20, the first 20 belongs to the character begun by 81 and only the second
    // separates, so no absent element appears between the pieces.
    QTest::newRow("space after a lead byte, then a real space")
        << QByteArray("\x81\x20 Ravik") << Pieces{"\x81\x20", "Ravik"};
    // GB18030 writes this character as two pairs, each a lead byte and a digit, so stepping by
    // pairs ends exactly behind it and the space that follows is still seen.
    const Text emoji = TextFromUnicode(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QTest::newRow("four-byte GB18030 character is stepped over whole")
        << emoji + " " + baidu << Pieces{emoji, baidu};
}

void TestTextArray::neverSplitsInsideDoubleByteCharacter() {
    QFETCH(QByteArray, text);
    QFETCH(Pieces, expected);
    CompareSplit(text, " ", expected);
}

void TestTextArray::splitsAtLongerSeparators_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<Pieces>("expected");
    QTest::newRow("two-byte latin separator")
        << QByteArray("Tamsel--Ravik--") << QByteArray("--") << Pieces{"Tamsel", "Ravik"};
    // A one-byte text leaves no position where two bytes could match (1 - 2 is negative), and the
    // text must come back whole.
    QTest::newRow("text shorter than the separator is one element")
        << QByteArray("a") << QByteArray("--") << Pieces{"a"};
    // 百度谷 is B0 D9 B6 C8 B9 C8: cut at 度, and never at D9 B6 that straddles two characters.
    const Text text = TextFromUnicode(u"百度谷");
    QTest::newRow("chinese character as the separator")
        << text << TextFromUnicode(u"度") << Pieces{TextFromUnicode(u"百"), TextFromUnicode(u"谷")};
    // A plain byte search would find D9 B6 at offset 1 and cut 百 in half; matches count only where
    // a character starts, here at offsets 0, 2 and 4.
    QTest::newRow("separator bytes straddling two characters do not match")
        << text << QByteArray("\xD9\xB6") << Pieces{text};
}

void TestTextArray::splitsAtLongerSeparators() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(Pieces, expected);
    CompareSplit(text, separator, expected);
}

void TestTextArray::piecesAreCopies() {
    QByteArray text("Tamsel Ravik");
    const TextArray words = SplitText(text, " ");
    // Keeps the length and overwrites all 12 bytes; a piece that only pointed into this buffer
    // would now read "xxxxxx".
    text.fill('x');
    QCOMPARE(words.At(1), QByteArray("Tamsel"));
    QCOMPARE(words.At(2), QByteArray("Ravik"));
}

void TestTextArray::indexOutsideBoundsIsAnError_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("index 0 is below one") << 0 << false << 4 << qt::kBelowOneMessage;
    QTest::newRow("negative index is below one") << -1 << false << 4 << qt::kBelowOneMessage;
    // The array made from "Tamsel Ravik" has 2 elements, so 3 is the first index past the end.
    QTest::newRow("index past the count is above the bound")
        << 3 << false << 1 << qt::kAboveBoundMessage;
    QTest::newRow("index 1 of an empty array is above the bound")
        << 1 << true << 1 << qt::kAboveBoundMessage;
}

// The layer reports the broken bound to its caller, with the fatal error table's code and
// message; the window turns it into its error box (test_strip_renderer, test_lifecycle).
void TestTextArray::indexOutsideBoundsIsAnError() {
    QFETCH(int, index);
    QFETCH(bool, empty);
    QFETCH(int, code);
    QFETCH(QString, message);
    const TextArray words = SplitText(empty ? "" : "Tamsel Ravik", " ");
    try {
        words.At(index);
        // Reached only when At returns normally. An exception of another type is not caught below
        // and does not count as the expected error.
        QFAIL("no error for an index outside the bounds");
    } catch (const RoutineError& error) {
        QCOMPARE(int(error.Code()), code);
        QCOMPARE(error.Message(), message);
    }
}

int main(int argc, char** argv) {
    return qt::StripTestMain<TestTextArray>(argc, argv);
}

#include "test_text_array.moc"
