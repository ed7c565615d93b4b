// The drawing surface without a window: background painting and picture placement, Clear, the
// font setters, text placement and the write position, the size-change rule, change reports.
#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>
#include <functional>

#include "SurfaceTestSupport.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/PicturePlacement.h"
#include "strip/ScreenSettings.h"
#include "strip/StripRenderer.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace quillfen {
// Qt Test finds this overload by argument-dependent lookup, which is why it stands in LogFont's
// namespace, and prints both records with it when a comparison fails. Qt Test releases the result
// with delete[], so it must be a copy made by qstrdup; a pointer into the temporary byte array
// would dangle.
char* toString(const LogFont& f) {
    return qstrdup(QStringLiteral("{h %1 w %2 esc %3 ori %4 weight %5 i %6 u %7 s %8 cs %9 "
                                  "out %10 clip %11 q %12 pitch %13 face \"%14\"}")
                       .arg(f.lfHeight)
                       .arg(f.lfWidth)
                       .arg(f.lfEscapement)
                       .arg(f.lfOrientation)
                       .arg(f.lfWeight)
                       .arg(f.lfItalic)
                       .arg(f.lfUnderline)
                       .arg(f.lfStrikeOut)
                       .arg(f.lfCharSet)
                       .arg(f.lfOutPrecision)
                       .arg(f.lfClipPrecision)
                       .arg(f.lfQuality)
                       .arg(f.lfPitchAndFamily)
                       .arg(TextToUnicode(f.lfFaceName))
                       .toUtf8()
                       .constData());
}
} // namespace quillfen

// Lets a table column carry the type inside a QVariant, for addColumn and QFETCH. The macro has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(quillfen::LogFont)
Q_DECLARE_METATYPE(quillfen::PictureLayout)

namespace {

// Converts a UTF-8 literal to the surface's encoding by way of Unicode. Byte counts change with
// it: 黑体 is 6 bytes in this source and 4 in the Text.
Text T(const char* utf8) {
    return TextFromUnicode(QString::fromUtf8(utf8));
}

QList<Text> Texts(std::initializer_list<const char*> utf8) {
    QList<Text> texts;
    for (const char* t : utf8)
        texts.append(T(t));
    return texts;
}

// An invalid QVariant becomes an OptInt without a value, an argument left out. That keeps it apart
// from 0, which is a value of its own: a width of 0 clears nothing, a width left out reaches to
// the panel's edge.
OptInt Opt(const QVariant& v) {
    return v.isValid() ? OptInt(v.toInt()) : OptInt();
}

// Measures with the font the surface has at the time of the call, so size, weight and face must be
// set before. This is also the distance by which a written text is expected to move the write
// position.
int Advance(const DrawSurface& surface, const char* utf8) {
    return QFontMetrics(surface.PlatformFont()).horizontalAdvance(QString::fromUtf8(utf8));
}

// Ascent plus descent, without the gap between lines. A line break moves down by this height plus
// 2 pixels, which the tests add themselves.
int CellHeight(const DrawSurface& surface) {
    const QFontMetrics metrics(surface.PlatformFont());
    return metrics.ascent() + metrics.descent();
}

// The smallest rectangle holding every pixel that differs between the two pictures.
QRect ChangedArea(const QImage& after, const QImage& before) {
    // Starts as a null rectangle, and uniting that with a pixel gives the pixel, so equal pictures
    // return an empty area. The second picture must be at least as large as the first, since both
    // are read at the same points.
    QRect area;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

QString RectText(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every call goes through SaveForInspection, so the loops below call it only once a pixel has
// already failed.
QString At(const QImage& image, int x, int y, const QString& what) {
    return QStringLiteral("%1 at (%2,%3) is %4; picture saved to %5")
        .arg(what)
        .arg(x)
        .arg(y)
        .arg(Hex(image.pixel(x, y)), SaveForInspection(image, what));
}

// Full chroma keeps the colours from bleeding over the borders of the quadrants, and the high
// quality keeps them close to kQuadrantColours, so samples can be compared with those within a
// small tolerance.
ByteString QuadrantJpeg(QSize size) {
    JpegOptions options;
    options.quality = 95;
    options.fullChroma = true;
    return EncodeJpeg(MakeQuadrants(size), options);
}

// Loses detail to the JPEG encoding, which does no harm: its users compare with DecodedPicture(),
// with an earlier state of the surface or with another surface given the same bytes, and not with
// the pattern itself.
ByteString PatternJpeg(QSize size, int seed = 1) {
    JpegOptions options;
    options.quality = 95;
    return EncodeJpeg(MakeTestPattern(size, seed), options);
}

// Pixels the surface must hold: the picture at `at` where it lies, the background elsewhere.
QString CheckPictureAt(const QImage& image, const QImage& picture, QPoint at, QRgb background) {
    // The comparison is exact and stops at the first wrong pixel, row by row; an empty string
    // means that all agree. With a null picture this rectangle is empty and contains no point, so
    // the whole image must be background.
    const QRect placed(at, picture.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want =
                placed.contains(x, y) ? picture.pixel(x - at.x(), y - at.y()) : background;
            if (image.pixel(x, y) != want)
                return At(image, x, y, QStringLiteral("pixel (want %1)").arg(Hex(want)));
        }
    return {};
}

} // namespace

// Tests that need a surface build their own, so no state passes from one to the next. The expected
// numbers assume a display of 96 dpi with smooth scaling and Liberation Sans as the font found for
// Arial; initialState, fontSetters and stretchedPictureIsHalftoned check this, so on a differing
// display their failures explain the others.
class DrawSurfaceTest : public QObject {
    Q_OBJECT
private slots:
    void initialState();
    void centredPlacement_data();
    void centredPlacement();
    void centredPictureOnThePanel_data();
    void centredPictureOnThePanel();
    void stretchedPictureIsHalftoned();
    void otherLayouts_data();
    void otherLayouts();
    void clearRectangle_data();
    void clearRectangle();
    void clearPlacesPictureByTheWholePanel();
    void samePictureTwiceRebuildsTheImage();
    void undecodablePictureLeavesTheBackground_data();
    void undecodablePictureLeavesTheBackground();
    void fontSetters_data();
    void fontSetters();
    void fontHeightForPoints_data();
    void fontHeightForPoints();
    void fontMembersKeepTheirValues();
    void platformFont_data();
    void platformFont();
    void writePositions_data();
    void writePositions();
    void cellTopLeftPlacement();
    void lineBreaksDrawBelow_data();
    void lineBreaksDrawBelow();
    void underlineSpansTheAdvance_data();
    void underlineSpansTheAdvance();
    void textColourOverTransparentBackground();
    void opaqueTextBackgroundFillsTheCell();
    void textIsCutAtThePanelEdge();
    void textOutsideThePanelOnlyMoves_data();
    void textOutsideThePanelOnlyMoves();
    void escapementRotatesAboutTheCellCorner_data();
    void escapementRotatesAboutTheCellCorner();
    void sizeChangeRule_data();
    void sizeChangeRule();
    void changeReportsCoverEveryChangedPixel_data();
    void changeReportsCoverEveryChangedPixel();
    void textsPastTheEdgeMoveAsDrawnOnes_data();
    void textsPastTheEdgeMoveAsDrawnOnes();
    void textsPastTheEdgeOutliveTheirBytes();
    void copyOfThePictureKeepsItsPixels();
};

void DrawSurfaceTest::initialState() {
    DrawSurface surface;
    // Rectangles and margins expected further down are worked out from this size of a new surface.
    QCOMPARE(surface.ClientSize(), QSize(659, 127));
    QCOMPARE(surface.OffscreenImage().size(), QSize(659, 127));
    QCOMPARE(surface.OffscreenImage().format(), QImage::Format_RGB32);
    // Read from the palette and not written as a number, so the test holds whatever grey the style
    // uses.
    const QRgb face = QGuiApplication::palette().color(QPalette::Button).rgb();
    QCOMPARE(surface.EffectiveBackgroundRgb(), face);
    const QString wrong = CheckPictureAt(surface.OffscreenImage(), QImage(), {}, face);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(surface.WritePosition(), QPoint(0, 0));
    QCOMPARE(surface.PlatformFont().pixelSize(), 12);
    // QFontInfo tells which font is really used. The QFont's own family() would give back the name
    // asked for, Arial, as platformFont checks.
    QCOMPARE(QFontInfo(surface.PlatformFont()).family(), QStringLiteral("Liberation Sans"));
    // A background colour of its own replaces the button face.
    surface.SetBackgroundColor(0x00332211);
    // Colours passed to the surface hold red in the lowest byte: 0x00332211 is red 0x11, green
    // 0x22, blue 0x33. In the same way 204 is a dark red and 0x00FF0000 pure blue in the tests
    // below.
    QCOMPARE(surface.EffectiveBackgroundRgb(), qRgb(0x11, 0x22, 0x33));
}

// A picture that fits the panel keeps its size and is centred, with half pixels cut off: 651x121
// leaves margins of 8 / 2 = 4 and 6 / 2 = 3. A larger one is scaled by a single factor, so that
// both sides fit, and is then centred.
void DrawSurfaceTest::centredPlacement_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<bool>("stretched");
    QTest::newRow("659x127 covers the panel") << QSize(659, 127) << QRect(0, 0, 659, 127) << false;
    QTest::newRow("651x121 at (4,3)") << QSize(651, 121) << QRect(4, 3, 651, 121) << false;
    QTest::newRow("1318x254 halved at (0,0)") << QSize(1318, 254) << QRect(0, 0, 659, 127) << true;
    // The width decides: at a factor of 659 / 800 the height is 82.375, cut to 82. Half of the
    // remaining 44.6 rows, cut to 22, is the top.
    QTest::newRow("800x100 to 659x82 at (0,22)")
        << QSize(800, 100) << QRect(0, 22, 659, 82) << true;
    // (659 - 100) / 2 = 279.5 is cut to 279 and (127 - 50) / 2 = 38.5 to 38.
    QTest::newRow("100x50 centred, odd margins truncated")
        << QSize(100, 50) << QRect(279, 38, 100, 50) << false;
    // The height decides: 127 / 254 halves the picture to 100x127, and (659 - 100) / 2 = 279.5
    // gives the left edge 279.
    QTest::newRow("200x254 too tall: fitted in its own width")
        << QSize(200, 254) << QRect(279, 0, 100, 127) << true;
    // The height is 100 * 659 / 1070 = 61.59, cut to 61. The top of 32 agrees with half of 127 -
    // 61.59 = 65.41; half of 127 - 61 would be 33. Computing the margin from the rounded height
    // would therefore move the picture by one row.
    QTest::newRow("1070x100: the double product truncates to 658")
        << QSize(1070, 100) << QRect(0, 32, 658, 61) << true;
    QTest::newRow("1x1 in the middle") << QSize(1, 1) << QRect(329, 63, 1, 1) << false;
    // The height of 0.0659 is cut to 0: an empty target is a valid result and still counts as
    // stretched.
    QTest::newRow("10000x1 shrinks to nothing") << QSize(10000, 1) << QRect(0, 63, 659, 0) << true;
}

void DrawSurfaceTest::centredPlacement() {
    QFETCH(QSize, picture);
    QFETCH(QRect, target);
    QFETCH(bool, stretched);
    // Asks for the placement alone, without a surface, so a wrong rectangle shows up here apart
    // from any mistake in painting.
    const Placement placement = CenteredPlacement(QSize(659, 127), picture);
    QVERIFY2(placement.target == target, qPrintable(RectText(placement.target)));
    QCOMPARE(placement.stretched, stretched);
}

void DrawSurfaceTest::centredPictureOnThePanel_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("target");
    QTest::newRow("659x127 at (0,0)") << QSize(659, 127) << QRect(0, 0, 659, 127);
    QTest::newRow("651x121 at (4,3) in a 4- and 3-pixel frame")
        << QSize(651, 121) << QRect(4, 3, 651, 121);
    QTest::newRow("1318x254 at (0,0) at 659x127") << QSize(1318, 254) << QRect(0, 0, 659, 127);
    QTest::newRow("800x100 at (0,22) at 659x82") << QSize(800, 100) << QRect(0, 22, 659, 82);
}

