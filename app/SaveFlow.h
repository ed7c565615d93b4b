#pragma once

#include <QString>

#include "core/Text.h"

class QWidget;

namespace quillfen {

class CommonDlg;
class DrawSurface;
class SaveMessages;

// The save button's handler: the dialog, the panel's picture at its own size in the format that
// the chosen name's extension says, the write, and what the user is told in message boxes. A
// cancelled dialog ends it silently and touches no file.
void OnSaveClicked(const DrawSurface& panel, CommonDlg& dialog, QWidget* owner);

// The same flow telling the user through messages.
void RunSaveFlow(const DrawSurface& panel, CommonDlg& dialog, QWidget* owner,
                 SaveMessages& messages);

// The flow after the dialog: writes picture to path and tells the user. An empty picture (the
// export failed) is a failed save, like a failed write; either leaves the file at path as it
// was. True when the picture is on disk.
bool SavePictureFile(const ByteString& picture, const QString& path, QWidget* owner,
                     SaveMessages& messages);

} // namespace quillfen
