/*
 * Turns a system error number into a WriteFailure, and a WriteFailure into the Chinese sentence
 * shown to the user. The two steps are separate because cases such as NoName or HardLinked have a
 * sentence but no errno that maps to them here. Code that detects those picks the case itself and
 * needs only the second function.
 */
#include "export/WriteFailure.h"

#include <cerrno>

namespace quillfen {

WriteFailure FailureOfError(int error) {
    // Zero also falls to default and gives Other, not None, so call this only after a call has
    // failed.
    switch (error) {
    case ENOSPC:
    // A used-up quota counts as a full disk, even if the device still has free space.
    case EDQUOT:
        return WriteFailure::DiskFull;
    case EFBIG:
        return WriteFailure::TooLarge;
    case EACCES:
    case EPERM:
        return WriteFailure::NoPermission;
    case EROFS:
        return WriteFailure::ReadOnlyPlace;
    case ENOENT:
    // ENOTDIR means a middle part of the path is not a folder, as in a.txt/b.png where a.txt is a
    // file.
    case ENOTDIR:
        return WriteFailure::FolderMissing;
    case EISDIR:
        return WriteFailure::IsFolder;
    case ENAMETOOLONG:
        return WriteFailure::NameTooLong;
    case EMFILE:
    case ENFILE:
        return WriteFailure::TooManyFiles;
    case ENOMEM:
        return WriteFailure::OutOfMemory;
    default:
        return WriteFailure::Other;
    }
}

QString WriteFailureReason(WriteFailure failure) {
    // Without a default label, a compiler can warn when a new enumerator has no sentence.
    switch (failure) {
    case WriteFailure::None:
        // Success has no sentence and leaves the switch for the empty string at the end.
        break;
    case WriteFailure::NoName:
        return QStringLiteral("没有给出文件名。");
    case WriteFailure::NotRegularFile:
        return QStringLiteral("这不是一个普通文件，图片不能保存到这里。");
    case WriteFailure::IsFolder:
        return QStringLiteral("这是一个文件夹，不是文件。");
    case WriteFailure::FolderMissing:
        return QStringLiteral("文件夹不存在。");
    case WriteFailure::NoPermission:
        return QStringLiteral("没有写入这里的权限。");
    case WriteFailure::ReadOnlyFile:
        return QStringLiteral("这个文件是只读的，没有替换它。");
    case WriteFailure::ReadOnlyPlace:
        return QStringLiteral("这个位置是只读的。");
    case WriteFailure::DiskFull:
        return QStringLiteral("磁盘空间不足。");
    case WriteFailure::TooLarge:
        return QStringLiteral("文件超出了允许的大小。");
    case WriteFailure::NameTooLong:
        return QStringLiteral("文件名或路径太长。");
    case WriteFailure::Other:
        return QStringLiteral("写入文件时出错。");
    case WriteFailure::NameHasNul:
        return QStringLiteral("文件名中含有 NUL 字符。");
    case WriteFailure::NotAFileName:
        return QStringLiteral("路径的最后一段不是文件名（为空、“.” 或 “..”）。");
    case WriteFailure::OutsideFolder:
        return QStringLiteral("路径离开了输出文件夹（只能是其中的相对路径）。");
    case WriteFailure::TooManyFiles:
        return QStringLiteral("打开的文件太多，没有可用的文件描述符了。");
    case WriteFailure::OutOfMemory:
        return QStringLiteral("内存不足。");
    case WriteFailure::ProgramFile:
        return QStringLiteral("这是本程序自己的文件，不能写入。");
    case WriteFailure::HardLinked:
        return QStringLiteral(
            "这个文件有多个硬链接，而文件夹不允许新建临时文件：在原处改写会连带改变其他名字下的"
            "文件，所以没有写入。");
    case WriteFailure::ProtectionNotKept:
        return QStringLiteral("无法把这个文件的访问控制列表（ACL）或扩展属性复制到新文件上，"
                              "为了不放宽访问权限，没有替换它。");
    }
    return {};
}

} // namespace quillfen