void DrawSurfaceTest::centredPictureOnThePanel() {
    QFETCH(QSize, picture);
    QFETCH(QRect, target);
    DrawSurface surface;
    // A position away from the corner shows the difference between the two calls: setting a
    // picture leaves it alone, Clear() without arguments moves it to (0,0).
    surface.SetWritePosition(5, 6);
    surface.SetBackgroundPicture(QuadrantJpeg(picture));
    QCOMPARE(surface.DecodedPicture().size(), picture);
    QCOMPARE(surface.WritePosition(), QPoint(5, 6));
    surface.Clear();
    QCOMPARE(surface.WritePosition(), QPoint(0, 0));
    const QImage& image = surface.OffscreenImage();
    const QRgb background = surface.EffectiveBackgroundRgb();
    if (picture == target.size()) {
        // At natural size the picture's pixels are copied unchanged.
        const QString wrong =
            CheckPictureAt(image, surface.DecodedPicture(), target.topLeft(), background);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }
    // Around the picture the background must be exact, with no tolerance: scaling may not spill a
    // single pixel over the target's edge.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!target.contains(x, y) && image.pixel(x, y) != background)
                QFAIL(qPrintable(At(image, x, y, "background")));
    // Scaled, not cropped: each quadrant fills its quarter of the target, to its corners.
    const int halfW = target.width() / 2;
    const int halfH = target.height() / 2;
    for (int q = 0; q < 4; ++q) {
        // The index runs as in kQuadrantColours: q % 2 is the column, q / 2 the row. For a 659x127
        // target the halves are 329 and 63, so q = 3 covers the 329x63 pixels from (329,63) and is
        // sampled at (493,94), far from the borders where scaling mixes colours.
        const QRect quarter(target.x() + (q % 2) * halfW, target.y() + (q / 2) * halfH, halfW,
                            halfH);
        const QPoint p = quarter.center();
        if (!Near(image.pixel(p), kQuadrantColours[q], 16))
            QFAIL(qPrintable(At(image, p.x(), p.y(), QStringLiteral("quadrant %1").arg(q))));
    }
    for (const QPoint corner :
         {target.topLeft(), target.topRight(), target.bottomLeft(), target.bottomRight()}) {
        // Picks the colour from the side of the centre on which the corner lies. In a target 659
        // wide the centre is x = 329, so x = 0 gives the left colours and x = 658 the right ones.
        // A cropped picture would show a wrong colour in at least one corner.
        const int q =
            (corner.x() > target.center().x() ? 1 : 0) + (corner.y() > target.center().y() ? 2 : 0);
        if (!Near(image.pixel(corner), kQuadrantColours[q], 16))
            QFAIL(qPrintable(At(image, corner.x(), corner.y(), "corner")));
    }
}

void DrawSurfaceTest::stretchedPictureIsHalftoned() {
    // The grey expected below comes from smooth scaling, so the screen's setting is checked first;
    // otherwise each sample would fail without telling why.
    QVERIFY2(PrimaryScreenSettings().stretch == Qt::SmoothTransformation,
             "the offscreen display has true colour");
    // One-pixel checks: averaging gives grey, dropping pixels would keep black or white.
    QImage checks(1318, 254, QImage::Format_RGB32);
    for (int y = 0; y < checks.height(); ++y)
        for (int x = 0; x < checks.width(); ++x)
            checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // A single grey component at quality 100 brings the one-pixel checks through the JPEG almost
    // as black and white. A coarser encoding would blur them itself and hide what the scaling
    // does.
    JpegOptions options;
    options.quality = 100;
    options.grey = true;
    DrawSurface surface;
    surface.SetBackgroundPicture(EncodeJpeg(checks, options));
    const QImage& decoded = surface.DecodedPicture();
    const QImage& image = surface.OffscreenImage();
    for (int y = 10; y < 117; y += 7)
        for (int x = 10; x < 649; x += 13) {
            // Halving 1318x254 maps a panel pixel to the 2x2 block at twice its coordinates. Such
            // a block holds two black and two white pixels, so its mean is close to 510 / 4 = 127.
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    sum += qGray(decoded.pixel(2 * x + dx, 2 * y + dy));
            const int mean = sum / 4;
            const int got = qGray(image.pixel(x, y));
            // Two conditions: the pixel must lie near the mean of its own block, and also between
            // 64 and 192, which a pixel merely picked from the block, nearly black or white,
            // cannot meet.
            if (std::abs(got - mean) > 24 || got < 64 || got > 192)
                QFAIL(qPrintable(
                    At(image, x, y, QStringLiteral("halftone (block mean %1)").arg(mean))));
        }
}

void DrawSurfaceTest::otherLayouts_data() {
    QTest::addColumn<PictureLayout>("layout");
    QTest::addColumn<QRect>("clear");
    QTest::newRow("top-left, whole panel") << PictureLayout::TopLeft << QRect(0, 0, 659, 127);
    QTest::newRow("tiled, whole panel") << PictureLayout::Tiled << QRect(0, 0, 659, 127);
    // The picture is 100x50, so this rectangle, x 95 to 214 and y 45 to 114, crosses the tile
    // edges at x = 100 and 200 and at y = 50 and 100.
    QTest::newRow("tiled, a rectangle across tile edges")
        << PictureLayout::Tiled << QRect(95, 45, 120, 70);
    // Covers x 80 to 139 and y 30 to 79, so it holds part of the picture, which ends at x = 100
    // and y = 50, and plain background beyond both of these edges.
    QTest::newRow("top-left, a rectangle across the picture's edge")
        << PictureLayout::TopLeft << QRect(80, 30, 60, 50);
}

