#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

namespace quillfen {

// Icons and type names for a file dialog chosen from the file's name alone. Qt's own provider
// reads the first bytes of a file whose name says nothing, to guess its type; in /proc that read
// can wait for ever (/proc/kmsg) and freeze the dialog with it. A listing never opens a file.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeType TypeByName(const QFileInfo& info) const;

    QMimeDatabase types_;
};

} // namespace quillfen
