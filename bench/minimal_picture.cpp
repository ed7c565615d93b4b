// The floor of quillfen-strip's one-picture figure: Qt alone starts off-screen, draws one text
// into a 659 x 127 picture and saves it as PNG. Nothing of the program.
//
//   quillfen_minimal_picture OUTPUT.png

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2)
        return 2;
    QImage picture(659, 127, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(24, 72, QStringLiteral("lorvane 夸克"));
    painter.end();
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
