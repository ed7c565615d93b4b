// Each figure of the program runs right after the floor it is judged against (the bare work
// that no implementation can avoid), in the same process; after the run a table gives every
// figure's time, its floor's, the ratio and the goal.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <jpeglib.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "strip/EngineLayoutTable.h"
#include "app/Lifecycle.h"
#include "core/Text.h"
#include "strip/EngineTable.h"
#include "export/PictureExport.h"
#include "strip/DrawSurface.h"
#include "strip/EngineProfiles.h"
#include "strip/StripRenderer.h"

using namespace quillfen;

namespace {

// --- inputs ---

const QSize kPanel(659, 127);

void FillLayouts() {
    if (!EngineLayouts)
        InitGlobals();
    for (const EngineProfile& row : Engines())
        EngineLayouts->At(row.code) = row.layout;
}

ByteString Background(int32_t engine) {
    return EngineBackground(EngineRow(static_cast<EngineCode>(engine)));
}

// A panel showing an engine's background, as its radio button leaves it.
void Select(DrawSurface& panel, int32_t engine) {
    FillLayouts();
    panel.Clear();
    panel.SetBackgroundPicture(Background(engine));
    CurrentEngine = engine;
}

// 1 MiB of UTF-16: Latin and Chinese words joined by single spaces, far past the right edge.
const QString& MegabyteOfWords() {
    static const QString text = [] {
        const QString words[] = {"lorvane", QStringLiteral("百度"), "Tamsel",
                                 QStringLiteral("谷歌一下"), "Ravik"};
        QString s;
        for (int i = 0; s.size() < (1 << 19); ++i)
            s += words[i % 5] + ' ';
        s.truncate(1 << 19); // 2^19 UTF-16 code units are 1 MiB
        return s;
    }();
    return text;
}

// --- floors ---

void FloorCopyPanelPicture(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kPanel.width()) * kPanel.height() * 4;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void FloorIconvMegabyte(benchmark::State& state) {
    const QString& text = MegabyteOfWords();
    iconv_t cd = iconv_open("GB18030", "UTF-16LE");
    std::vector<char> out(static_cast<size_t>(text.size()) * 4 + 16);
    for (auto _ : state) {
        char* in = reinterpret_cast<char*>(const_cast<ushort*>(text.utf16()));
        size_t inLeft = static_cast<size_t>(text.size()) * 2;
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
}

void FloorLibjpegDecode(benchmark::State& state, int32_t engine) {
    const ByteString jpeg = Background(engine);
    if (jpeg.isEmpty()) {
        state.SkipWithError("background not embedded");
        return;
    }
    std::vector<JSAMPLE> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
        pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// --- figures ---

void RedrawInitialTexts(benchmark::State& state, int32_t engine) {
    DrawSurface panel;
    Select(panel, engine);
    const Text term = TextFromUnicode(u"lorvane");
    const Text words = TextFromUnicode(u"Tamsel Ravik");
    for (auto _ : state) {
        RedrawStrip(panel, term, words);
        benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
    }
}

void RedrawMegabyteOfWords(benchmark::State& state) {
    DrawSurface panel;
    Select(panel, EngineBaidu);
    const Text term = TextFromUnicode(u"lorvane");
    const Text words = TextFromUnicode(MegabyteOfWords());
    for (auto _ : state) {
        RedrawStrip(panel, term, words);
        benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
    }
}

void GetPictureOwnSize(benchmark::State& state) {
    DrawSurface panel;
    Select(panel, EngineBaidu);
    RedrawStrip(panel, TextFromUnicode(u"lorvane"), TextFromUnicode(u"Tamsel Ravik"));
    for (auto _ : state) {
        ByteString bmp = GetPicture(panel);
        benchmark::DoNotOptimize(bmp.data());
    }
}

void SetBackground(benchmark::State& state, int32_t engine) {
    const ByteString jpeg = Background(engine);
    if (jpeg.isEmpty()) {
        state.SkipWithError("background not embedded");
        return;
    }
    DrawSurface panel;
    for (auto _ : state) {
        panel.SetBackgroundPicture(jpeg);
        benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
    }
    if (panel.DecodedPicture().isNull())
        state.SkipWithError("the background did not decode");
}

// --- the summary ---

struct Judged {
    std::string figure;
    std::string floor;
    double goal;
};

const std::vector<Judged> kJudged = {
    {"RedrawStrip/initial texts/Baidu", "Floor/memcpy 659x127 RGB32", 3.0},
    {"RedrawStrip/initial texts/Google", "Floor/memcpy 659x127 RGB32", 3.0},
    {"RedrawStrip/1 MiB of words", "Floor/iconv 1 MiB UTF-16 to GB18030", 4.0},
    {"GetPicture/no arguments", "Floor/memcpy 659x127 RGB32", 3.0},
    {"SetBackgroundPicture/Baidu", "Floor/libjpeg decode/Baidu", 1.3},
    {"SetBackgroundPicture/Google", "Floor/libjpeg decode/Google", 1.3},
};

std::string Duration(double seconds) {
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    return text;
}

// The console output as usual; keeps each benchmark's time per iteration for the table: the
// median over the repetitions, or the median of the single runs when there are no aggregates.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved log stays readable.
    SummaryReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = seconds;
            else if (run.run_type == Run::RT_Iteration)
                seconds_[name].push_back(seconds);
        }
    }

