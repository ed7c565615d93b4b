// Underline and strike-out as the platform draws them: one line per text output, across its whole
// advance, at the place and thickness of the selected font, even where a fallback font supplies
// some glyphs; for a text the selected font draws alone, exactly where Qt's own line goes.
#include <QPainter>
#include <QtTest>
#include <set>

#include "SurfaceTestSupport.h"
#include "strip/DrawSurface.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// The tables can spell their words as UTF-8 literals, while the surface takes the encoded Text.
Text T(const char* utf8) {
    return TextFromUnicode(QString::fromUtf8(utf8));
}

// The top left corner of the text, not its baseline: the Qt comparison adds the ascent itself. Its
// x is also the first column in which a line may appear.
constexpr QPoint kAt(40, 50);
constexpr QRgb kRed = qRgb(204, 0, 0);

// The rows fill this by position: Style{12, false, true} is 12 pt, not bold, italic.
struct Style {
    int points = 10;
    bool bold = false;
    bool italic = false;
};

// Leaves underline and strike-out alone, so that each caller can switch on just the line it tests
// and everything else stays equal between the pictures.
void Apply(DrawSurface& surface, const Style& style) {
    surface.SetFontSize(style.points);
    surface.SetFontBold(style.bold ? 1 : 0);
    surface.SetFontItalic(style.italic ? 1 : 0);
    // 204 is CC in the lowest byte, which holds red in this colour number. It has to stay equal to
    // kRed, because the line's pixels are compared with that constant.
    surface.SetTextColor(204);
}

// The text written at kAt on the plain button-face panel, with or without the line.
QImage Draw(const Text& text, const Style& style, bool strikeOut, bool line) {
    // A new surface for each picture, so no earlier text or font setting can show up in the
    // difference between two of them.
    DrawSurface surface;
    Apply(surface, style);
    if (strikeOut)
        surface.SetFontStrikeOut(line ? 1 : 0);
    else
        surface.SetFontUnderline(line ? 1 : 0);
    surface.WriteAt(kAt.x(), kAt.y(), text);
    return surface.OffscreenImage();
}

int AdvanceOf(const Text& text, const Style& style) {
    DrawSurface surface;
    Apply(surface, style);
    return QFontMetrics(surface.PlatformFont()).horizontalAdvance(TextToUnicode(text));
}

// The rows in which the line changed any pixel.
std::set<int> ChangedRows(const QImage& with, const QImage& without) {
    // Being ordered, the set gives the line's top row first and its bottom row last, which the
    // check for contiguous rows relies on. Both pictures must have the same size, as the loops
    // take their limits from the first.
    std::set<int> rows;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                rows.insert(y);
    return rows;
}

QString RowsText(const std::set<int>& rows) {
    QStringList list;
    for (int row : rows)
        list << QString::number(row);
    return list.join(u',');
}

} // namespace

// Needed for Style to be a column type in the test tables. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Style)

class TextLinesTest : public QObject {
    Q_OBJECT
private slots:
    void oneLineAcrossMixedText_data();
    void oneLineAcrossMixedText();
    void latinLinesWhereQtPutsThem_data();
    void latinLinesWhereQtPutsThem();
};

void TextLinesTest::oneLineAcrossMixedText_data() {
    QTest::addColumn<Text>("text");
    QTest::addColumn<Style>("style");
    QTest::addColumn<bool>("strikeOut");
    // Latin words set the reference: the mixed text's line must lie in the same rows.
    QTest::addColumn<Text>("latin");
    QTest::newRow("underline: Chinese, then Latin, bold 10 pt (the strip's words)")
        << T("百度一下 Ravik") << Style{10, true} << false << T("Ravik");
    QTest::newRow("underline: Latin, then Chinese, 12 pt")
        << T("Tamsel 谷歌") << Style{12, false} << false << T("Tamsel");
    // There is no Latin word in this text, so the reference is another word drawn in the same
    // style; only the rows of its line matter, not its width.
    QTest::newRow("underline: Chinese alone, 14 pt bold")
        << T("你要找的是不是") << Style{14, true} << false << T("lorvane");
    QTest::newRow("underline: Latin between Chinese, italic 12 pt")
        << T("百度 Ravik 一下") << Style{12, false, true} << false << T("Ravik");
    QTest::newRow("strike-out: Chinese, then Latin, bold 10 pt")
        << T("百度一下 Ravik") << Style{10, true} << true << T("Ravik");
    QTest::newRow("strike-out: Latin, then Chinese, 14 pt")
        << T("Tamsel 谷歌") << Style{14, false} << true << T("Tamsel");
}

