#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "cli/StripJob.h"

namespace quillfen {

// A batch line that cannot become a picture, and why.
struct BatchError {
    int64_t line;
    QString reason;
};

// One line of a batch, JSON Lines: {"engine": ..., "term": ..., "words": ..., "output": ...},
// all four strings, and optionally "scale": 1, 2 or 3 (defaultScale without it); other fields
// are ignored. The engine is an engine table's key or window name. The job, or false with the
// reason.
bool ParseBatchLine(const QByteArray& bytes, int64_t line, StripJob* job, QString* reason,
                    int defaultScale = 1);

// Whether a line holds nothing but white space: such lines are skipped, and still counted.
bool IsBlankLine(const QByteArray& bytes);

} // namespace quillfen
