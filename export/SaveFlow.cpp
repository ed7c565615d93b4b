/*
 * Defines the save entry points with empty bodies; OpenDialog always returns false.
 */
#include "export/SaveFlow.h"

#include "export/CommonDlg.h"
#include "strip/DrawSurface.h"

namespace quillfen {

bool CommonDlg::OpenDialog(QWidget*) { return false; }

void OnSaveClicked(const DrawSurface&, CommonDlg&, QWidget*) {}

} // namespace quillfen
