// Draws the two engines' header pictures and writes them as JPEG files into the folder given
// on the command line (the project's assets/ folder): baidu-background.jpg, google-background.jpg.

#include "BaiduPage.h"
#include "GooglePage.h"
#include "JpegWriter.h"
#include "PageFonts.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// Clean text edges without much ringing next to the places the renderer writes at.
constexpr int kQuality = 92;

bool FacesPresent(QTextStream& err) {
    using namespace quillfen::tools;
    bool present = true;
    for (const QFont& font : {ChineseFont(13), LatinFont(13), SerifFont(13)}) {
        const QString found = QFontInfo(font).family();
        if (found != font.family()) {
            err << "make-backgrounds: the face " << font.family() << " is missing (got " << found
                << "); install fonts-wqy-microhei and fonts-liberation2\n";
            present = false;
        }
    }
    return present;
}

bool Write(const QString& path, const QByteArray& bytes, QTextStream& err) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        err << "make-backgrounds: cannot write " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: make-backgrounds ASSETS_FOLDER\n";
        return 2;
    }
    if (!FacesPresent(err))
        return 1;
    const QDir folder(args.at(1));
    using namespace quillfen::tools;
    const bool written = Write(folder.filePath(QStringLiteral("baidu-background.jpg")),
                               EncodeBackgroundJpeg(DrawBaiduPage(), kQuality), err) &&
                         Write(folder.filePath(QStringLiteral("google-background.jpg")),
                               EncodeBackgroundJpeg(DrawGooglePage(), kQuality), err);
    return written ? 0 : 1;
}
