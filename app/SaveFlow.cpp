/*
 * Saving runs one way: OnSaveClicked supplies the message boxes, RunSaveFlow asks for a name and
 * encodes the panel in memory, and SavePictureFile writes the bytes and reports a single outcome.
 * Encoding is finished before the writer is given the chosen path, so a failed export never gets
 * as far as the file.
 */
#include "app/SaveFlow.h"

#include "app/CommonDlg.h"
#include "app/SaveMessages.h"
#include "export/EncoderBackground.h"
#include "export/FileWrite.h"
#include "export/PictureFile.h"
#include "strip/DrawSurface.h"

namespace quillfen {

void OnSaveClicked(const DrawSurface& panel, CommonDlg& dialog, QWidget* owner) {
    MessageBoxSaveMessages messages;
    RunSaveFlow(panel, dialog, owner, messages);
}

void RunSaveFlow(const DrawSurface& panel, CommonDlg& dialog, QWidget* owner,
                 SaveMessages& messages) {
    if (!dialog.OpenDialog(owner))
        return;
    // The bytes follow the chosen name's extension, by the format table (FormatForPath).
    const QString path = dialog.FileName;
    const ByteString picture = EncodePanel(panel, FormatForPath(path));
    SavePictureFile(picture, path, owner, messages);
}

bool SavePictureFile(const ByteString& picture, const QString& path, QWidget* owner,
                     SaveMessages& messages) {
    QString reason;
    bool saved = false;
    // The writer is not called for an empty picture, so the reason has to be set here.
    if (picture.isEmpty())
        reason = QStringLiteral("未能取得图片。");
    else
        saved = WriteBytesToFile(path, picture, &reason);
    if (saved)
        messages.ShowSaved();
    else
        messages.ShowSaveFailed(owner, path, reason);
    return saved;
}

} // namespace quillfen