void TextLinesTest::oneLineAcrossMixedText() {
    QFETCH(Text, text);
    QFETCH(Style, style);
    QFETCH(bool, strikeOut);
    QFETCH(Text, latin);
    const QImage with = Draw(text, style, strikeOut, true);
    const QImage without = Draw(text, style, strikeOut, false);
    const std::set<int> rows = ChangedRows(with, without);
    // Has to come before the contiguity check, which reads the first and last element and would be
    // undefined on an empty set.
    QVERIFY2(!rows.empty(), qPrintable("no line drawn; saved " + SaveForInspection(with, "line")));
    const std::set<int> latinRows =
        ChangedRows(Draw(latin, style, strikeOut, true), Draw(latin, style, strikeOut, false));
    QVERIFY2(rows == latinRows,
             qPrintable(QStringLiteral("rows %1, a Latin word's line lies in rows %2; saved %3")
                            .arg(RowsText(rows), RowsText(latinRows),
                                 SaveForInspection(with, "mixed-line"))));
    // Contiguous rows, solid in the text colour over the whole advance and nowhere else.
    QCOMPARE(*rows.rbegin() - *rows.begin() + 1, static_cast<int>(rows.size()));
    const int advance = AdvanceOf(text, style);
    for (int y : rows) {
        for (int x = 0; x < with.width(); ++x) {
            // The advance is a half-open range: 100 pixels from x = 40 cover columns 40 to 139.
            const bool inside = x >= kAt.x() && x < kAt.x() + advance;
            // Compared with the exact colour and not with the picture without a line, since a
            // stroke of a glyph may already have coloured the pixel.
            if (inside && with.pixel(x, y) != kRed)
                QFAIL(qPrintable(QStringLiteral("(%1,%2) is %3 inside the line; saved %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Hex(with.pixel(x, y)), SaveForInspection(with, "gap"))));
            // Outside, the picture without the line is the reference, because a glyph may reach
            // beyond the advance, as italic ones can.
            if (!inside && with.pixel(x, y) != without.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("(%1,%2) changed outside the advance %3..%4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(kAt.x())
                                     .arg(kAt.x() + advance - 1)));
        }
    }
}

void TextLinesTest::latinLinesWhereQtPutsThem_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<bool>("strikeOut");
    // Eight sizes, two weights and two kinds of line make 32 rows; the italic row after the loops
    // is the 33rd.
    for (const int points : {7, 9, 10, 12, 14, 18, 24, 30}) {
        for (const bool bold : {false, true}) {
            for (const bool strikeOut : {false, true}) {
                const QString name = QStringLiteral("%1 pt%2, %3")
                                         .arg(points)
                                         .arg(bold ? " bold" : "")
                                         .arg(strikeOut ? "strike-out" : "underline");
                QTest::newRow(qPrintable(name)) << Style{points, bold} << strikeOut;
            }
        }
    }
    QTest::newRow("12 pt italic, underline") << Style{12, false, true} << false;
}

// Against QPainter drawing the same font with Qt's own line: the same pixels, to the byte.
void TextLinesTest::latinLinesWhereQtPutsThem() {
    QFETCH(Style, style);
    QFETCH(bool, strikeOut);
    const Text text = T("Tamsel Ravik lorvane");
    DrawSurface surface;
    Apply(surface, style);
    if (strikeOut)
        surface.SetFontStrikeOut(1);
    else
        surface.SetFontUnderline(1);
    // The copy is taken before any text is written, so both drawings start from the same blank
    // panel and any difference comes from the text or its line.
    QImage expected = surface.OffscreenImage().copy();
    surface.WriteAt(kAt.x(), kAt.y(), text);
    {
        const QFont font = surface.PlatformFont();
        // If the font did not carry the line, QPainter would draw the expected picture without one
        // and the comparison would test something else.
        QVERIFY(strikeOut ? font.strikeOut() : font.underline());
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(kRed));
        // WriteAt takes the top of the text and drawText the baseline, hence the ascent: with an
        // ascent of 13 the baseline lies at y = 50 + 13 = 63.
        painter.drawText(kAt + QPoint(0, QFontMetrics(font).ascent()), TextToUnicode(text));
    }
    const QString difference =
        FirstDifference(surface.OffscreenImage(), expected, QStringLiteral("latin-line"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(TextLinesTest)
#include "test_text_lines.moc"
