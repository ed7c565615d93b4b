// The strip at 2x and 3x: a picture of scale times the size whose texts stand where the 1x
// picture has them, scaled (within 3 pixels), drawn sharper than the 1x picture enlarged and as
// bold as at 1x, on the header picture drawn for that scale; underlines and fills exactly scale
// times the 1x ones; the surface keeps the panel's positions; scales outside 1..3 fail with a
// reason.

#include <QtTest>
#include <cmath>
#include <vector>

#include "PixelDifference.h"
#include "core/RoutineError.h"
#include "export/RenderService.h"
#include "strip/DrawSurface.h"
#include "strip/MeasuredFont.h"
#include "strip/PictureDecoder.h"
#include "strip/PicturePlacement.h"
#include "strip/StripScale.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// A failed draw does not stop the test here: the reason goes to the log and the picture comes back
// as Draw left it, so it is the caller's own checks that have to fail. Empty texts give the bare
// strip the other helpers compare against.
QImage Strip(RenderService& service, const EngineProfile& engine, const QString& term,
             const QString& words, int scale) {
    QImage picture;
    QString error;
    if (!service.Draw(engine, TextFromUnicode(term), TextFromUnicode(words), &picture, &error,
                      scale))
        qWarning() << error;
    return picture;
}

// The margin of 80 over green and blue sets how faint an edge pixel may be. A pen of (204, 0, 0)
// covering a share c of a white pixel leads by 204 * c, so pixels count from about 40 percent
// cover; half covered, (230, 128, 128) leads by 102 and passes.
bool IsRed(QRgb p) {
    return qRed(p) >= 150 && qRed(p) - std::max(qGreen(p), qBlue(p)) >= 80;
}
// The largest channel decides, so the red of the words (204) never counts as dark. Black over
// white passes from about 57 percent cover, where all channels have sunk to 110.
bool IsDark(QRgb p) {
    return std::max({qRed(p), qGreen(p), qBlue(p)}) <= 110;
}

// The box of the pixels that the texts changed on the bare strip and that pass the test.
template <typename Test> QRect InkBox(const QImage& strip, const QImage& bare, Test test) {
    // Starts null, and uniting a null rectangle with a pixel gives that pixel's own box, so the
    // origin is not drawn into the result. If no pixel passes, the box stays null, which callers
    // can test with isNull().
    QRect box;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != bare.pixel(x, y) && test(strip.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// QRect's right() and bottom() name the last pixel inside; one is added so that the message shows
// the same exclusive edges OffScaled compares.
QString Edges(const QRect& r) {
    return QStringLiteral("left %1, top %2, right %3, bottom %4 (exclusive)")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right() + 1)
        .arg(r.bottom() + 1);
}

// Each edge of got within `slack` pixels of the same edge of base times the scale.
QString OffScaled(const QRect& got, const QRect& base, int scale, int slack) {
    // Exclusive edges scale exactly, inclusive ones do not: a box over columns 10 to 19 must cover
    // 20 to 39 at 2x, and (19 + 1) * 2 = 40 is its right edge, where 19 * 2 would give 38.
    const int want[4] = {base.left() * scale, base.top() * scale, (base.right() + 1) * scale,
                         (base.bottom() + 1) * scale};
    // A null box has all four edges at 0, so a text missing from the scaled strip is reported as
    // off, as long as the base box reaches further than the slack.
    const int have[4] = {got.left(), got.top(), got.right() + 1, got.bottom() + 1};
    // Stops at the first edge that is off, in the order left, top, right, bottom; the index in the
    // message follows that order. The wanted edges go back to inclusive ones for the QRect that
    // Edges prints.
    for (int i = 0; i < 4; ++i)
        if (std::abs(have[i] - want[i]) > slack)
            return QStringLiteral("%1 at %2x; the 1x box times %2: %3, edge %4 off by %5")
                .arg(Edges(got))
                .arg(scale)
                .arg(Edges(QRect(QPoint(want[0], want[1]), QPoint(want[2] - 1, want[3] - 1))))
                .arg(i)
                .arg(have[i] - want[i]);
    // An empty string means that all four edges are within the slack, as PixelDifference's empty
    // string means no difference.
    return {};
}

// A picture's grey levels, as numbers, for the sharpness figure.
struct Grey {
    int width = 0;
    int height = 0;
    // Row by row without padding: the level of (x, y) is at y * width + x, and there must be width
    // * height of them.
    std::vector<double> level;
    // Coordinates outside the picture read the nearest border pixel, so the filters below need no
    // special case at the edges. The picture must have at least one pixel, since the clamp range
    // would otherwise be upside down.
    double At(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return level[static_cast<size_t>(y) * width + x];
    }
};

// The three weights add up to 1, so white stays 255 and a grey keeps its level. The levels are
// left unrounded, so that rounding adds no false edges to the Laplacian.
Grey GreyOf(const QImage& image) {
    Grey grey{image.width(), image.height(), {}};
    grey.level.reserve(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            grey.level.push_back(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p));
        }
    return grey;
}

