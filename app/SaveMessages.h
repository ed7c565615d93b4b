#pragma once

#include <QString>

class QWidget;

namespace quillfen {

// What the save flow tells the user. The program shows message boxes; tests record instead.
class SaveMessages {
public:
    virtual ~SaveMessages() = default;
    // The picture is on disk.
    virtual void ShowSaved() = 0;
    // The picture could not be saved at path, for reason.
    virtual void ShowSaveFailed(QWidget* owner, const QString& path, const QString& reason) = 0;
};

// The program's boxes: "保存成功！" captioned "恭喜你！" with one OK button, no icon, no owner,
// blocking the whole program; and a warning owned by the main window, captioned "错误", with
// "图片保存失败！", the path and the reason on lines of their own.
class MessageBoxSaveMessages : public SaveMessages {
public:
    void ShowSaved() override;
    void ShowSaveFailed(QWidget* owner, const QString& path, const QString& reason) override;
};

} // namespace quillfen
