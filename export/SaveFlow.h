#pragma once

class QWidget;

namespace quillfen {

class CommonDlg;
class DrawSurface;

// The save button's handler: dialog, picture, write, confirmation.
void OnSaveClicked(const DrawSurface& panel, CommonDlg& dialog, QWidget* owner);

} // namespace quillfen