void DrawSurfaceTest::otherLayouts() {
    QFETCH(PictureLayout, layout);
    QFETCH(QRect, clear);
    DrawSurface surface;
    // The layout is set before the picture, because setting the picture is what builds the image;
    // the other way round the image would still show the default layout.
    surface.SetLayout(layout);
    surface.SetBackgroundPicture(PatternJpeg(QSize(100, 50)));
    const QImage before = surface.OffscreenImage();
    // A colour of its own shows where Clear painted background and where it did not.
    surface.SetBackgroundColor(0x00FF8000);
    surface.Clear(clear.x(), clear.y(), clear.width(), clear.height());
    const QImage& image = surface.OffscreenImage();
    const QImage& picture = surface.DecodedPicture();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Outside the cleared rectangle the old pixels must stay, although the background
            // colour has changed in the meantime.
            QRgb want = before.pixel(x, y);
            if (clear.contains(x, y)) {
                // Tiles are counted from the panel's corner and not from that of the cleared
                // rectangle: panel pixel (214,114) shows picture pixel (14,14). A partial Clear
                // therefore joins the tiles around it without a seam.
                if (layout == PictureLayout::Tiled)
                    want = picture.pixel(x % 100, y % 50);
                else
                    want = x < 100 && y < 50 ? picture.pixel(x, y) : qRgb(0, 0x80, 0xFF);
            }
            if (image.pixel(x, y) != want)
                QFAIL(
                    qPrintable(At(image, x, y, QStringLiteral("pixel (want %1)").arg(Hex(want)))));
        }
}

// The painted column is the rectangle cut to the panel. The position column is its top-left corner
// before that cut, with the edges in order, and so may lie outside the panel.
void DrawSurfaceTest::clearRectangle_data() {
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("top");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<QRect>("painted");
    QTest::addColumn<QPoint>("position");
    const QVariant none;
    QTest::newRow("no arguments: the whole panel")
        << none << none << none << none << QRect(0, 0, 659, 127) << QPoint(0, 0);
    QTest::newRow("a full rectangle") << QVariant(10) << QVariant(20) << QVariant(30)
                                      << QVariant(40) << QRect(10, 20, 30, 40) << QPoint(10, 20);
    // The edges are 100 and 100 - 30 = 70 across, 50 and 50 - 20 = 30 down. Put in order they run
    // from 70 to 100 and from 30 to 50, and the position is the smaller pair.
    QTest::newRow("negative sizes swap the edges")
        << QVariant(100) << QVariant(50) << QVariant(-30) << QVariant(-20) << QRect(70, 30, 30, 20)
        << QPoint(70, 30);
    // A width left out ends at the panel's edge, which leaves 659 - 600 = 59 columns.
    QTest::newRow("left only: up to the right edge")
        << QVariant(600) << none << none << none << QRect(600, 0, 59, 127) << QPoint(600, 0);
    QTest::newRow("width only: from the left edge")
        << none << none << QVariant(50) << none << QRect(0, 0, 50, 127) << QPoint(0, 0);
    // With the width left out the other edge is 659, left of the 700 given. In order the edges are
    // 659 and 700, wholly outside the panel: nothing is painted, but the position still moves to
    // 659.
    QTest::newRow("left beyond the right edge swaps with it")
        << QVariant(700) << none << none << none << QRect() << QPoint(659, 0);
    // The edges are -10 and 20, so 20 columns and 20 rows lie inside. The position keeps the uncut
    // -10.
    QTest::newRow("partly outside: painted inside, corner outside")
        << QVariant(-10) << QVariant(-10) << QVariant(30) << QVariant(30) << QRect(0, 0, 20, 20)
        << QPoint(-10, -10);
    QTest::newRow("zero width paints nothing")
        << QVariant(10) << QVariant(10) << QVariant(0) << QVariant(20) << QRect() << QPoint(10, 10);
}

void DrawSurfaceTest::clearRectangle() {
    QFETCH(QVariant, left);
    QFETCH(QVariant, top);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(QRect, painted);
    QFETCH(QPoint, position);
    DrawSurface surface;
    QRect reported;
    surface.SetChangedCallback([&](const QRect& r) { reported |= r; });
    // Read before the colour is changed, as the function returns the colour in force at the time
    // of the call.
    const QRgb face = surface.EffectiveBackgroundRgb();
    surface.SetWritePosition(33, 44);
    // The callback is already in place, so this also shows that a new colour alone neither
    // repaints nor reports anything; it takes effect with the next Clear.
    surface.SetBackgroundColor(0x00FF0000);
    surface.Clear(Opt(left), Opt(top), Opt(width), Opt(height));
    QCOMPARE(surface.WritePosition(), position);
    const QImage& image = surface.OffscreenImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = painted.contains(x, y) ? qRgb(0, 0, 255) : face;
            if (image.pixel(x, y) != want)
                QFAIL(
                    qPrintable(At(image, x, y, QStringLiteral("pixel (want %1)").arg(Hex(want)))));
        }
    // The union of all reports must equal the painted area, neither more nor less. In the rows
    // that paint nothing it has to stay empty.
    QVERIFY2(reported == painted, qPrintable(RectText(reported)));
}

void DrawSurfaceTest::clearPlacesPictureByTheWholePanel() {
    DrawSurface surface;
    surface.SetLayout(PictureLayout::TopLeft);
    surface.SetBackgroundPicture(PatternJpeg(QSize(651, 121)));
    const QImage topLeft = surface.OffscreenImage();
    const QImage& picture = surface.DecodedPicture();
    // Changing the layout repaints nothing by itself: outside the three rectangles the picture
    // must still be seen at (0,0), where the top-left layout put it.
    surface.SetLayout(PictureLayout::Centered);
    // The first and last rectangles lie in opposite corners and include parts of the 4- and
    // 3-pixel frame around the centred picture, the middle one lies inside it. Were the picture
    // centred in each cleared rectangle instead of the panel, its pixels would be shifted in all
    // three.
    const QList<QRect> rects = {QRect(0, 0, 20, 10), QRect(300, 50, 100, 40),
                                QRect(640, 110, 19, 17)};
    for (const QRect& r : rects)
        surface.Clear(r.x(), r.y(), r.width(), r.height());
    const QImage& image = surface.OffscreenImage();
    const QRect centred(4, 3, 651, 121);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            bool cleared = false;
            for (const QRect& r : rects)
                cleared = cleared || r.contains(x, y);
            QRgb want = topLeft.pixel(x, y);
            if (cleared)
                want = centred.contains(x, y) ? picture.pixel(x - 4, y - 3)
                                              : surface.EffectiveBackgroundRgb();
            if (image.pixel(x, y) != want)
                QFAIL(
                    qPrintable(At(image, x, y, QStringLiteral("pixel (want %1)").arg(Hex(want)))));
        }
}

void DrawSurfaceTest::samePictureTwiceRebuildsTheImage() {
    const ByteString picture = PatternJpeg(QSize(659, 127));
    DrawSurface surface;
    surface.SetBackgroundPicture(picture);
    const QImage fresh = surface.OffscreenImage();
    surface.SetFontSize(14);
    surface.WriteAt(10, 10, T("written before"));
    surface.SetWritePosition(50, 60);
    // Makes sure that the text left a mark. Without one, a call that did nothing at all would pass
    // the comparison below.
    QVERIFY(surface.OffscreenImage() != fresh);
    QRect reported;
    // Assigns instead of uniting, so the last report has to cover the whole panel by itself.
    surface.SetChangedCallback([&](const QRect& r) { reported = r; });
    // Equal bytes must not be taken for "nothing to do": setting a picture builds the image anew
    // and so removes the text, while the write position stays.
    surface.SetBackgroundPicture(picture);
    const QString difference = FirstDifference(surface.OffscreenImage(), fresh, "rebuilt");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(surface.WritePosition(), QPoint(50, 60));
    QCOMPARE(reported, QRect(0, 0, 659, 127));
}

void DrawSurfaceTest::undecodablePictureLeavesTheBackground_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("six bytes that are no picture") << QByteArray("abcdef");
    // A real JPEG cut within its first segments: it starts like a picture but has no pixels to
    // decode.
    QTest::newRow("five bytes of a JPEG") << PatternJpeg(QSize(16, 16)).left(5);
    // The start marker alone suggests a JPEG, so these bytes can fail only once decoding is tried.
    QTest::newRow("JPEG start marker, then noise")
        << QByteArray("\xFF\xD8 this is not a JPEG stream");
    QTest::newRow("a BMP header (kind not decoded)") << QByteArray("BM").append(60, '\0');
}