// Bicubic convolution (Keys, a = -0.5), the usual "bicubic" of image editors.
double Cubic(double t) {
    // The kernel is even, so only the distance matters. It is 1 at 0 and 0 at 1 and 2, so a sample
    // point that falls on a source pixel returns that pixel. Halfway between pixels the four
    // weights are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
    t = std::abs(t);
    if (t < 1)
        return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2)
        return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

Grey EnlargedBicubic(const Grey& from, int factor) {
    Grey to{from.width * factor, from.height * factor, {}};
    to.level.reserve(static_cast<size_t>(to.width) * to.height);
    for (int y = 0; y < to.height; ++y) {
        // Maps pixel centres to pixel centres, without which the enlarged picture would sit
        // shifted against the drawn one. At factor 2, rows 0 and 1 land at -0.25 and 0.25, evenly
        // about source row 0.
        const double sy = (y + 0.5) / factor - 0.5;
        // A plain cast would round -0.25 up to 0, and the four rows taken would then miss row -2,
        // which is 1.75 away and still has weight. Rounding down keeps all the rows within reach.
        const int y0 = static_cast<int>(std::floor(sy));
        for (int x = 0; x < to.width; ++x) {
            const double sx = (x + 0.5) / factor - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            // The sum is not clamped to 0..255: the kernel's negative weights can overshoot beside
            // an edge, and that overshoot stays in the enlarged picture's sharpness figure.
            double sum = 0;
            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i)
                    sum += from.At(x0 + i, y0 + j) * Cubic(sx - (x0 + i)) * Cubic(sy - (y0 + j));
            to.level.push_back(sum);
        }
    }
    return to;
}

// The variance of the 4-neighbour Laplacian over the region: the more sharp edges, the larger.
double LaplacianVariance(const Grey& grey, const QRect& region) {
    // The region must hold at least one pixel, since both averages divide by the count. A flat
    // area adds nothing. A step from 255 to 0 gives 255 and -255 on its two sides, but with one
    // pixel of 127.5 in between only 127.5, 0 and -127.5, so blur lowers the figure.
    double sum = 0;
    double squares = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const double l = 4 * grey.At(x, y) - grey.At(x - 1, y) - grey.At(x + 1, y) -
                             grey.At(x, y - 1) - grey.At(x, y + 1);
            sum += l;
            squares += l * l;
            ++count;
        }
    // Variance as the mean of the squares less the square of the mean, so one pass over the region
    // is enough.
    const double mean = sum / count;
    return squares / count - mean * mean;
}

void AddTextRows() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("scale");
    // Two scales, two engines and three texts make 12 rows for each test that uses this table.
    // Scale 1 is left out because it is what the tests compare against.
    for (const int scale : {2, 3})
        for (const char* engine : {"baidu", "google"}) {
            // Fills only the first column and hands the row back, so the caller must stream term,
            // words and scale in the order of the columns above.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s, %dx", engine, what, scale) << QString(engine);
            };
            row("latin") << "lorvane"
                         << "Tamsel Ravik" << scale;
            row("chinese") << "夸克"
                           << "百度一下 你就知道" << scale;
            row("many mixed words")
                << "夸克 lorvane"
                << "Tamsel 百度一下 Ravik 你就知道 fjord 搜索 lorvane 谷歌" << scale;
        }
}

} // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name
// ending in _data adds, so the two names have to change together.
class StripScaleTest : public QObject {
    Q_OBJECT
private slots:
    void screenScaleRoundsTheRatioUp_data();
    void screenScaleRoundsTheRatioUp();
    void pictureIsScaleTimesTheSizeOnItsOwnHeader_data();
    void pictureIsScaleTimesTheSizeOnItsOwnHeader();
    void textsStandWhereTheyStandAt1x_data() { AddTextRows(); }
    void textsStandWhereTheyStandAt1x();
    void sharperThanThe1xPictureEnlarged_data() { AddTextRows(); }
    void sharperThanThe1xPictureEnlarged();
    void wordsKeepTheirWeight_data() { AddTextRows(); }
    void wordsKeepTheirWeight();
    void underlinesAndFillsAreExactlyScaled_data();
    void underlinesAndFillsAreExactlyScaled();
    void surfaceKeepsThePanelsPositions();
    void unsupportedScalesFail_data();
    void unsupportedScalesFail();
};

