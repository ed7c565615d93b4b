// Draws every engine's header picture at every scale of the strip and writes them as JPEG files
// into the folder given on the command line (the project's assets/ folder), named as the engine
// table reads them: NAME.jpg, NAME@2x.jpg, NAME@3x.jpg. Each engine of the table needs its
// generator (tools/EnginePages.h), and each generator its engine.

#include "EnginePages.h"
#include "JpegWriter.h"
#include "PageFonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <algorithm>

#include "strip/EngineTable.h"
#include "strip/StripScale.h"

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
    using namespace quillfen;
    QList<std::pair<const EngineProfile*, tools::PageDrawing>> pages;
    for (const tools::EnginePage& page : tools::EnginePages()) {
        const EngineProfile* engine = FindEngine(QStringView(page.key));
        if (!engine || engine->key != page.key) {
            err << "make-backgrounds: a header picture generator for '" << page.key
                << "', which is no key of the engine table\n";
            return 1;
        }
        pages.append({engine, page.draw});
    }
    for (const EngineProfile& engine : Engines())
        if (std::none_of(pages.begin(), pages.end(),
                         [&](const auto& page) { return page.first == &engine; })) {
            err << "make-backgrounds: no header picture generator for the engine '" << engine.key
                << "' (tools/EnginePages.h)\n";
            return 1;
        }
    for (int scale = kSmallestStripScale; scale <= kLargestStripScale; ++scale)
        for (const auto& [engine, draw] : pages) {
            const QString name = QFileInfo(BackgroundResource(*engine, scale)).fileName();
            if (!Write(folder.filePath(name), tools::EncodeBackgroundJpeg(draw(scale), kQuality),
                       err))
                return 1;
        }
    return 0;
}
