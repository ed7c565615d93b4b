#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "cli/StripJob.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

// Called once per job when it is done, made or not (with the reason); one call at a time, on the
// calling thread.
using JobReport = std::function<void(const StripJob& job, bool made, const QString& reason)>;

// Makes every job's file on `workers` workers (at least one), each taking the next job not yet
// taken, and returns when all are done. More than one worker: each is a process forked from this
// one (which must then run no other thread) and reports through a pipe; threads would wait on
// each other, as Qt takes one process-wide lock to pick the font engine of every text it lays out
// (1,000 pictures on 15 cores: 0.24 s as threads, 0.18 s as processes). The files are whole but
// not yet flushed to the disk (Durability::Later): OutputSync does that for all of them at the end.
void MakeStripFiles(const std::vector<StripJob>& jobs, int workers, const ScreenSettings& screen,
                    const JobReport& report);

} // namespace quillfen
