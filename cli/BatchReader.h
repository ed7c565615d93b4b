#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <vector>

#include "cli/StripJob.h"

namespace quillfen {

// A batch line that cannot become a picture, and why.
struct BatchError {
    int64_t line;
    QString reason;
};

// One line of a batch, JSON Lines: {"engine": ..., "term": ..., "words": ..., "output": ...},
// all four strings; other fields are ignored. The job, or false with the reason.
bool ParseBatchLine(const QByteArray& bytes, int64_t line, StripJob* job, QString* reason);

struct BatchInput {
    std::vector<StripJob> jobs;
    std::vector<BatchError> errors; // in line order
};

// Every line of the device, numbered from 1; blank lines are skipped.
BatchInput ReadBatch(QIODevice& device);

} // namespace quillfen
