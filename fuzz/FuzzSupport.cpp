/*
 * Creates one headless QGuiApplication on the first call and reuses it afterwards.
 */
#include "FuzzSupport.h"

#include <QGuiApplication>

namespace quillfen::fuzz {

void EnsureApplication() {
    // Static because QGuiApplication keeps referring to argc and argv.
    static int argc = 1;
    static char name[] = "quillfen_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv); // lives as long as the process
    }();
    (void)application;
}

} // namespace quillfen::fuzz
