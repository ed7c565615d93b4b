/*
 * Shows the outcome of a save in modal message boxes; exec() returns only when the box is closed,
 * so the save flow waits for the user.
 */
#include "app/SaveMessages.h"

#include <QDir>
#include <QMessageBox>

namespace quillfen {
namespace {

// The failure box's text.
QString SaveFailedText(const QString& path, const QString& reason) {
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the path
    // stays as it is.
    return QStringLiteral("图片保存失败！\n%1\n%2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

void MessageBoxSaveMessages::ShowSaved() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("恭喜你！"), QStringLiteral("保存成功！"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void MessageBoxSaveMessages::ShowSaveFailed(QWidget* owner, const QString& path,
                                            const QString& reason) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("错误"), SaveFailedText(path, reason),
                    QMessageBox::Ok, owner);
    // Window modality blocks the owner's windows, so it needs an owner.
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

} // namespace quillfen
