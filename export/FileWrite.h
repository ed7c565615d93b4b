#pragma once

#include <QString>

#include "core/Text.h"

namespace quillfen {

class FileTarget;

// Why a file could not be written; each case has a reason of its own for the user.
enum class WriteFailure {
    None,           // every byte is on disk
    NoName,         // the path is empty
    NotRegularFile, // a FIFO, a device or a socket is at the path
    IsFolder,       // a folder is at the path
    FolderMissing,  // the folder of the path does not exist
    NoPermission,   // the folder or the file may not be written by this user
    ReadOnlyFile,   // the file is there, and this user may not write it: it is not replaced
    ReadOnlyPlace,  // the file system is mounted read-only
    DiskFull,       // no space is left on the device
    TooLarge,       // the file would pass the size allowed to this process
    NameTooLong,    // the name or the path is longer than the system takes
    Other,          // any other error of the system
    NameHasNul,     // a NUL in the name, where the system would cut it short
    NotAFileName,   // the last part of the path is empty, "." or ".."
    OutsideFolder,  // the path leaves the folder it is confined to
    TooManyFiles,   // the process or the system has as many files open as it may (EMFILE, ENFILE)
    NoMemory,       // the system could not give the memory the write needs (ENOMEM)
};

// When a written file's bytes must be on disk.
enum class Durability {
    Now,   // before the write returns: the file and its new name are flushed to the disk
    Later, // by the caller, once for many files (syncfs at the end of a batch); the file still
           // takes its name only whole, so a reader never sees half of it
};

// Writes bytes as the whole content of the file at path, creating it or replacing it; shows
// nothing. Only regular files (through a symbolic link too: the target is replaced) and names
// that do not exist yet are written; anything else at the path is left untouched, and so is
// every path that ResolveFileTarget (export/FileTarget.h) refuses. A file that this user may not
// write (read-only to them) is not replaced either, though its folder would let a new file take
// its name; root may write any file, and replaces it.
//
// The file gets every byte or keeps what it had: the bytes go to a temporary file beside it that
// takes its place only once all of them are on disk, with the old file's permission bits (less
// set-user-ID and set-group-ID: a picture is no program) and, where the process may change them,
// its owner and group. When the folder refuses a temporary
// file but the file itself may be written, the file is rewritten in place instead, after its
// full new size has been reserved, so that a full disk fails before the old content is touched;
// then it is written, cut to its new length and every byte of it read back.
WriteFailure WriteFileBytes(const QString& path, const ByteString& bytes,
                            Durability durability = Durability::Now);

// The same at a target that ResolveFileTarget gave. temporaryName, when given, is the temporary
// file's name in the target's folder (a batch names them so that it can remove a killed worker's);
// it must not exist yet.
WriteFailure WriteFileBytesAt(const FileTarget& target, const ByteString& bytes,
                              Durability durability = Durability::Now,
                              const QByteArray& temporaryName = {});

// The same as a yes or no; reason (when given) then receives the user's reason for a failure.
bool WriteBytesToFile(const QString& path, const ByteString& bytes, QString* reason = nullptr,
                      Durability durability = Durability::Now);

// The failure that an error of the system (an errno value) stands for.
WriteFailure FailureOfError(int error);

// The reason told to the user for a failure, a sentence of its own.
QString WriteFailureReason(WriteFailure failure);

} // namespace quillfen
