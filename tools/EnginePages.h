#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace quillfen::tools {

// The generator of one engine's header picture: draws it at a scale of strip/StripScale.h.
using PageDrawing = QImage (*)(int scale);

struct EnginePage {
    QString key; // the engine table's key of the engine it draws
    PageDrawing draw;
};

// Every generator in the program, in no particular order. Each generator's file registers its
// own (a static EnginePageRegistration), and tools/CMakeLists.txt builds every *Page.cpp: an
// engine's generator is one new file, named for it, and no list to add it to.
const QList<EnginePage>& EnginePages();

struct EnginePageRegistration {
    EnginePageRegistration(const QString& key, PageDrawing draw);
};

} // namespace quillfen::tools
