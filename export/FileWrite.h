#pragma once

#include <QString>

#include "core/Text.h"
#include "export/WriteFailure.h"

namespace quillfen {

class FileTarget;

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
// set-user-ID and set-group-ID: a picture is no program), where the process may change them its
// owner and group, and its POSIX ACL and user.* extended attributes (export/FileProtection.h);
// where those cannot be copied, the file is not replaced (ProtectionNotKept).
//
// When the folder refuses a temporary file but the file itself may be written, the file is
// rewritten in place instead, after its full new size has been reserved beyond its end, so that a
// full disk fails before the old content is touched; then it is written, cut to its new length
// and every byte of it read back. That rewrite is not atomic: a reader meanwhile can see a file
// part old, part new. It is never done to a file with more than one link (HardLinked: another
// name, perhaps outside a confining folder, would change with it), nor, for a target resolved
// beneath a folder, to a file mounted over its name from elsewhere (OutsideFolder).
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

} // namespace quillfen