void DrawSurfaceTest::undecodablePictureLeavesTheBackground() {
    QFETCH(QByteArray, bytes);
    DrawSurface surface;
    // A good picture comes first, so that the test can tell a surface that drops the old picture
    // from one that keeps it when the new bytes are refused.
    surface.SetBackgroundPicture(PatternJpeg(QSize(659, 127)));
    QVERIFY(!surface.DecodedPicture().isNull());
    surface.SetBackgroundPicture(bytes);
    // Refused bytes are not stored either: both the bytes and the decoded picture are empty
    // afterwards, and Clear paints the bare background.
    QVERIFY(surface.BackgroundPicture().isEmpty());
    QVERIFY(surface.DecodedPicture().isNull());
    surface.Clear();
    const QString wrong =
        CheckPictureAt(surface.OffscreenImage(), QImage(), {}, surface.EffectiveBackgroundRgb());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Names the setter a row calls. The number goes to each of them except Face, which takes the bytes
// of the face column and ignores the number.
enum class Setter { Angle, Bold, Italic, StrikeOut, Underline, Size, Face };
Q_DECLARE_METATYPE(Setter)

void DrawSurfaceTest::fontSetters_data() {
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<LogFont>("expected");
    // Builds the expected record from a default LogFont with one change. Since whole records are
    // compared, a setter that touched another member would fail; this also needs a new surface to
    // start with exactly the default LogFont.
    const auto with = [](auto change) {
        LogFont font;
        change(font);
        return font;
    };
    const QByteArray none;
    // The height is minus the points times dpi / 72, rounded: 10 * 96 / 72 = 13.33 gives -13, 12
    // gives -16 exactly, and 14 gives 18.67 and so -19.
    QTest::newRow("size 10 at 96 dpi gives -13")
        << Setter::Size << 10 << none << with([](LogFont& f) { f.lfHeight = -13; });
    QTest::newRow("size 12 at 96 dpi gives -16")
        << Setter::Size << 12 << none << with([](LogFont& f) { f.lfHeight = -16; });
    QTest::newRow("size 14 at 96 dpi gives -19")
        << Setter::Size << 14 << none << with([](LogFont& f) { f.lfHeight = -19; });
    QTest::newRow("size 0 gives 0")
        << Setter::Size << 0 << none << with([](LogFont& f) { f.lfHeight = 0; });
    QTest::newRow("a negative size counts as 0")
        << Setter::Size << -7 << none << with([](LogFont& f) { f.lfHeight = 0; });
    QTest::newRow("bold 5 gives 700")
        << Setter::Bold << 5 << none << with([](LogFont& f) { f.lfWeight = 700; });
    QTest::newRow("bold -1 gives 700")
        << Setter::Bold << -1 << none << with([](LogFont& f) { f.lfWeight = 700; });
    // The member becomes 0 and not the normal 400, so reading the weight back does not tell the
    // normal weight from one never chosen; PlatformFont is where 0 turns into 400.
    QTest::newRow("bold 0 gives 0, not 400")
        << Setter::Bold << 0 << none << with([](LogFont& f) { f.lfWeight = 0; });
    QTest::newRow("italic 3 gives 1")
        << Setter::Italic << 3 << none << with([](LogFont& f) { f.lfItalic = 1; });
    QTest::newRow("strike-out 9 gives 1")
        << Setter::StrikeOut << 9 << none << with([](LogFont& f) { f.lfStrikeOut = 1; });
    // 256 has a low byte of 0. Narrowing the number to a byte before testing it would switch the
    // underline off.
    QTest::newRow("underline 256 gives 1 (not its low byte)")
        << Setter::Underline << 256 << none << with([](LogFont& f) { f.lfUnderline = 1; });
    // Angles are tenths of a degree brought into the range 0 to 3599: -900 + 3600 = 2700 and 4500
    // - 3600 = 900. Escapement and orientation get the same value.
    const auto angle = [&](int a) {
        return with([a](LogFont& f) { f.lfEscapement = f.lfOrientation = a; });
    };
    QTest::newRow("angle -900 gives 2700") << Setter::Angle << -900 << none << angle(2700);
    QTest::newRow("angle -1 gives 3599") << Setter::Angle << -1 << none << angle(3599);
    // The remainder of -3600 is already 0. Adding a full turn to it, as is right for a negative
    // remainder, would leave 3600, outside the range.
    QTest::newRow("angle -3600 gives 0, not 3600") << Setter::Angle << -3600 << none << angle(0);
    QTest::newRow("angle 3600 gives 0") << Setter::Angle << 3600 << none << angle(0);
    QTest::newRow("angle 4500 gives 900") << Setter::Angle << 4500 << none << angle(900);
    const auto face = [&](const Text& name) {
        return with([name](LogFont& f) { f.lfFaceName = name; });
    };
    const Text songti = T("宋体");
    // Names of 1 to 31 bytes are kept; an empty one and one of 32 bytes are replaced by 宋体. A
    // Windows LOGFONT has room for 32 characters including the closing null, so 31 is the longest
    // that fits.
    QTest::newRow("face of 0 bytes gives 宋体")
        << Setter::Face << 0 << QByteArray() << face(songti);
    QTest::newRow("face of 32 bytes gives 宋体")
        << Setter::Face << 0 << QByteArray(32, 'A') << face(songti);
    QTest::newRow("face of 31 bytes is kept")
        << Setter::Face << 0 << QByteArray(31, 'A') << face(QByteArray(31, 'A'));
    QTest::newRow("face 黑体 (4 bytes) is kept")
        << Setter::Face << 0 << T("黑体") << face(T("黑体"));
    QTest::newRow("face of 1 byte is kept") << Setter::Face << 0 << QByteArray("X") << face("X");
}

void DrawSurfaceTest::fontSetters() {
    QFETCH(Setter, setter);
    QFETCH(int, value);
    QFETCH(QByteArray, face);
    QFETCH(LogFont, expected);
    DrawSurface surface;
    switch (setter) {
    case Setter::Angle:
        surface.SetFontAngle(value);
        break;
    case Setter::Bold:
        surface.SetFontBold(value);
        break;
    case Setter::Italic:
        surface.SetFontItalic(value);
        break;
    case Setter::StrikeOut:
        surface.SetFontStrikeOut(value);
        break;
    case Setter::Underline:
        surface.SetFontUnderline(value);
        break;
    case Setter::Size:
        // The offscreen display's resolution, as the sizes assume.
        QCOMPARE(PrimaryScreenSettings().dpiY, 96);
        surface.SetFontSize(value);
        break;
    case Setter::Face:
        surface.SetFontFaceName(face);
        break;
    }
    // Only the member changes; the stored record keeps its precisions, quality and pitch.
    QCOMPARE(surface.Font(), expected);
}

void DrawSurfaceTest::fontHeightForPoints_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("height");
    // Worked as minus points * dpi / 72: 9 * 96 / 72 is exactly 12, and 11 * 96 / 72 = 14.67
    // becomes 15.
    QTest::newRow("9 pt at 96 dpi: exactly 12") << 9 << 96 << -12;
    QTest::newRow("11 pt at 96 dpi: 14.67 rounds up") << 11 << 96 << -15;
    QTest::newRow("1 pt at 96 dpi: 1.33 rounds down") << 1 << 96 << -1;
    // 3 * 84 / 72 = 3.5 is the tie: the size is rounded away from zero to 4 before the sign is put
    // on.
    QTest::newRow("3 pt at 84 dpi: 3.5 rounds up") << 3 << 84 << -4;
    QTest::newRow("10 pt at 120 dpi: 16.67") << 10 << 120 << -17;
    QTest::newRow("12 pt at 144 dpi") << 12 << 144 << -24;
    QTest::newRow("negative points count as 0") << -12 << 96 << 0;
    // The product divided by 72 does not fit in 32 bits. MulDiv reports that as -1, and the minus
    // sign in front turns it into 1, which callers get as a positive height.
    QTest::newRow("beyond 32 bits MulDiv fails with -1") << INT32_MAX << 96 << 1;
}

void DrawSurfaceTest::fontHeightForPoints() {
    QFETCH(int, points);
    QFETCH(int, dpi);
    QFETCH(int, height);
    QCOMPARE(DrawSurface::FontHeightForPoints(points, dpi), height);
}

void DrawSurfaceTest::fontMembersKeepTheirValues() {
    DrawSurface surface;
    surface.SetFontBold(1);
    surface.SetFontSize(12);
    surface.SetFontUnderline(1);
    QCOMPARE(surface.Font().lfWeight, 700); // untouched by the other setters
    // Bold goes from on to off here, so the weight has to end as 0 and must neither stay at 700
    // nor return to the default of the record.
    surface.SetFontBold(0);
    LogFont expected;
    expected.lfHeight = -16;
    expected.lfWeight = 0;
    expected.lfUnderline = 1;
    QCOMPARE(surface.Font(), expected);
    const QFont& font = surface.PlatformFont();
    QCOMPARE(font.pixelSize(), 16);
    // The record holds weight 0, which asks for the default weight; the platform font must show it
    // as the normal one.
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(font.underline());
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
}

void DrawSurfaceTest::platformFont_data() {
    // Each row carries its own steps as a function, so one row may call several setters and
    // another none.
    QTest::addColumn<std::function<void(DrawSurface&)>>("setUp");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("strikeOut");
    QTest::addColumn<QString>("family");
    using Set = std::function<void(DrawSurface&)>;
    QTest::newRow("definition: Arial, 12 px, weight 400")
        << Set([](DrawSurface&) {}) << 12 << 400 << false << false << "Arial";
    QTest::newRow("bold is weight 700")
        << Set([](DrawSurface& s) { s.SetFontBold(1); }) << 12 << 700 << false << false << "Arial";
    QTest::newRow("weight 0 is the normal weight")
        << Set([](DrawSurface& s) { s.SetFontBold(0); }) << 12 << 400 << false << false << "Arial";
    QTest::newRow("italic and strike-out") << Set([](DrawSurface& s) {
        s.SetFontItalic(1);
        s.SetFontStrikeOut(1);
    }) << 12 << 400 << true << true << "Arial";
    QTest::newRow("size 14 is 19 px")
        << Set([](DrawSurface& s) { s.SetFontSize(14); }) << 19 << 400 << false << false << "Arial";
    // A height of 0 stays 0 in the record and is resolved when the platform font is made: 12 * 96
    // / 72 = 16 pixels, against 12 pixels for a surface whose size was not set at all.
    QTest::newRow("size 0 is the default 12 pt, 16 px")
        << Set([](DrawSurface& s) { s.SetFontSize(0); }) << 16 << 400 << false << false << "Arial";
    // An empty name stores 宋体 as bytes in the surface's encoding; the font's family must be the
    // decoded characters, or no installed font could match it.
    QTest::newRow("a GB18030 face name is decoded")
        << Set([](DrawSurface& s) { s.SetFontFaceName(QByteArray()); }) << 12 << 400 << false
        << false << QString::fromUtf8("宋体");
}

