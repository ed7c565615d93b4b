// The floor of the start-up figure: the bare window with the program's 13 controls, made from
// the program's own definition table as plain Qt widgets in the general font at 10 pixels (the
// size the program's fit picks with the usual fonts), and nothing else: no picture, no strip, no
// icon, no fitting, no event handling of the program. It is what drawing that layout costs Qt
// by itself. Esc closes it.

#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ReferenceWindow.h"
#include "app/WindowDefinition.h"

namespace {

using quillfen::ControlDefinition;
using quillfen::ControlKind;

QWidget* MakeControl(const ControlDefinition& control, QWidget* container) {
    switch (control.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(quillfen::ShownText(control.text), container);
        label->setWordWrap(control.text.contains(QLatin1Char('\n')));
        return label;
    }
    case ControlKind::Button:
        return new QPushButton(control.text, container);
    case ControlKind::EditBox:
        return new QLineEdit(control.text, container);
    case ControlKind::GroupBox:
        return new QGroupBox(control.text, container);
    case ControlKind::RadioBox:
        return new QRadioButton(control.text, container);
    case ControlKind::DrawPanel:
        return new QWidget(container);
    case ControlKind::CommonDlg:
        break;
    }
    return nullptr;
}

class ControlsWindow : public ReferenceWindow {
public:
    ControlsWindow() : ReferenceWindow(QStringLiteral("Quillfen controls window")) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(10);
        setFont(font);
        QHash<QString, QWidget*> made;
        // Containers first, as the program makes them.
        for (const bool containers : {true, false}) {
            for (const ControlDefinition& control : quillfen::MainWindowControls()) {
                if ((control.kind == ControlKind::GroupBox) != containers)
                    continue;
                QWidget* container =
                    control.container.isEmpty() ? this : made.value(control.container);
                if (QWidget* widget = MakeControl(control, container)) {
                    widget->setGeometry(control.geometry);
                    made.insert(control.name, widget);
                }
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    return RunReferenceWindow<ControlsWindow>(argc, argv);
}
