#include "app/FatalError.h"

#include "app/Lifecycle.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace quillfen {

QString FatalErrorMessage(FatalCode code) {
    switch (code) {
    case FatalCode::IndexAboveBound:
        return QStringLiteral("数组成员引用下标超出定义范围");
    case FatalCode::IndexBelowOne:
        return QStringLiteral("数组成员引用下标必须大于等于1");
    case FatalCode::None:
        break;
    }
    return {};
}

QString FatalErrorBoxText(int32_t code, const QString& message) {
    // Line breaks are this platform's own; the box's lines are those of the original layout.
    QString text = QStringLiteral("运行时出错!\n\n");
    if (code != 0)
        text += QStringLiteral("错误代码：%1\n\n").arg(code);
    if (!message.isEmpty())
        text += QStringLiteral("错误信息：") + message + QLatin1Char('\n');
    return text;
}

void ReportFatalError(int32_t code, const QString& message) {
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
    std::fflush(nullptr);
    std::_Exit(-1);
}

void ReportFatalError(FatalCode code) {
    ReportFatalError(static_cast<int32_t>(code), FatalErrorMessage(code));
}

} // namespace quillfen
