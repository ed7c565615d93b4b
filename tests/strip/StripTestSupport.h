// Shared pieces of the strip tests: a window stand-in for the handlers and helpers for the
// child runs that end in a fatal error.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTest>

#include "ChildProcess.h"
#include "PixelDifference.h"
#include "app/FatalErrorBox.h"
#include "app/StripView.h"
#include "core/Text.h"
#include "strip/DrawSurface.h"

namespace quillfen::testing {

// The main window as the handlers see it: a real surface and the edit boxes' texts, starting
// with their initial texts.
class FakeStripView : public StripView {
public:
    DrawSurface& Panel() override { return panel; }
    Text TermText() const override { return term; }
    Text SuggestionText() const override { return suggestion; }
    void SetBaiduButtonChecked() override { ++baiduCheckedCalls; }

    DrawSurface panel;
    Text term = QByteArrayLiteral("lorvane");
    Text suggestion = QByteArrayLiteral("Tamsel Ravik");
    int baiduCheckedCalls = 0;
};

// The text of the first message box a child logged, or a null string when it logged none.
inline QString LoggedBoxText(const QByteArray& out) {
    const QByteArray begin = "BOX-TEXT: ";
    const qsizetype from = out.indexOf(begin);
    if (from < 0)
        return {};
    const qsizetype textStart = from + begin.size();
    const qsizetype to = out.indexOf("\nBOX-END", textStart);
    if (to < 0)
        return {};
    return QString::fromUtf8(out.mid(textStart, to - textStart));
}

// The error box's text for a fatal error of the index tests.
inline QString IndexErrorBoxText(int code, const QString& message) {
    return QStringLiteral("运行时出错!\n\n错误代码：%1\n\n错误信息：%2\n").arg(code).arg(message);
}

inline const QString kBelowOneMessage = QStringLiteral("数组成员引用下标必须大于等于1");
inline const QString kAboveBoundMessage = QStringLiteral("数组成员引用下标超出定义范围");

// The main of a strip test: a child run (for a fatal error) goes to runChild; otherwise the test
// object runs. A fatal error then ends the run with its box logged, instead of waiting for a click.
template <typename Test>
int StripTestMain(int argc, char** argv, int (*runChild)(const QString&) = nullptr) {
    QApplication app(argc, argv);
    const QString child = ChildCaseName(argc, argv);
    if (!child.isEmpty() && runChild) {
        InstallFatalErrorBox();
        return runChild(child);
    }
    DismissMessageBoxesAndLog();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace quillfen::testing
