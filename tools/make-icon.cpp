// Draws the program icon, an orange-yellow cartoon face with wide blue eyes and a small round
// open mouth outlined in red, on a transparent background, and writes it as 32-bit PNG files
// quillfen-256.png, -48, -32, -24 and -16 into the folder given on the command line. The window's
// two sizes go there also as raw pixels, quillfen-32.rgba and -16.rgba (RGBA8888 row by row, not
// premultiplied), which the program embeds.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <algorithm>

namespace {

constexpr int kSizes[] = {256, 48, 32, 24, 16};
constexpr int kWindowSizes[] = {32, 16};

// Line widths never thinner than a pixel, so that the small sizes keep their outlines.
qreal Line(int size, qreal fraction) {
    return std::max(1.0, size * fraction);
}

void DrawEye(QPainter& painter, int size, QPointF centre) {
    const qreal s = size;
    const QRectF white(centre.x() - 0.125 * s, centre.y() - 0.155 * s, 0.25 * s, 0.31 * s);
    // A pixel-wide outline would swallow the small eyes; white on orange reads well enough there.
    if (size >= 48)
        painter.setPen(QPen(QColor(110, 60, 0), Line(size, 0.018)));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(white);

    // The iris looks a little down and inward, which reads as surprise.
    const QPointF iris = centre + QPointF(0, 0.035 * s);
    QRadialGradient blue(iris, 0.09 * s);
    blue.setColorAt(0, QColor(90, 170, 255));
    blue.setColorAt(1, QColor(20, 80, 205));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(iris, 0.085 * s, 0.095 * s);
    if (size >= 24) {
        painter.setBrush(QColor(15, 20, 40));
        painter.drawEllipse(iris, 0.038 * s, 0.042 * s);
        painter.setBrush(Qt::white);
        painter.drawEllipse(iris + QPointF(-0.03 * s, -0.035 * s), 0.022 * s, 0.022 * s);
    }
}

QImage DrawIcon(int size) {
    const qreal s = size;
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPointF centre(0.5 * s, 0.52 * s);
    const qreal radius = 0.45 * s;
    QRadialGradient skin(centre - QPointF(0.14 * s, 0.16 * s), 0.62 * s);
    skin.setColorAt(0, QColor(255, 232, 110));
    skin.setColorAt(0.55, QColor(255, 190, 30));
    skin.setColorAt(1, QColor(240, 130, 10));
    painter.setPen(QPen(QColor(180, 90, 0), Line(size, 0.025)));
    painter.setBrush(skin);
    painter.drawEllipse(centre, radius, radius);

    if (size >= 32) {
        // Rosy cheeks under the eyes.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 110, 80, 70));
        painter.drawEllipse(QPointF(0.24 * s, 0.66 * s), 0.08 * s, 0.05 * s);
        painter.drawEllipse(QPointF(0.76 * s, 0.66 * s), 0.08 * s, 0.05 * s);
    }

    DrawEye(painter, size, QPointF(0.35 * s, 0.43 * s));
    DrawEye(painter, size, QPointF(0.65 * s, 0.43 * s));

    // The small round "oh" of the mouth.
    painter.setPen(QPen(QColor(220, 20, 20), Line(size, 0.03)));
    painter.setBrush(QColor(110, 15, 20));
    painter.drawEllipse(QPointF(0.5 * s, 0.74 * s), 0.07 * s, 0.075 * s);
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: make-icon ICONS_FOLDER\n";
        return 2;
    }
    const QDir folder(args.at(1));
    for (int size : kSizes) {
        const QImage icon = DrawIcon(size);
        const QString path = folder.filePath(QStringLiteral("quillfen-%1.png").arg(size));
        if (!icon.save(path, "PNG")) {
            err << "make-icon: cannot write " << path << "\n";
            return 1;
        }
        if (std::find(std::begin(kWindowSizes), std::end(kWindowSizes), size) ==
            std::end(kWindowSizes))
            continue;
        const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
        const QString rawPath = folder.filePath(QStringLiteral("quillfen-%1.rgba").arg(size));
        QFile raw(rawPath);
        const qsizetype bytes = qsizetype(size) * size * 4;
        if (!raw.open(QIODevice::WriteOnly) ||
            raw.write(reinterpret_cast<const char*>(rgba.constBits()), bytes) != bytes ||
            !raw.flush()) {
            err << "make-icon: cannot write " << rawPath << "\n";
            return 1;
        }
    }
    return 0;
}
