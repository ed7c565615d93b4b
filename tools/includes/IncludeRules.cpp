/*
 * Checks #include lines against the layers' rule by reading the text, without a preprocessor.
 * ParseLayer supplies the table of layers and QtHeaders an index of the installed Qt headers;
 * Breaches then takes one file's source, draws its includes from IncludesOf and tests each against
 * both. UnknownFolders covers the other side, finding source folders that no layer accounts for.
 */
#include "IncludeRules.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

namespace quillfen::includes {

namespace {

struct Include {
    int line;
    QString path;
    bool quoted; // "..." rather than <...>
};

// Works line by line, so an include after // is passed over, while one on its own line inside a
// block comment or a disabled #if still counts.
QList<Include> IncludesOf(const QByteArray& source) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    QList<Include> includes;
    const QList<QByteArray> lines = source.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(lines[i]));
        if (match.hasMatch())
            includes.append({static_cast<int>(i + 1), match.captured(2),
                             match.captured(1) == QLatin1String("\"")});
    }
    return includes;
}

} // namespace

bool ParseLayer(const QString& text, QString* folder, Layer* layer) {
    // For "strip=core,strip:QtCore,QtGui" equals is 5 and colon 16, so the folders are the 10
    // characters from 6, "core,strip". An equals of 0 means an empty folder name and is refused.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const qsizetype colon = text.indexOf(QLatin1Char(':'), equals);
    if (equals <= 0 || colon < 0)
        return false;
    *folder = text.left(equals);
    // Empty parts are kept here so that the last line can refuse a stray comma; the modules may be
    // empty, as in "core=core:".
    layer->folders = text.mid(equals + 1, colon - equals - 1).split(QLatin1Char(','));
    layer->qtModules = text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The layer must list its own folder, or its files could not include each other. The outputs
    // are already written when this returns false.
    return !layer->folders.contains(QString()) && layer->folders.contains(*folder);
}

QtHeaders::QtHeaders(const QDir& root) {
    for (const QString& module : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!module.startsWith(QLatin1String("Qt")))
            continue;
        // Keys are in lower case for lookup, but the value keeps the folder's spelling, which
        // Breaches compares with the layer's qtModules case-sensitively.
        modules_.insert(module.toLower(), module);
        for (const QString& header : QDir(root.filePath(module)).entryList(QDir::Files))
            byName_.insert(header.toLower(), module);
    }
}

QString QtHeaders::ModuleOf(const QString& path) const {
    const QString lower = path.toLower();
    const QString first = lower.section(QLatin1Char('/'), 0, 0);
    // With a slash the first part alone decides; value() gives an empty string for a folder that
    // is no Qt module, such as sys/.
    if (lower.contains(QLatin1Char('/')))
        return modules_.value(first);
    if (modules_.contains(lower)) // a whole module, <QtWidgets>
        return modules_.value(lower);
    return byName_.value(lower);
}

// A program's file names another by its folder, in quotes; a Qt header must be one of the
// layer's modules. assets/ is the one folder whose files name their neighbours bare.
QStringList Breaches(const Layers& layers, const QString& folder, const QByteArray& source,
                     const QtHeaders& qt) {
    if (!layers.contains(folder))
        return {QStringLiteral("%1/ is not a layer of the include rule").arg(folder)};
    QStringList breaches;
    const Layer layer = layers.value(folder);
    for (const Include& include : IncludesOf(source)) {
        // check-includes.cpp cuts the number out of this prefix by its length and first colon, so
        // the two must change together.
        const QString at = QStringLiteral("line %1: ").arg(include.line);
        if (include.path.contains(QLatin1String(".."))) {
            breaches << at + QStringLiteral("\"%1\" climbs out with ../").arg(include.path);
            continue;
        }
        // "strip/EngineTable.h" gives strip, which counts as the program's folder only if it is a
        // layer.
        const QString target = include.path.section(QLatin1Char('/'), 0, 0);
        const bool programFolder =
            include.path.contains(QLatin1Char('/')) && layers.contains(target);
        // This test and the next are independent: an angle-bracket include of a forbidden layer
        // yields two breaches.
        if (programFolder && !include.quoted)
            breaches << at + QStringLiteral("<%1> is the program's own: include it in quotes")
                                 .arg(include.path);
        if (programFolder && !layer.folders.contains(target))
            breaches << at + QStringLiteral("%1/ includes %2").arg(folder, include.path);
        if (include.quoted && !programFolder && !include.path.contains(QLatin1Char('/')) &&
            folder != QLatin1String("assets"))
            breaches << at + QStringLiteral("\"%1\" does not name its folder").arg(include.path);
        if (!include.quoted && !programFolder) {
            const QString module = qt.ModuleOf(include.path);
            // An empty module means a header that is not Qt's, such as <algorithm>, and passes.
            if (!module.isEmpty() && !layer.qtModules.contains(module))
                breaches << at + QStringLiteral("%1/ includes <%2>, which is %3's")
                                     .arg(folder, include.path, module);
        }
    }
    return breaches;
}

QStringList UnknownFolders(const Layers& layers, const QStringList& outside, const QDir& root) {
    QStringList unknown;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // obj-<triplet>/ is a package build's; any folder with a CMakeCache.txt is a build tree.
        if (layers.contains(name) || outside.contains(name) ||
            name.startsWith(QLatin1String("obj-")) ||
            QFileInfo::exists(root.filePath(name + QStringLiteral("/CMakeCache.txt"))))
            continue;
        QDirIterator walk(root.filePath(name), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                          QDir::Files, QDirIterator::Subdirectories);
        // One .h or .cpp at any depth is enough; a folder without them is left alone.
        if (walk.hasNext())
            unknown << name;
    }
    return unknown;
}

} // namespace quillfen::includes