void DrawSurfaceTest::platformFont() {
    QFETCH(std::function<void(DrawSurface&)>, setUp);
    QFETCH(int, pixelSize);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, strikeOut);
    QFETCH(QString, family);
    DrawSurface surface;
    setUp(surface);
    const QFont& font = surface.PlatformFont();
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(static_cast<int>(font.weight()), weight);
    QCOMPARE(font.italic(), italic);
    QCOMPARE(font.strikeOut(), strikeOut);
    QCOMPARE(font.family(), family);
    QCOMPARE(QFontMetrics(font).ascent() + QFontMetrics(font).descent(), CellHeight(surface));
}

void DrawSurfaceTest::writePositions_data() {
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QList<Text>>("texts");
    // For a text with breaks just the last line counts, since each line starts again at the x
    // where its text began. "A\r\nB" from x = 10 ends at 10 plus the width of B.
    QTest::addColumn<QStringList>("advances"); // the texts whose widths the end lies right of start
    QTest::addColumn<int>("linesDown");
    QTest::newRow("a word moves right by its advance")
        << QPoint(132, 102) << Texts({"Baidu"}) << QStringList{"Baidu"} << 0;
    QTest::newRow("a word, then two spaces")
        << QPoint(132, 102) << Texts({"Baidu", "  "}) << QStringList{"Baidu", "  "} << 0;
    QTest::newRow("Chinese text") << QPoint(3, 4) << Texts({"百度一下"}) << QStringList{"百度一下"}
                                  << 0;
    QTest::newRow("an empty text moves nothing")
        << QPoint(7, 8) << Texts({""}) << QStringList{} << 0;
    QTest::newRow("CR LF: ends after B, one line down")
        << QPoint(10, 20) << Texts({"A\r\nB"}) << QStringList{"B"} << 1;
    QTest::newRow("LF alone is a break")
        << QPoint(10, 20) << Texts({"A\nBB"}) << QStringList{"BB"} << 1;
    QTest::newRow("CR alone is a break")
        << QPoint(10, 20) << Texts({"A\rBB"}) << QStringList{"BB"} << 1;
    QTest::newRow("CR CR is two breaks")
        << QPoint(10, 20) << Texts({"A\r\rB"}) << QStringList{"B"} << 2;
    QTest::newRow("LF CR is two breaks")
        << QPoint(10, 20) << Texts({"A\n\rB"}) << QStringList{"B"} << 2;
    // The rows fit one rule: a break is a CR or LF together with one LF directly behind it. So CR
    // LF and LF LF are one break each, CR CR and LF CR are two, and CR LF LF is a CR LF followed
    // by a lone LF.
    QTest::newRow("an LF after the breaking LF is the same break")
        << QPoint(10, 20) << Texts({"A\n\nB"}) << QStringList{"B"} << 1;
    QTest::newRow("CR LF LF is two breaks")
        << QPoint(10, 20) << Texts({"A\r\n\nB"}) << QStringList{"B"} << 2;
    QTest::newRow("a trailing CR LF: starting x, one line lower")
        << QPoint(10, 20) << Texts({"AB\r\n"}) << QStringList{} << 1;
    QTest::newRow("a break alone") << QPoint(10, 20) << Texts({"\r\n"}) << QStringList{} << 1;
    // The second text goes on behind BB on the lower line: the end is x = 10 plus the widths of BB
    // and C.
    QTest::newRow("the next text continues after a multi-line one")
        << QPoint(10, 20) << Texts({"A\r\nBB", "C"}) << QStringList{"BB", "C"} << 1;
    // The second text begins at 10 plus the width of AB, and its D returns to that x and not to
    // 10. The C is missing from the widths because the last line does not hold it.
    QTest::newRow("a later text's lines start at its own x")
        << QPoint(10, 20) << Texts({"AB", "C\r\nD"}) << QStringList{"AB", "D"} << 1;
    QTest::newRow("an empty text between two")
        << QPoint(0, 0) << Texts({"x", "", "y"}) << QStringList{"x", "y"} << 0;
}

