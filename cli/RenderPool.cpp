/*
 * Spreads jobs over threads that share one atomic counter: each takes the next index until the
 * jobs run out, drawing with a painter of its own. Reports run on the worker that finished, under
 * a mutex, so they come in order of completion.
 */
#include "cli/RenderPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace quillfen {

void PrepareDrawing(const ScreenSettings& screen) {
    // Latin and Chinese, so that both the engines' own fonts and the Chinese fallback load.
    const Text sample = TextFromUnicode(u"Aa 夸克");
    StripPainter painter(screen);
    for (const EngineProfile& engine : Engines())
        (void)painter.FileBytes({0, &engine, sample, sample, {}}, PictureFormat::Bmp);
}

void MakeStripFiles(const std::vector<StripJob>& jobs, int workers, const ScreenSettings& screen,
                    const JobReport& report) {
    std::atomic<size_t> next{0};
    std::mutex reporting;
    const auto work = [&] {
        StripPainter painter(screen);
        for (size_t i = next++; i < jobs.size(); i = next++) {
            QString reason;
            const bool made = painter.MakeFile(jobs[i], &reason, Durability::Later);
            const std::lock_guard lock(reporting);
            report(jobs[i], made, reason);
        }
    };
    // Between one thread and one per job: 8 workers for 3 jobs give 3, 0 workers give 1.
    const size_t count = std::clamp<size_t>(static_cast<size_t>(std::max(workers, 1)), 1,
                                            std::max<size_t>(jobs.size(), 1));
    // Declared after what the workers use by reference, so its destructor joins them before that
    // goes.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < count; ++t)
        threads.emplace_back(work);
}

} // namespace quillfen