void StripScaleTest::screenScaleRoundsTheRatioUp_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("scale");
    QTest::newRow("1: the 1x strip") << 1.0 << 1;
    QTest::newRow("below 1 (a broken report)") << 0.5 << 1;
    // Comparisons with a NaN are false and its conversion to int is undefined, so neither a range
    // check nor a cast settles this case by itself; the row pins the answer to 1.
    QTest::newRow("not a number") << std::nan("") << 1;
    QTest::newRow("1.25 rounds up to 2") << 1.25 << 2;
    QTest::newRow("1.5 rounds up to 2") << 1.5 << 2;
    QTest::newRow("2") << 2.0 << 2;
    // Rounding up alone would turn this into 3, a whole scale too large for a screen at 2.
    QTest::newRow("2 with rounding noise stays 2") << 2.0000000001 << 2;
    QTest::newRow("2.5 rounds up to 3") << 2.5 << 3;
    QTest::newRow("3") << 3.0 << 3;
    QTest::newRow("4 is drawn at 3, the largest") << 4.0 << 3;
}

void StripScaleTest::screenScaleRoundsTheRatioUp() {
    QFETCH(double, ratio);
    QFETCH(int, scale);
    QCOMPARE(ScreenStripScale(ratio), scale);
}

void StripScaleTest::pictureIsScaleTimesTheSizeOnItsOwnHeader_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("scale");
    for (const int scale : {1, 2, 3})
        for (const char* engine : {"baidu", "google"})
            QTest::addRow("%s, %dx", engine, scale) << QString(engine) << scale;
}

// The bare strip is the header picture drawn for the scale, placed as at 1x (Google's with a
// frame of 4 x 3 panel pixels in the button face), with nothing enlarged.
void StripScaleTest::pictureIsScaleTimesTheSizeOnItsOwnHeader() {
    QFETCH(QString, engine);
    QFETCH(int, scale);
    const EngineProfile& row = *FindEngine(engine);
    RenderService service(PrimaryScreenSettings());
    // Without texts the strip shows the background alone, so every pixel can be accounted for:
    // header inside the target, button face outside it.
    const QImage bare = Strip(service, row, {}, {}, scale);
    QCOMPARE(bare.size(), kPanelSize * scale);
    QCOMPARE(bare.format(), QImage::Format_RGB32);

    const QImage header = DecodePicture(EngineBackground(row, scale));
    QVERIFY2(!header.isNull(), qPrintable(BackgroundResource(row, scale) + " does not decode"));
    const QImage header1x = DecodePicture(EngineBackground(row));
    // Proves that the header for this scale is a picture of its own with scale times the pixels,
    // not the 1x picture to be enlarged while drawing.
    QCOMPARE(header.size(), header1x.size() * scale);
    const Placement placement = CenteredPlacement(bare.size(), header.size());
    QVERIFY(!placement.stretched);
    // Centring each size separately could round differently. With integer halving, 5 spare pixels
    // at 1x start the header at 2, but 10 at 2x start it at 5 instead of 4, and texts placed at
    // scaled positions would no longer fit the header.
    QCOMPARE(placement.target.topLeft(),
             CenteredPlacement(kPanelSize, header1x.size()).target.topLeft() * scale);
    const QString difference =
        PixelDifference(bare.copy(placement.target), header.convertToFormat(QImage::Format_RGB32),
                        QStringLiteral("header-") + engine);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // A header that fills the whole strip leaves no pixel outside the target, and this loop then
    // has nothing to compare.
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            if (!placement.target.contains(x, y) && bare.pixel(x, y) != ButtonFaceRgb())
                QFAIL(qPrintable(QStringLiteral("frame pixel (%1, %2) is %3, not the face")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Hex(bare.pixel(x, y)))));
}

