#include "EnginePages.h"

namespace quillfen::tools {
namespace {

// A function's static: the registrations run before main, in any file order.
QList<EnginePage>& Registered() {
    static QList<EnginePage> pages;
    return pages;
}

} // namespace

const QList<EnginePage>& EnginePages() {
    return Registered();
}

EnginePageRegistration::EnginePageRegistration(const QString& key, PageDrawing draw) {
    Registered().append({key, draw});
}

} // namespace quillfen::tools
