#include "app/FatalErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include "app/FatalError.h"
#include "app/Lifecycle.h"

namespace quillfen {
namespace {

void ShowFatalErrorBox(int32_t code, const QString& message) {
    EventHold::Raise(); // for good: nothing lowers it again
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No owner: the main window stays usable behind the box, but no handler runs.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"),
                        FatalErrorBoxText(code, message), QMessageBox::Ok);
        // exec() would make an ownerless box application-modal and block the window; modal to
        // its own (empty) family of windows, it blocks nothing and is still the active modal.
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    }
    ClearExitRoutine();
}

} // namespace

void InstallFatalErrorBox() {
    SetFatalErrorReporter(ShowFatalErrorBox);
}

} // namespace quillfen