void StripScaleTest::textsStandWhereTheyStandAt1x() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(int, scale);
    const EngineProfile& row = *FindEngine(engine);
    RenderService service(PrimaryScreenSettings());
    // Each scale needs its own bare strip, because the header differs from scale to scale and
    // InkBox compares pixels at equal coordinates.
    const QImage at1x = Strip(service, row, term, words, 1);
    const QImage bare1x = Strip(service, row, {}, {}, 1);
    const QImage scaled = Strip(service, row, term, words, scale);
    const QImage bareScaled = Strip(service, row, {}, {}, scale);

    const QRect red1x = InkBox(at1x, bare1x, IsRed);
    const QRect red = InkBox(scaled, bareScaled, IsRed);
    // Needed before comparing: two null boxes have equal edges at any scale, so words missing at
    // both scales would otherwise count as well placed.
    QVERIFY(!red1x.isNull());
    // The slack is in pixels of the scaled strip: 3 of them are one panel pixel at 3x and one and
    // a half at 2x.
    QString off = OffScaled(red, red1x, scale, 3);
    QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("the red words: ") + off));

    const QRect term1x = InkBox(at1x, bare1x, IsDark);
    const QRect termScaled = InkBox(scaled, bareScaled, IsDark);
    QVERIFY(!term1x.isNull());
    off = OffScaled(termScaled, term1x, scale, 3);
    QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("the term: ") + off));
}

// The sharpness figure of the words' region: the variance of the Laplacian of the grey levels,
// against the 1x picture enlarged to the same size by bicubic convolution.
void StripScaleTest::sharperThanThe1xPictureEnlarged() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(int, scale);
    const EngineProfile& row = *FindEngine(engine);
    RenderService service(PrimaryScreenSettings());
    const QImage at1x = Strip(service, row, term, words, 1);
    const QImage scaled = Strip(service, row, term, words, scale);
    // Four pixels around the ink are included because an enlarged edge spreads into them; the
    // intersection then cuts off what reaches beyond the strip.
    const QRect region =
        InkBox(scaled, Strip(service, row, {}, {}, scale), IsRed).adjusted(-4, -4, 4, 4) &
        scaled.rect();
    QVERIFY(!region.isEmpty());

    const double drawn = LaplacianVariance(GreyOf(scaled), region);
    // Enlarging by the same scale gives a picture of the same size, so one region covers the same
    // words in both.
    const double enlarged = LaplacianVariance(EnlargedBicubic(GreyOf(at1x), scale), region);
    QVERIFY2(drawn >= 1.3 * enlarged,
             qPrintable(QStringLiteral("variance of the Laplacian %1 drawn at %2x, %3 enlarged: "
                                       "%4 times, not 1.3")
                            .arg(drawn)
                            .arg(scale)
                            .arg(enlarged)
                            .arg(drawn / enlarged)));
}

// The words' ink grows with their area, scale squared: bold words stay bold (WenQuanYi Micro
// Hei's bold is made by the font engine, which a transformed glyph would go without).
void StripScaleTest::wordsKeepTheirWeight() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(int, scale);
    const EngineProfile& row = *FindEngine(engine);
    RenderService service(PrimaryScreenSettings());
    // How much red covers the pixels the words changed: 1 for each pixel of full red.
    const auto ink = [&](int at) {
        const QImage strip = Strip(service, row, term, words, at);
        const QImage bare = Strip(service, row, {}, {}, at);
        double sum = 0;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if (strip.pixel(x, y) != bare.pixel(x, y) && IsRed(strip.pixel(x, y)))
                    sum += (255.0 - qGreen(strip.pixel(x, y))) / 255.0;
        return sum;
    };
    // 100 pixels of ink at 1x should become 400 at 2x, and anything between 380 and 448 passes. No
    // ink at 1x makes the ratio infinite or not a number, and both fail the check below.
    const double ratio = ink(scale) / (ink(1) * scale * scale);
    QVERIFY2(ratio > 0.95 && ratio < 1.12,
             qPrintable(QStringLiteral("the words' ink at %1x is %2 times the 1x ink times %3")
                            .arg(scale)
                            .arg(ratio)
                            .arg(scale * scale)));
}

