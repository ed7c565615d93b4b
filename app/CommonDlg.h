#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "export/PictureFile.h"

class QFileDialog;
class QWidget;

namespace quillfen {

// A file dialog component holding its settings; 通用对话框1's by default. The program changes
// none of them; the component itself writes only FileName, and the folder it remembers across
// runs (RememberedFolder).
class CommonDlg {
public:
    enum class Kind { Open, Save };

    // Shows the dialog modally over owner; true when the user confirmed a file, FileName then
    // holding its full path. False (cancelled, closed, failed) leaves FileName as it was.
    // Afterwards the keyboard focus is back on the control that held it.
    bool OpenDialog(QWidget* owner);

    // Puts these settings on a dialog: kind, title, filters, default suffix, options, start
    // folder and the name field pre-filled with FileName. A name without a folder starts in the
    // initial directory or, without one, in the remembered folder while it exists, else in the
    // user's pictures folder, else at home.
    void ConfigureDialog(QFileDialog& dialog) const;

    // Runs a configured dialog and gives the chosen full path, or nothing when the user did not
    // confirm. The default runs it modally; tests put the user's answer here.
    using Runner = std::function<std::optional<QString>(QFileDialog&)>;
    void SetRunner(Runner runner);

    Kind DialogKind = Kind::Save;
    QString Title = QStringLiteral("请选择图片保存位置");
    QString FileName;                    // the last confirmed path, kept for the rest of the run
    QString Filter = SaveDialogFilter(); // one type per row of the format table
    int FilterIndex = 0;
    QString InitialDirectory;
    QString DefaultExtension = // the first type's
        QLatin1Char('.') + PictureFileTypes().front().extensions.constFirst();
    bool CreatePrompt = false;
    bool FileMustExist = true;
    bool OverwritePrompt = true;
    bool PathMustExist = true;
    bool KeepCurrentDirectory = false;

private:
    Runner runner_;
};

// The folder that a file was last confirmed in, by this run or an earlier one, kept in the
// user's settings (QSettings: quillfen/quillfen.conf in the XDG config folder); empty when none
// is kept. OpenDialog keeps it on every confirmed file; an empty folder forgets it.
QString RememberedFolder();
void SetRememberedFolder(const QString& folder);

// "label|pattern|label|pattern" as Qt's name filters, "label (pattern)", with a pattern list's
// semicolons turned into Qt's spaces. Trailing white space is dropped; a label without a
// pattern is left out.
QStringList QtNameFilters(const QString& filter);

} // namespace quillfen
