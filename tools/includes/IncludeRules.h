// The rule of the program's #include lines: each layer names only its own folder and those of
// the layers below it, in quotes and without climbing out with ../, and includes only the Qt
// modules it links. The build checks every file against it (check-includes.cpp); the include
// roots make the same breach fail to compile, but only where a file of the layer includes the
// header, and not at all for a ../ path, which the compiler resolves beside the file.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

namespace quillfen::includes {

struct Layer {
    QStringList folders;   // the program's folders it may include, its own among them
    QStringList qtModules; // the Qt modules whose headers it may include, as QtCore, QtGui
};

// Every layer by its folder's name.
using Layers = QHash<QString, Layer>;

// Parses "strip=core,strip:QtCore,QtGui" (folder=folders:modules), as the build passes each
// layer; false for text of another shape.
bool ParseLayer(const QString& text, QString* folder, Layer* layer);

// Every header of every installed Qt module, by its name in lower case, and the module it is
// in: <qwidget.h>, <QWidget> and <QtWidgets/QWidget> all name QtWidgets.
class QtHeaders {
public:
    // root: the folder holding QtCore, QtGui, ... (QtCore's header folder's parent).
    explicit QtHeaders(const QDir& root);

    // The module of an angle-bracket include, or empty when it is not Qt's.
    QString ModuleOf(const QString& path) const;

    bool Empty() const { return byName_.isEmpty(); }

private:
    QHash<QString, QString> modules_; // qtwidgets -> QtWidgets
    QHash<QString, QString> byName_;  // qwidget.h -> QtWidgets
};

// The breaches of the rule in one file of folder, each as "line N: what"; empty when it keeps
// the rule. A folder outside layers is a breach of its own (it would go unchecked).
QStringList Breaches(const Layers& layers, const QString& folder, const QByteArray& source,
                     const QtHeaders& qt);

// The top folders of root holding C++ sources that are neither layers nor outside, nor a build
// tree (a package build's obj-<triplet>/, any folder with a CMakeCache.txt).
QStringList UnknownFolders(const Layers& layers, const QStringList& outside, const QDir& root);

} // namespace quillfen::includes