void StripScaleTest::underlinesAndFillsAreExactlyScaled_data() {
    QTest::addColumn<int>("scale");
    QTest::newRow("2x") << 2;
    QTest::newRow("3x") << 3;
}

// On a surface without a picture: a cleared rectangle covers scale times its panel rectangle,
// and a word's underline covers scale times its columns and rows, exactly.
void StripScaleTest::underlinesAndFillsAreExactlyScaled() {
    QFETCH(int, scale);
    const ScreenSettings screen;
    DrawSurface panel(kPanelSize, screen, scale);
    panel.SetBackgroundColor(0x00FFFFFF);
    panel.Clear();
    // Clear fills with the colour set at the time, so green comes after the whole surface was
    // cleared to white. The four numbers are left, top, width and height in panel pixels: at 2x
    // they cover columns 60 to 141 and rows 10 to 23.
    panel.SetBackgroundColor(0x0000FF00);
    panel.Clear(30, 5, 41, 7);

    const QPoint at(100, 40);
    // The lowest byte of a colour number is red: 204 must show as (204, 0, 0) in the check below.
    panel.SetTextColor(204);
    panel.SetFontSize(10);
    panel.SetFontBold(1);
    panel.SetFontUnderline(1);
    const Text word = TextFromUnicode(u"Tamsel 你就知道");
    panel.WriteAt(at.x(), at.y(), word);

    // Measured in panel pixels, without the scale; the whole-pixel results are multiplied
    // afterwards. Measuring a font of the scaled size could round otherwise and would not give the
    // exact multiples this test asks for.
    const MeasuredFont font(panel.Font(), screen.dpiY);
    const int width = font.LineWidth(TextToUnicode(word));
    // The write position is the top of the line, so the underline's top counts from the baseline,
    // the ascent below it.
    const QRect underline(at.x() * scale, (at.y() + font.Ascent() + font.Underline().top) * scale,
                          width * scale, font.Underline().height * scale);
    const QImage& picture = panel.OffscreenImage();
    QCOMPARE(picture.size(), kPanelSize * scale);
    const QRgb red = qRgb(204, 0, 0);
    // Glyph ink that reaches the underline has the same red, so no pixel in it may differ. The
    // columns just left and right must still be white, which catches a line that is too long.
    for (int y = underline.top(); y <= underline.bottom(); ++y) {
        for (int x = underline.left(); x <= underline.right(); ++x)
            QVERIFY2(picture.pixel(x, y) == red,
                     qPrintable(QStringLiteral("(%1, %2) is %3 under the word")
                                    .arg(x)
                                    .arg(y)
                                    .arg(Hex(picture.pixel(x, y)))));
        QCOMPARE(Hex(picture.pixel(underline.left() - 1, y)), Hex(qRgb(255, 255, 255)));
        QCOMPARE(Hex(picture.pixel(underline.right() + 1, y)), Hex(qRgb(255, 255, 255)));
    }
    const QRect cleared(30 * scale, 5 * scale, 41 * scale, 7 * scale);
    // Goes one pixel beyond the rectangle on each side, so a fill that is too large fails as well
    // as one that is too small.
    for (int y = cleared.top() - 1; y <= cleared.bottom() + 1; ++y)
        for (int x = cleared.left() - 1; x <= cleared.right() + 1; ++x)
            QCOMPARE(Hex(picture.pixel(x, y)),
                     Hex(cleared.contains(x, y) ? qRgb(0, 255, 0) : qRgb(255, 255, 255)));
}

