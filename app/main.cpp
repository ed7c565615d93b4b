/*
 * Answers the command line first, and only otherwise starts Qt and runs the program.
 */
#include <QApplication>
#include <optional>

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    // Before Qt: --help and --version need no display.
    if (const std::optional<int> answered = quillfen::AnswerCommandLine(argc, argv))
        return *answered;
    // Held in an optional so that it can end right after QApplication is constructed, before the
    // program runs.
    std::optional<quillfen::NoDisplayGuard> noDisplay(std::in_place);
    QApplication application(argc, argv);
    noDisplay.reset();
    return quillfen::NormalExit(quillfen::ProgramMain());
}
