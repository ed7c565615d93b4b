// The failures of writing a file, shared by the path's resolution (export/FileTarget.h) and the
// writer (export/FileWrite.h), so that neither needs the other's header for them.
#pragma once

#include <QString>

namespace quillfen {

// Why a file could not be written; each case has a reason of its own for the user.
enum class WriteFailure {
    None,              // every byte is on disk
    NoName,            // the path is empty
    NotRegularFile,    // a FIFO, a device or a socket is at the path
    IsFolder,          // a folder is at the path
    FolderMissing,     // the folder of the path does not exist
    NoPermission,      // the folder or the file may not be written by this user
    ReadOnlyFile,      // the file is there, and this user may not write it: it is not replaced
    ReadOnlyPlace,     // the file system is mounted read-only
    DiskFull,          // no space is left on the device
    TooLarge,          // the file would pass the size allowed to this process
    NameTooLong,       // the name or the path is longer than the system takes
    Other,             // any other error of the system
    NameHasNul,        // a NUL in the name, where the system would cut it short
    NotAFileName,      // the last part of the path is empty, "." or ".."
    OutsideFolder,     // the path leaves the folder it is confined to
    TooManyFiles,      // the process (EMFILE) or the system (ENFILE) has no descriptor left
    OutOfMemory,       // the system had no memory for the call (ENOMEM)
    ProgramFile,       // the path is the running program's own file
    HardLinked,        // in place only, and the file has other names: those would change too
    ProtectionNotKept, // the file's ACL or extended attributes could not be put on the new file
};

// The failure that an error of the system (an errno value) stands for.
WriteFailure FailureOfError(int error);

// The reason told to the user for a failure, a sentence of its own.
QString WriteFailureReason(WriteFailure failure);

} // namespace quillfen