void DrawSurfaceTest::writePositions() {
    QFETCH(QPoint, start);
    QFETCH(QList<Text>, texts);
    QFETCH(QStringList, advances);
    QFETCH(int, linesDown);
    DrawSurface surface;
    // The size has to be set before the expected end is worked out, as the widths and the cell
    // height come from this surface's font.
    surface.SetFontSize(12);
    int x = start.x();
    for (const QString& a : advances)
        x += Advance(surface, a.toUtf8().constData());
    // Each break moves down by the cell's height plus 2 pixels.
    const QPoint end(x, start.y() + linesDown * (CellHeight(surface) + 2));

    surface.SetWritePosition(start.x(), start.y());
    surface.Write(texts);
    QCOMPARE(surface.WritePosition(), end);
    const QImage oneCall = surface.OffscreenImage();

    // Consecutive calls behave exactly like one call with several texts.
    DrawSurface consecutive;
    // Every surface in this test needs the same size set anew, as fonts are not shared between
    // surfaces.
    consecutive.SetFontSize(12);
    consecutive.SetWritePosition(start.x(), start.y());
    for (const Text& text : texts)
        consecutive.Write(text);
    QCOMPARE(consecutive.WritePosition(), end);
    QString difference =
        FirstDifference(consecutive.OffscreenImage(), oneCall, "consecutive-writes");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // WriteAt draws the same from its own point and leaves the position where it was.
    DrawSurface at;
    at.SetFontSize(12);
    // (1,2) is neither the corner nor any row's start, so a position that was reset or moved along
    // by WriteAt would show.
    at.SetWritePosition(1, 2);
    at.WriteAt(start.x(), start.y(), texts);
    QCOMPARE(at.WritePosition(), QPoint(1, 2));
    difference = FirstDifference(at.OffscreenImage(), oneCall, "write-at");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawSurfaceTest::cellTopLeftPlacement() {
    DrawSurface origin;
    origin.Clear();
    origin.WriteAt(0, 0, T("H"));
    // The comparison picture comes from another new surface, which shows the bare background. That
    // holds because new surfaces start with equal pixels.
    const QRect ink = ChangedArea(origin.OffscreenImage(), DrawSurface().OffscreenImage());
    // Rows count from 0 at the cell's top, so a letter on the baseline ends in row ascent - 1. The
    // height of the letter itself may differ, hence the looser bounds for its other sides.
    const QFontMetrics metrics(origin.PlatformFont());
    // The glyph stands on the baseline, the font's ascent below the cell's top.
    QVERIFY2(ink.bottom() == metrics.ascent() - 1 && ink.top() > 0 && ink.left() >= 0 &&
                 ink.right() < metrics.horizontalAdvance(u'H'),
             qPrintable(RectText(ink)));

    DrawSurface surface;
    surface.Clear();
    surface.WriteAt(24, 58, T("H"));
    QCOMPARE(surface.WritePosition(), QPoint(0, 0));
    QCOMPARE(ChangedArea(surface.OffscreenImage(), DrawSurface().OffscreenImage()),
             ink.translated(24, 58));
    // A Write that follows starts at the position Clear left: the corner.
    surface.Write(T("H"));
    QCOMPARE(ChangedArea(surface.OffscreenImage(), DrawSurface().OffscreenImage()),
             ink | ink.translated(24, 58));
    QCOMPARE(surface.WritePosition(), QPoint(metrics.horizontalAdvance(u'H'), 0));
}

void DrawSurfaceTest::lineBreaksDrawBelow_data() {
    QTest::addColumn<Text>("text");
    QTest::addColumn<int>("linesDown");
    QTest::newRow("CR LF") << T("Ab\r\nBj") << 1;
    QTest::newRow("LF") << T("Ab\nBj") << 1;
    QTest::newRow("an empty line between") << T("Ab\r\n\r\nBj") << 2;
}

void DrawSurfaceTest::lineBreaksDrawBelow() {
    QFETCH(Text, text);
    QFETCH(int, linesDown);
    DrawSurface surface;
    surface.SetFontSize(12);
    surface.SetWritePosition(10, 20);
    surface.Write(text);
    // The second surface draws each line on its own at the place where the break should lead.
    // Equal pictures show that no break character leaves a glyph and that no line is shifted.
    DrawSurface separate;
    separate.SetFontSize(12);
    // An empty line between takes a full step too: two breaks lead to 20 + 2 * (cell height + 2).
    const int lineY = 20 + linesDown * (CellHeight(separate) + 2);
    separate.WriteAt(10, 20, T("Ab"));
    separate.WriteAt(10, lineY, T("Bj"));
    const QString difference =
        FirstDifference(surface.OffscreenImage(), separate.OffscreenImage(), "line-breaks");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(surface.WritePosition(), QPoint(10 + Advance(surface, "Bj"), lineY));
}

void DrawSurfaceTest::underlineSpansTheAdvance_data() {
    QTest::addColumn<Text>("word");
    QTest::newRow("Baidu") << T("Baidu");
    QTest::newRow("a narrow letter") << T("i");
    QTest::newRow("Chinese from the fallback font") << T("百度");
    // Parts of f and j may reach outside their advance, so an underline drawn as wide as the ink
    // would end at other columns than one drawn as wide as the advance.
    QTest::newRow("letters with overhangs") << T("fjW");
}

void DrawSurfaceTest::underlineSpansTheAdvance() {
    QFETCH(Text, word);
    // Draws the same word twice, differing in the underline alone, so that the pixels that differ
    // between the two pictures are the line's own.
    const auto draw = [&](bool underline) {
        DrawSurface surface;
        surface.SetFontSize(12);
        surface.SetTextColor(204);
        surface.SetFontUnderline(underline ? 1 : 0);
        surface.SetWritePosition(132, 102);
        surface.Write(word);
        return surface.OffscreenImage();
    };
    const QImage plain = draw(false);
    const QImage underlined = draw(true);
    const QRect line = ChangedArea(underlined, plain);
    DrawSurface measure;
    measure.SetFontSize(12);
    // Measured on a surface without underline but at the same size. The line must run from x = 132
    // to 132 + advance - 1, as QRect::right() is the last column inside.
    const int advance = QFontMetrics(measure.PlatformFont()).horizontalAdvance(TextToUnicode(word));
    QVERIFY2(line.left() == 132 && line.right() == 132 + advance - 1,
             qPrintable(RectText(line) + " for an advance of " + QString::number(advance) +
                        "; saved " + SaveForInspection(underlined, "underlined")));
    // A solid line in the text colour: no column of the advance is missed.
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            if (underlined.pixel(x, y) != qRgb(204, 0, 0))
                QFAIL(qPrintable(At(underlined, x, y, "underline")));

    // Two plain spaces after it show nothing and move the next text past them.
    DrawSurface surface;
    surface.SetFontSize(12);
    surface.SetTextColor(204);
    surface.SetFontUnderline(1);
    surface.SetWritePosition(132, 102);
    surface.Write(word);
    // The underline must be off before the spaces are written; with it on they would extend the
    // line and the picture would change.
    surface.SetFontUnderline(0);
    const QImage before = surface.OffscreenImage();
    surface.Write(T("  "));
    QCOMPARE(surface.OffscreenImage(), before);
    QCOMPARE(surface.WritePosition(), QPoint(132 + advance + Advance(surface, "  "), 102));
}

void DrawSurfaceTest::textColourOverTransparentBackground() {
    DrawSurface surface;
    // A patterned background makes it visible if the cell behind the letters gets filled; on a
    // plain one the same fill could go unnoticed.
    surface.SetBackgroundPicture(PatternJpeg(QSize(659, 127), 3));
    surface.SetFontSize(14);
    surface.SetTextColor(204);
    const QImage before = surface.OffscreenImage();
    surface.WriteAt(20, 40, T("Baidu 百度 Quillfen"));
    const QImage& after = surface.OffscreenImage();
    // Both flags are needed beside the blend check: a surface that drew nothing would pass that
    // check but not "solid", and a cell filled with red would pass it but not "kept".
    bool solid = false;
    bool kept = false;
    // One step of slack on either side leaves room for rounding in the blend.
    const auto between = [](int v, int a, int b) {
        return v >= std::min(a, b) - 1 && v <= std::max(a, b) + 1;
    };
    const QRect cell(20, 40, Advance(surface, "Baidu 百度 Quillfen"), CellHeight(surface));
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb was = before.pixel(x, y);
            const QRgb now = after.pixel(x, y);
            solid = solid || now == qRgb(204, 0, 0);
            kept = kept || (cell.contains(x, y) && now == was);
            // Every pixel is the old one, the text colour, or a blend of the two.
            if (!between(qRed(now), qRed(was), 204) || !between(qGreen(now), qGreen(was), 0) ||
                !between(qBlue(now), qBlue(was), 0))
                QFAIL(qPrintable(
                    At(after, x, y, QStringLiteral("blend of %1 and red 204").arg(Hex(was)))));
        }
    QVERIFY2(solid, "no pixel has the text colour red 204, green 0, blue 0");
    QVERIFY2(kept, "the cell behind the glyphs was painted over");
}

void DrawSurfaceTest::opaqueTextBackgroundFillsTheCell() {
    DrawSurface surface;
    surface.SetFontSize(12);
    surface.SetTextColor(204);
    surface.SetTextBackgroundColor(0x00FF0000);
    const QImage before = surface.OffscreenImage();
    surface.WriteAt(50, 30, T("Baidu"));
    const QImage& after = surface.OffscreenImage();
    const QRect cell(50, 30, Advance(surface, "Baidu"), CellHeight(surface));
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Blending red 204 over blue 255 gives no green, a red of at most 204 and a sum of red
            // and blue between 204 and 255. The limits of 205 and 200 leave a little for rounding;
            // a pixel still showing a grey background fails by its green.
            const QRgb p = after.pixel(x, y);
            if (qGreen(p) != 0 || qRed(p) > 205 || qRed(p) + qBlue(p) < 200)
                QFAIL(qPrintable(At(after, x, y, "cell pixel (blue behind red text)")));
        }
    // The four corners must be pure blue, so the fill has to reach the cell's very edges and not
    // just surround the letters.
    for (const QPoint corner :
         {cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight()})
        if (after.pixel(corner) != qRgb(0, 0, 255))
            QFAIL(qPrintable(At(after, corner.x(), corner.y(), "cell corner")));
    // Exactly the cell: the pixels around it keep what was there.
    for (int x = cell.left() - 1; x <= cell.right() + 1; ++x)
        for (const int y : {cell.top() - 1, cell.bottom() + 1})
            if (after.pixel(x, y) != before.pixel(x, y))
                QFAIL(qPrintable(At(after, x, y, "pixel above or below the cell")));
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (const int x : {cell.left() - 1, cell.right() + 1})
            if (after.pixel(x, y) != before.pixel(x, y))
                QFAIL(qPrintable(At(after, x, y, "pixel beside the cell")));
}

void DrawSurfaceTest::textIsCutAtThePanelEdge() {
    DrawSurface surface;
    surface.SetFontSize(14);
    const QImage before = surface.OffscreenImage();
    const char* text = "A text that runs well past the edge";
    // From x = 600 the panel has 59 columns left, fewer than the text needs.
    surface.SetWritePosition(600, 10);
    surface.Write(T(text));
    const QRect ink = ChangedArea(surface.OffscreenImage(), before);
    // Drawn up to the last column, and nothing wrapped onto a line below.
    QVERIFY2(ink.right() == 658 && ink.left() >= 600 && ink.top() >= 10 &&
                 ink.bottom() < 10 + CellHeight(surface),
             qPrintable(RectText(ink)));
    // The position moves by the whole width and ends outside the panel. Stopping at the edge would
    // put a following text back into view.
    QCOMPARE(surface.WritePosition(), QPoint(600 + Advance(surface, text), 10));
}

void DrawSurfaceTest::textOutsideThePanelOnlyMoves_data() {
    QTest::addColumn<QPoint>("start");
    QTest::newRow("right of the panel") << QPoint(700, 10);
    // Far enough left for the whole text to end before x = 0, so no part of it can show.
    QTest::newRow("far left") << QPoint(-5000, 10);
    QTest::newRow("below") << QPoint(10, 200);
    QTest::newRow("above") << QPoint(10, -100);
}

void DrawSurfaceTest::textOutsideThePanelOnlyMoves() {
    QFETCH(QPoint, start);
    DrawSurface surface;
    bool reported = false;
    // Set by any call at all, so even a report of an empty rectangle fails the test.
    surface.SetChangedCallback([&](const QRect&) { reported = true; });
    const QImage before = surface.OffscreenImage();
    surface.SetWritePosition(start.x(), start.y());
    surface.Write(T("abc 百度"));
    QCOMPARE(surface.OffscreenImage(), before);
    QVERIFY(!reported);
    QCOMPARE(surface.WritePosition(), start + QPoint(Advance(surface, "abc 百度"), 0));
}

void DrawSurfaceTest::escapementRotatesAboutTheCellCorner_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<QPoint>("start");
    // The starts leave room for the turned word: near the bottom for text running up, in the
    // middle for 180 degrees and near the top for text running down.
    QTest::newRow("90 degrees: the text runs upward") << 900 << QPoint(100, 110);
    QTest::newRow("180 degrees: upside down to the left") << 1800 << QPoint(300, 60);
    QTest::newRow("270 degrees (-900): the text runs downward") << -900 << QPoint(100, 10);
}

