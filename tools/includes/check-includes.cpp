// Run by the build: every .h and .cpp of every layer against the include rule, and every top
// folder holding sources known as a layer or as outside them. Breaches are printed as the
// compiler prints errors (path:line: ...) and fail the build.
//
// usage: quillfen_check_includes SOURCE_DIR QTCORE_DIR STAMP OUTSIDE_FOLDERS LAYER...
//   OUTSIDE_FOLDERS  comma-separated folders that are not layers (tests,tools,...)
//   LAYER            folder=folders:QtModules, e.g. strip=core,strip:QtCore,QtGui

#include "IncludeRules.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace quillfen::includes;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() < 6) {
        err << "usage: quillfen_check_includes SOURCE_DIR QTCORE_DIR STAMP OUTSIDE LAYER...\n";
        return 2;
    }
    const QDir root(args[1]);
    const QtHeaders qt(QFileInfo(args[2]).dir());
    const QString stamp = args[3];
    const QStringList outside = args[4].split(QLatin1Char(','));
    Layers layers;
    for (qsizetype i = 5; i < args.size(); ++i) {
        QString folder;
        Layer layer;
        if (!ParseLayer(args[i], &folder, &layer)) {
            err << "quillfen_check_includes: not a layer: " << args[i] << "\n";
            return 2;
        }
        layers.insert(folder, layer);
    }
    if (qt.Empty()) {
        err << "quillfen_check_includes: no Qt headers beside " << args[2] << "\n";
        return 2;
    }

    int files = 0;
    int breaches = 0;
    for (auto it = layers.cbegin(); it != layers.cend(); ++it) {
        QDirIterator walk(root.filePath(it.key()), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                          QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                err << path << ": cannot be read\n";
                ++breaches;
                continue;
            }
            ++files;
            for (const QString& breach : Breaches(layers, it.key(), file.readAll(), qt)) {
                // "line N: what" -> "path:N: error: what"
                const QString line = breach.section(QLatin1Char(':'), 0, 0).mid(5);
                err << path << ":" << line
                    << ": error: layer include rule:" << breach.section(QLatin1Char(':'), 1)
                    << "\n";
                ++breaches;
            }
        }
    }
    for (const QString& folder : UnknownFolders(layers, outside, root)) {
        err << root.filePath(folder)
            << ": error: a folder of sources that is neither a layer nor outside them; "
               "name it in the include rule (CMakeLists.txt)\n";
        ++breaches;
    }
    // The walk must have found the program, or every file would pass unseen.
    if (files < 20) {
        err << "quillfen_check_includes: only " << files << " sources found under " << root.path()
            << "\n";
        return 2;
    }
    if (breaches > 0)
        return 1;
    QFile done(stamp);
    if (!done.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << stamp << ": cannot be written\n";
        return 2;
    }
    done.write(QByteArray::number(files) + " files keep the include rule\n");
    return 0;
}
