#pragma once

#include <QString>
#include <cstdint>

#include "core/Text.h"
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
    QString output;
};

// Writes the job's strip to its output in the format its name asks for, whole or not at all.
// False with the reason when the picture could not be made or written.
bool MakeStripFile(RenderService& service, const StripJob& job, QString* reason,
                   Durability durability = Durability::Now);

} // namespace quillfen