void DrawSurfaceTest::escapementRotatesAboutTheCellCorner() {
    QFETCH(int, angle);
    QFETCH(QPoint, start);
    DrawSurface surface;
    surface.SetFontSize(12);
    surface.SetFontAngle(angle);
    const int width = Advance(surface, "Baidu");
    const int height = CellHeight(surface);
    QRect cell; // where the turned cell lies, relative to its corner
    // Chooses by the stored angle and not by the row's: -900 is kept as 2700.
    switch (surface.Font().lfEscapement) {
    case 900:
        // Turned a quarter to the left about its top-left corner, the cell runs upward by its
        // width and to the right by its height.
        cell = QRect(0, -width, height, width);
        break;
    case 1800:
        // After half a turn the cell lies to the left of its corner and above it.
        cell = QRect(-width, -height, width, height);
        break;
    case 2700:
        // Three quarters of a turn: the cell runs downward by its width and to the left by its
        // height.
        cell = QRect(-height, 0, height, width);
        break;
    default:
        QFAIL("unexpected escapement");
    }
    const QImage before = surface.OffscreenImage();
    surface.SetWritePosition(start.x(), start.y());
    surface.Write(T("Baidu"));
    const QRect ink = ChangedArea(surface.OffscreenImage(), before);
    // One pixel of slack on each side allows for smoothed edges of turned glyphs.
    const QRect allowed = cell.translated(start).adjusted(-1, -1, 1, 1);
    // The ink must lie inside the turned cell and its bounding rectangle must also cover more than
    // half of the cell's area, so that a word cut short or drawn in a corner does not pass.
    QVERIFY2(!ink.isEmpty() && allowed.contains(ink) &&
                 ink.width() * ink.height() * 2 > cell.width() * cell.height(),
             qPrintable(RectText(ink) + " outside " + RectText(allowed)));
    // The position still moves along x by the width, as for unturned text.
    QCOMPARE(surface.WritePosition(), start + QPoint(width, 0));
}

void DrawSurfaceTest::sizeChangeRule_data() {
    QTest::addColumn<PictureLayout>("layout");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<bool>("keepsContent");
    QTest::newRow("no picture: the old content stays at (0,0)")
        << PictureLayout::Centered << false << true;
    // Old content could not simply stay here, because a centred picture moves with the size: the
    // 300-pixel picture goes from x = 179 to x = 200 when the width grows from 659 to 700.
    QTest::newRow("a centred picture: the background alone")
        << PictureLayout::Centered << true << false;
    QTest::newRow("a tiled picture: the old content stays") << PictureLayout::Tiled << true << true;
}

void DrawSurfaceTest::sizeChangeRule() {
    QFETCH(PictureLayout, layout);
    QFETCH(bool, withPicture);
    QFETCH(bool, keepsContent);
    const ByteString picture = PatternJpeg(QSize(300, 100));
    DrawSurface surface;
    surface.SetLayout(layout);
    if (withPicture)
        surface.SetBackgroundPicture(picture);
    surface.WriteAt(10, 10, T("written"));
    // A position away from the corner, so that the return to (0,0) on the size change can be seen.
    surface.SetWritePosition(40, 50);
    const QImage old = surface.OffscreenImage();
    surface.Resize(QSize(700, 150));
    QCOMPARE(surface.ClientSize(), QSize(700, 150));
    QCOMPARE(surface.WritePosition(), QPoint(0, 0));

    DrawSurface fresh(QSize(700, 150)); // the background alone at the new size
    fresh.SetLayout(layout);
    if (withPicture)
        fresh.SetBackgroundPicture(picture);
    QImage expected = fresh.OffscreenImage();
    // The old pixels go over the new background at (0,0). Only the strips gained on the right and
    // below, from x = 659 and y = 127, show the background of the new size.
    if (keepsContent)
        for (int y = 0; y < old.height(); ++y)
            for (int x = 0; x < old.width(); ++x)
                expected.setPixel(x, y, old.pixel(x, y));
    const QString difference = FirstDifference(surface.OffscreenImage(), expected, "resized");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // Each side is at least one pixel.
    surface.Resize(QSize(0, -4));
    // A side of 0 and one of -4 both become 1, so there is an image to draw on after any such
    // call.
    QCOMPARE(surface.OffscreenImage().size(), QSize(1, 1));
}

void DrawSurfaceTest::changeReportsCoverEveryChangedPixel_data() {
    QTest::addColumn<std::function<void(DrawSurface&)>>("operation");
    using Op = std::function<void(DrawSurface&)>;
    QTest::newRow("Write") << Op([](DrawSurface& s) {
        s.SetWritePosition(5, 5);
        s.Write(T("Baidu"));
    });
    // Slanted letters reach past the advance of the text, so a report made from the text's width
    // alone would miss some of their pixels.
    QTest::newRow("italic with overhang") << Op([](DrawSurface& s) {
        s.SetFontItalic(1);
        s.SetFontSize(14);
        s.WriteAt(200, 40, T("fff jjj"));
    });
    // Written at the very top with glyphs from another font, which may be taller than the cell of
    // the font that was asked for.
    QTest::newRow("Chinese, tall fallback glyphs") << Op([](DrawSurface& s) {
        s.SetFontSize(14);
        s.WriteAt(0, 0, T("百度一下，你就知道"));
    });
    // At 45 degrees the changed area is the bounding rectangle of a slanted band and matches
    // neither the width nor the height of the text.
    QTest::newRow("turned 45 degrees") << Op([](DrawSurface& s) {
        s.SetFontAngle(450);
        s.WriteAt(300, 100, T("Quillfen turned"));
    });
    // Just 19 columns are left, so both lines are cut, and the report has to cover the second line
    // too.
    QTest::newRow("two lines at the right edge")
        << Op([](DrawSurface& s) { s.WriteAt(640, 50, T("wide\r\nwider")); });
    // The layout changes first, because clearing with the centred layout would paint the same
    // pixels again and leave nothing changed to check.
    QTest::newRow("Clear of a rectangle") << Op([](DrawSurface& s) {
        s.SetLayout(PictureLayout::TopLeft);
        s.Clear(30, 40, 50, 60);
    });
    QTest::newRow("underlined and struck out") << Op([](DrawSurface& s) {
        s.SetFontUnderline(1);
        s.SetFontStrikeOut(1);
        s.WriteAt(90, 90, T("lined"));
    });
}

void DrawSurfaceTest::changeReportsCoverEveryChangedPixel() {
    QFETCH(std::function<void(DrawSurface&)>, operation);
    DrawSurface surface;
    surface.SetBackgroundPicture(PatternJpeg(QSize(651, 121), 5));
    const QImage before = surface.OffscreenImage();
    QRect reported;
    surface.SetChangedCallback([&](const QRect& r) { reported |= r; });
    operation(surface);
    const QRect changed = ChangedArea(surface.OffscreenImage(), before);
    // Guards the check below: an empty area would count as covered even if the operation had drawn
    // nothing.
    QVERIFY(!changed.isEmpty());
    // A report may be larger than the change but not smaller. A viewer that repaints just what is
    // reported would otherwise keep showing old pixels.
    QVERIFY2(reported.contains(changed),
             qPrintable(RectText(changed) + " not within " + RectText(reported)));
}

// --- texts right of the panel ---

