#include <QApplication>

#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return quillfen::NormalExit(quillfen::ProgramMain());
}
