#include "app/NameOnlyIconProvider.h"

namespace quillfen {

QMimeType NameOnlyIconProvider::TypeByName(const QFileInfo& info) const {
    return types_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    // Folders, drives and links to them keep the style's icons, which need no file content.
    if (!info.isFile())
        return QFileIconProvider::icon(info.isRoot() ? Drive : info.isDir() ? Folder : File);
    const QMimeType type = TypeByName(info);
    return QIcon::fromTheme(
        type.iconName(), QIcon::fromTheme(type.genericIconName(), QFileIconProvider::icon(File)));
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (!info.isFile())
        return QFileIconProvider::type(info); // names only: drive, folder, link, unknown
    const QMimeType type = TypeByName(info);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

} // namespace quillfen