namespace {

using Step = std::function<void(DrawSurface&)>;

// n words of Latin and Chinese letters joined by single spaces.
Text ManyWords(int n) {
    const char* words[] = {"lorvane", "百度", "Tamsel", "谷歌一下", "Ravik"};
    QString text;
    // The words repeat after five. A space follows the last one too, so texts appended to the
    // result need none of their own.
    for (int i = 0; i < n; ++i)
        text += QString::fromUtf8(words[i % 5]) + QLatin1Char(' ');
    return TextFromUnicode(text);
}

// n times 🐶 (U+1F436), a colour emoji.
Text Dogs(int n) {
    // The character lies beyond U+FFFF and takes two UTF-16 units, so a row of them also shows
    // whether a text cut at the panel's edge is ever split inside a character.
    QString dogs;
    for (int i = 0; i < n; ++i)
        dogs += QString::fromUcs4(U"\U0001F436", 1);
    return TextFromUnicode(dogs);
}

// An engine's strip on whatever the surface shows, its layout taken from the engine table.
Step Strip(EngineCode engine, const Text& term, const Text& words) {
    // The step keeps its own copies of the texts, as those made in the _data slot are gone when it
    // runs. It must give the same result each time, because the test runs it once on the normal
    // panel and once on the wide one.
    return [=](DrawSurface& s) {
        const EngineProfile& row = EngineRow(engine);
        PaintStrip(
            s, row, [&row]() -> const EngineLayout& { return row.layout; }, term, words);
    };
}

Step WriteStep(const char* text) {
    const Text t = T(text);
    return [t](DrawSurface& s) { s.Write(t); };
}

// An OptInt without a value leaves that coordinate as it is, and so makes the result depend on
// where the texts before it ended.
Step PositionStep(OptInt x, OptInt y) {
    return [x, y](DrawSurface& s) { s.SetWritePosition(x, y); };
}

// A panel so wide that no text of a script lies right of it: every text is drawn and measured
// as it comes, the reference for a panel that puts measuring off.
constexpr QSize kWide(40000, 127);

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

void DrawSurfaceTest::textsPastTheEdgeMoveAsDrawnOnes_data() {
    QTest::addColumn<QList<Step>>("script");
    // Most of the words begin right of the panel, where they leave no pixels, yet the position
    // behind the last one must be right to the pixel.
    QTest::newRow("hundreds of words past the edge, Baidu (bold)")
        << QList<Step>{Strip(EngineBaidu, ManyWords(3), ManyWords(400))};
    QTest::newRow("hundreds of words past the edge, Google")
        << QList<Step>{Strip(EngineGoogle, ManyWords(2), ManyWords(400))};
    // The run of W starts on the panel and ends outside. What is seen is cut at the edge, but the
    // word behind it starts at the full width.
    QTest::newRow("one long word across the edge") << QList<Step>{
        Strip(EngineBaidu, "lorvane", QByteArray(300, 'W') + " " + QByteArray(40, 'i'))};
    QTest::newRow("a word of 670 colour emoji across the edge, then text after it")
        << QList<Step>{Strip(EngineBaidu, "lorvane", Dogs(670) + "a " + Dogs(3) + " Ravik")};
    QTest::newRow("a term of 670 colour emoji and letters")
        << QList<Step>{Strip(EngineGoogle, "x" + Dogs(670) + "y", "Tamsel")};
    // A line cut before its first strong character is cut only where nothing after it can turn
    // it right-to-left: Hebrew (inside the BMP) and Phoenician (beyond it) do.
    QTest::newRow("colour emoji, then Hebrew far past the edge")
        << QList<Step>{Strip(EngineGoogle, Dogs(100) + TextFromUnicode(u"שלום"),
                             Dogs(100) + TextFromUnicode(u"שלום") + " Ravik")};
    // U+10900 takes two UTF-16 units, so looking at single units would miss that it is a
    // right-to-left letter.
    QTest::newRow("colour emoji, then a Phoenician letter far past the edge") << QList<Step>{
        Strip(EngineBaidu, Dogs(100) + TextFromUnicode(QString::fromUcs4(U"\U00010900", 1)),
              Dogs(100) + TextFromUnicode(QString::fromUcs4(U"\U00010900", 1)))};
    // Setting y alone keeps the x reached behind the cut word, so its full width, unseen on the
    // panel, decides where the later texts stand.
    QTest::newRow("a word cut at the edge, then a position set in one coordinate")
        << QList<Step>{PositionStep(500, 20),
                       WriteStep("Tamsel"),
                       [](DrawSurface& s) { s.Write(QByteArray(200, 'W') + Dogs(30)); },
                       WriteStep("  "),
                       PositionStep({}, 60),
                       WriteStep("Ravik"),
                       PositionStep(100, {}),
                       WriteStep("lorvane")};
    // The last text begins far outside the panel and has a break, so its second line returns to an
    // x that is the sum of the unseen widths before it.
    QTest::newRow("a term of several texts, the first past the edge")
        << QList<Step>{[](DrawSurface& s) {
               s.WriteAt(600, 10, QList<Text>{ManyWords(20), T("Tamsel"), T("百度\r\nRavik")});
           }};
    // Setting x alone brings the text back into view at a y that counts every break written
    // outside. One break missed or counted twice would show "visible" on another line.
    QTest::newRow("line breaks in words past the edge, then back into view") << QList<Step>{
        Strip(EngineGoogle, "lorvane", "Tamsel Ravik\r\nTamsel\nRa\n\nvik\rlorvane\r\n"),
        PositionStep(700, 5),
        WriteStep("abc\r\ndef"),
        WriteStep("gh\r\n"),
        WriteStep("\n\r"),
        PositionStep(10, {}),
        WriteStep("visible"),
        WriteStep("\r\nbelow")};
    // Alternates between setting x and setting y, so that each time the other coordinate has to
    // come from texts not drawn. The two WriteAt calls take one coordinate from the position and
    // must then leave it unmoved.
    QTest::newRow("position set in one coordinate while texts wait")
        << QList<Step>{PositionStep(640, 20),
                       WriteStep("Tamsel"),
                       WriteStep("  "),
                       WriteStep("a\nb"),
                       PositionStep({}, 60),
                       WriteStep("Ravik"),
                       PositionStep(300, {}),
                       WriteStep("百度"),
                       PositionStep(660, {}),
                       WriteStep("x"),
                       PositionStep({}, 100),
                       WriteStep("y"),
                       [](DrawSurface& s) { s.WriteAt({}, 10, T("at waiting x")); },
                       [](DrawSurface& s) { s.WriteAt(5, {}, T("at waiting y")); },
                       PositionStep(5, {}),
                       WriteStep("z")};
    // A text must be measured with the font it was written in, not with the one in force when the
    // position is asked for.
    QTest::newRow("font changes while texts wait")
        << QList<Step>{PositionStep(680, 30),
                       [](DrawSurface& s) {
                           // The loop is a single step, so the position is not read between its 36
                           // writes and texts in many fonts can wait together. Each ends with a
                           // break and so returns to x = 680, right of the panel.
                           for (int size = 4; size < 40; ++size) {
                               s.SetFontSize(size);
                               s.SetFontBold(size % 2);
                               s.SetFontUnderline(size % 3 == 0);
                               s.Write(T("Tamsel 百度\n"));
                           }
                       },
                       PositionStep(600, {}),
                       WriteStep("Ravik"),
                       PositionStep(0, {}),
                       WriteStep("lorvane")};
    // Height 0 stands for the default size, so a text measured later must resolve it to the same
    // pixel size as one drawn at once.
    QTest::newRow("the default size (height 0)")
        << QList<Step>{[](DrawSurface& s) { s.SetFontSize(0); }, PositionStep(700, 40),
                       WriteStep("Tamsel"), PositionStep({}, 80), WriteStep("Ravik")};
}

// Texts written right of the panel are measured only when asked for; they move WritePosition
// exactly as the same texts drawn on a panel wide enough to show them, after every step, and
// leave the same pixels where the panels meet.
void DrawSurfaceTest::textsPastTheEdgeMoveAsDrawnOnes() {
    QFETCH(QList<Step>, script);
    DrawSurface panel;
    DrawSurface wide(kWide);
    for (qsizetype i = 0; i < script.size(); ++i) {
        script[i](panel);
        script[i](wide);
        // Reading the position has the waiting texts measured, so they can pile up within one step
        // but not from one step to the next.
        QCOMPARE(panel.WritePosition(), wide.WritePosition());
        // The wide panel is cut to the normal one's size before comparing; what it shows further
        // right has no counterpart.
        const QString difference =
            FirstDifference(panel.OffscreenImage(),
                            wide.OffscreenImage().copy(QRect(QPoint(0, 0), panel.ClientSize())),
                            QStringLiteral("%1 step %2").arg(QTest::currentDataTag()).arg(i + 1));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

// The words of a split share the bytes of the text they came from, and that text may borrow the
// bytes of someone else; the texts waiting to be measured must not keep pointing into them.
void DrawSurfaceTest::textsPastTheEdgeOutliveTheirBytes() {
    // Large enough for its own memory mapping, so that reading it after it is freed crashes.
    QByteArray storage = ManyWords(20000);
    // This constructor copies the bytes, unlike fromRawData below, so the reference text survives
    // when the storage is overwritten and freed.
    const Text original(storage.constData(), storage.size());
    DrawSurface panel;
    // The step runs at once, while the storage still exists. Its copy of the Text still borrows
    // the same bytes, as copying a QByteArray made by fromRawData does not copy what it points to.
    Strip(EngineBaidu, "lorvane",
          QByteArray::fromRawData(storage.constData(), storage.size()))(panel);
    // Overwrites the bytes in place before they are freed. A word still pointing there would be
    // measured as a row of W, or be read from memory that is gone.
    storage.fill('W');
    storage = QByteArray();
    DrawSurface wide(kWide);
    Strip(EngineBaidu, "lorvane", original)(wide);
    // The normal panel's position is asked for only now, after the bytes are gone, so words
    // waiting to be measured have to bring bytes of their own.
    QCOMPARE(panel.WritePosition(), wide.WritePosition());
}

// A copy of the picture taken between two writes keeps what it showed.
void DrawSurfaceTest::copyOfThePictureKeepsItsPixels() {
    DrawSurface surface;
    surface.WriteAt(10, 10, T("Tamsel"));
    // Shares its pixels with the surface until one of the two changes them. Drawing must therefore
    // detach the surface's image first, also when a painter or a pixel pointer is kept from one
    // write to the next.
    const QImage copy = surface.OffscreenImage();
    // copy() duplicates the pixels at once, which makes this the reference that later drawing
    // cannot reach.
    const QImage kept = copy.copy();
    // Draws over the first text by WriteAt and elsewhere by Write, so both ways of writing are
    // tried against the shared copy.
    surface.WriteAt(12, 12, T("Ravik 百度"));
    surface.SetWritePosition(10, 40);
    surface.Write(T("lorvane"));
    // Shows that the writes did change the picture; otherwise an unchanged copy would prove
    // nothing.
    QVERIFY(surface.OffscreenImage() != kept);
    const QString difference = FirstDifference(copy, kept, "copy taken between writes");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(DrawSurfaceTest)
#include "test_draw_surface.moc"
