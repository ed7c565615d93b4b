#pragma once

namespace quillfen {

// Gives Qt's own standard texts (the file dialog, the message boxes' buttons) in Chinese,
// whatever the locale: the program's whole user interface is Chinese. Qt's translation
// qtbase_zh_CN comes from Qt's translations folder; true when it was found and installed.
bool InstallQtChineseTranslation();

} // namespace quillfen
