#pragma once

#include <QString>

#include "core/Text.h"

namespace quillfen {

// Writes bytes as the whole content of the file at path, creating it or replacing it. The file
// gets every byte or keeps what it had: the bytes go to a temporary file beside it that takes
// its place only once all of them are on disk. False when the path is empty or anything fails;
// reason (when given) then receives the system's explanation. Shows nothing.
bool WriteBytesToFile(const QString& path, const ByteString& bytes, QString* reason = nullptr);

} // namespace quillfen
