// A reference beside the start-up floor: a bare Qt window of the program's size with one Chinese
// label, closed by Esc like the program's window. It shares no code with the program.

#include <QLabel>

#include "ReferenceWindow.h"

namespace {

class BareWindow : public ReferenceWindow {
public:
    BareWindow() : ReferenceWindow(QStringLiteral("Quillfen bare window")) {
        auto* label = new QLabel(QStringLiteral("你要找的是不是:"), this);
        label->move(20, 63);
    }
};

} // namespace

int main(int argc, char** argv) {
    return RunReferenceWindow<BareWindow>(argc, argv);
}
