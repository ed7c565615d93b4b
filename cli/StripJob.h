#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <fcntl.h>

#include "core/Text.h"
#include "export/FileTarget.h"
#include "export/FileWrite.h"
#include "strip/EngineTable.h"

namespace quillfen {

class RenderService;

// One picture to make: an engine row, the two texts and the file to write.
struct StripJob {
    int64_t line = 0; // where a batch gave it, from 1; 0 on the command line
    const EngineProfile* engine = nullptr;
    Text term;
    Text words;
    QString output; // as the user reads it
    int scale = 1;  // 1 to 3
    // The output as the file system takes it, byte for byte as the command line gave it; empty:
    // the output encoded.
    QByteArray path;
};

// Where outputs may go: anywhere, from the current folder, or only beneath a folder held open
// (--output-dir).
struct OutputPlace {
    int root = AT_FDCWD;
    PathScope scope = PathScope::Anywhere;
};

// Resolves the job's output in place, making its missing folders (FolderCreation::Make): the
// target, or false with the user's reason. A name of a picture type that is not written (.webp,
// .gif, ...) is refused with the window's reason, before any folder is made. failure, when given,
// says why it failed (a batch waits on TooManyFiles while its lines in flight hold descriptors).
bool ResolveOutput(const StripJob& job, const OutputPlace& place, FileTarget* target,
                   QString* reason, WriteFailure* failure = nullptr);

// Writes the job's strip to the target that ResolveOutput gave, in the format the output's name
// asks for, whole or not at all. False with the reason when the picture could not be made or
// written. temporaryName: as for WriteFileBytesAt.
bool MakeStripFileAt(RenderService& service, const StripJob& job, const FileTarget& target,
                     QString* reason, Durability durability = Durability::Now,
                     const QByteArray& temporaryName = {});

// ResolveOutput, then MakeStripFileAt.
bool MakeStripFile(RenderService& service, const StripJob& job, QString* reason,
                   Durability durability = Durability::Now, const OutputPlace& place = {});

} // namespace quillfen