// The same operations on surfaces of each scale: the same write positions, the same changed
// rectangles, in panel pixels.
void StripScaleTest::surfaceKeepsThePanelsPositions() {
    struct Seen {
        QList<QPoint> positions;
        QList<QRect> changed;
        QSize client;
        QSize picture;
    };
    const auto run = [](int scale) {
        Seen seen;
        DrawSurface panel(kPanelSize, ScreenSettings{}, scale);
        // Set before the first drawing call, so the changes reported for the background, the clear
        // and the texts are all compared, in number, order and size.
        panel.SetChangedCallback([&seen](const QRect& rect) { seen.changed.append(rect); });
        panel.SetBackgroundPicture(EngineBackground(EngineRow(EngineGoogle), scale));
        panel.Clear(3, 4, 200, 30);
        panel.SetFontSize(14);
        panel.WriteAt(170, 20, TextFromUnicode(u"夸克 lorvane"));
        seen.positions.append(panel.WritePosition());
        panel.SetWritePosition(284, 90);
        panel.SetFontUnderline(1);
        // Runs of spaces, a line break inside a text and Chinese next to Latin each move the write
        // position in their own way. It is read after every write, so an error shows at the text
        // that caused it and cannot cancel out later.
        for (const char16_t* text : {u"百度一下", u"  ", u"Tamsel\r\nRavik", u"  ", u"fjord"}) {
            panel.Write(TextFromUnicode(text));
            seen.positions.append(panel.WritePosition());
        }
        // Far past the right edge, where texts are only measured when asked.
        panel.SetWritePosition(5000, 90);
        panel.Write(TextFromUnicode(u"谷歌一下 Ravik"));
        // Reading the position is what calls for the measurement, so this text's width is compared
        // between the scales although it lies far outside the panel.
        seen.positions.append(panel.WritePosition());
        seen.client = panel.ClientSize();
        seen.picture = panel.OffscreenImage().size();
        return seen;
    };
    const Seen at1x = run(1);
    for (const int scale : {2, 3}) {
        const Seen scaled = run(scale);
        QCOMPARE(scaled.positions, at1x.positions);
        QCOMPARE(scaled.changed, at1x.changed);
        QCOMPARE(scaled.client, kPanelSize);
        QCOMPARE(scaled.picture, kPanelSize * scale);
    }
}

void StripScaleTest::unsupportedScalesFail_data() {
    QTest::addColumn<int>("scale");
    QTest::newRow("0") << 0;
    QTest::newRow("-2") << -2;
    QTest::newRow("4") << 4;
    // Multiplied out, this would be a strip 659,000,000 pixels wide. The test expects the same
    // reason as for 4, so the scale has to be refused before a picture of that size is asked for.
    QTest::newRow("a huge one") << 1000000;
}

// The picture fails with a reason, and the service goes on drawing.
void StripScaleTest::unsupportedScalesFail() {
    QFETCH(int, scale);
    RenderService service(PrimaryScreenSettings());
    StripRequest request{&EngineRow(EngineBaidu), "lorvane", "Tamsel Ravik", PictureFormat::Png,
                         scale};
    ByteString bytes;
    QString error;
    QVERIFY(!service.Render(request, &bytes, &error));
    // The text is spelled out here instead of taken from UnsupportedScaleReason, so a change to
    // what the user reads makes this test fail.
    QCOMPARE(error, QStringLiteral("不支持的缩放倍数 %1（可用：1、2、3）").arg(scale));
    QVERIFY(bytes.isEmpty());
    QVERIFY(!IsStripScale(scale));

    // The layer below says the same: a bad scale, not an index out of bounds, with the index's
    // code for the window's box.
    const auto says = [scale](const auto& make) {
        try {
            make();
        } catch (const RoutineError& failure) {
            return failure.Message() == UnsupportedScaleReason(scale) &&
                   failure.Code() ==
                       (scale < 1 ? FatalCode::IndexBelowOne : FatalCode::IndexAboveBound);
        }
        return false;
    };
    QVERIFY(says([scale] { (void)DrawSurface(kPanelSize, ScreenSettings{}, scale); }));
    QVERIFY(says([scale] { (void)EngineBackground(EngineRow(EngineBaidu), scale); }));

    // The same service and request with only the scale mended, which shows that the failure left
    // nothing behind that hinders the next picture.
    request.scale = 2;
    error.clear();
    QVERIFY2(service.Render(request, &bytes, &error), qPrintable(error));
    // The panel of 659 x 127 pixels times 2, written as numbers so that a changed panel size is
    // noticed here too.
    QCOMPARE(QImage::fromData(bytes, "PNG").size(), QSize(1318, 254));
}

// Its main function creates the Qt application object that fonts and screen settings need before
// any test runs. The moc include has to follow because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(StripScaleTest)
#include "test_strip_scale.moc"
