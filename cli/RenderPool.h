#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "cli/StripJob.h"

namespace quillfen {

// Called once per job when it is done, made or not (with the reason); one call at a time.
using JobReport = std::function<void(const StripJob& job, bool made, const QString& reason)>;

// Draws a strip of each engine on the calling thread and throws it away. What the process sets
// up once on its first drawing (the font database and its fallbacks, the header pictures, the
// screen's facts) is then ready before the workers start, instead of being waited for by all of
// them at once (1,000 pictures on 15 cores: 0.20 s instead of 0.23 s). What each thread still
// makes for itself, its own font engines, Qt makes one thread at a time.
void PrepareDrawing(const ScreenSettings& screen);

// Makes every job's file on `workers` threads (at least one), each taking the next job not yet
// taken, and returns when all are done. The files are whole but not yet flushed to the disk
// (Durability::Later): OutputSync does that for all of them at the end.
void MakeStripFiles(const std::vector<StripJob>& jobs, int workers, const ScreenSettings& screen,
                    const JobReport& report);

} // namespace quillfen