    // Prints the table; true when every figure met its goal.
    bool PrintSummary() {
        std::printf("\n%-34s %-38s %12s %12s %8s %6s  %s\n", "figure", "floor", "figure time",
                    "floor time", "ratio", "goal", "result");
        bool allMet = true;
        for (const Judged& j : kJudged) {
            const double figure = Median(j.figure);
            const double floor = Median(j.floor);
            if (figure <= 0 || floor <= 0) {
                std::printf("%-34s %-38s %12s %12s %8s %5.2fx  %s\n", j.figure.c_str(),
                            j.floor.c_str(), "-", "-", "-", j.goal, "NOT RUN");
                allMet = false;
                continue;
            }
            const double ratio = figure / floor;
            const bool met = ratio <= j.goal;
            allMet = allMet && met;
            std::printf("%-34s %-38s %12s %12s %7.2fx %5.2fx  %s\n", j.figure.c_str(),
                        j.floor.c_str(), Duration(figure).c_str(), Duration(floor).c_str(), ratio,
                        j.goal, met ? "PASS" : "MISS");
        }
        std::printf("(times: median per iteration over the repetitions; start-up and its peak "
                    "memory: bench/startup.sh)\n");
        std::fflush(stdout);
        return allMet;
    }

private:
    double Median(const std::string& name) {
        if (auto median = medians_.find(name); median != medians_.end())
            return median->second;
        auto it = seconds_.find(name);
        if (it == seconds_.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> seconds_;
};

template <typename F> void Register(const char* name, F function) {
    benchmark::RegisterBenchmark(name, function)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text needs a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    // Floors first, each figure right after its floor, so both see the same machine state.
    Register("Floor/memcpy 659x127 RGB32", FloorCopyPanelPicture);
    Register("RedrawStrip/initial texts/Baidu",
             [](benchmark::State& s) { RedrawInitialTexts(s, EngineBaidu); });
    Register("RedrawStrip/initial texts/Google",
             [](benchmark::State& s) { RedrawInitialTexts(s, EngineGoogle); });
    Register("GetPicture/no arguments", GetPictureOwnSize);
    Register("Floor/iconv 1 MiB UTF-16 to GB18030", FloorIconvMegabyte);
    Register("RedrawStrip/1 MiB of words", RedrawMegabyteOfWords);
    Register("Floor/libjpeg decode/Baidu",
             [](benchmark::State& s) { FloorLibjpegDecode(s, EngineBaidu); });
    Register("SetBackgroundPicture/Baidu",
             [](benchmark::State& s) { SetBackground(s, EngineBaidu); });
    Register("Floor/libjpeg decode/Google",
             [](benchmark::State& s) { FloorLibjpegDecode(s, EngineGoogle); });
    Register("SetBackgroundPicture/Google",
             [](benchmark::State& s) { SetBackground(s, EngineGoogle); });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintSummary();
    return 0; // figures that miss their goal are reported, not a failure of the run
}
