#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "cli/StripJob.h"

namespace quillfen {

// Called once per job when it is done, made or not (with the reason); one call at a time.
using JobReport = std::function<void(const StripJob& job, bool made, const QString& reason)>;

// Makes every job's file on `workers` threads (at least one), each taking the next job not yet
// taken, and returns when all are done.
void MakeStripFiles(const std::vector<StripJob>& jobs, int workers, const JobReport& report);

} // namespace quillfen
