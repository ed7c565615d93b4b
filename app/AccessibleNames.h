#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace quillfen {

// What a screen reader says for the window's controls. The button, the radio buttons and the
// labels are read by their own texts; these cover the rest.

// An edit box is named by the label before it, without the label's closing colon.
void NameByLabel(QLineEdit* edit, QLabel* label);

// The strip's name, and its description: the engine and both texts that it shows.
QString StripAccessibleName();
QString StripDescription(const QString& engine, const QString& term, const QString& words);

} // namespace quillfen
