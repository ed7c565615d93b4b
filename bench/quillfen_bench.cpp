// Each figure of the program runs right after the floor it is judged against (the bare work
// that no implementation can avoid), in the same process; after the run a table gives every
// figure's time, its floor's, the ratio and the goal.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "app/Lifecycle.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"
#include "core/Text.h"
#include "export/JpegEncoder.h"
#include "export/JpegSplice.h"
#include "export/PictureExport.h"
#include "export/RenderService.h"
#include "serve/Metrics.h"
#include "serve/Responder.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/PlatformFont.h"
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
// As a term it is one line; as the suggestion, about a hundred thousand words.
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

// A 40-character text of Chinese and Latin words, typed one character at a time.
const QString& TypedText() {
    static const QString text =
        QStringLiteral("lorvane 百度一下 Tamsel 谷歌 Ravik 你就知道 fjord 搜索");
    return text;
}

// The text after each of its keystrokes: no two redraws in a row draw the same.
const std::vector<Text>& TypedPrefixes() {
    static const std::vector<Text> prefixes = [] {
        std::vector<Text> all;
        for (qsizetype n = 1; n <= TypedText().size(); ++n)
            all.push_back(TextFromUnicode(TypedText().left(n)));
        return all;
    }();
    return prefixes;
}

const Text kInitialTerm = QByteArrayLiteral("lorvane");
const Text kInitialWords = QByteArrayLiteral("Tamsel Ravik");

// --- per-redraw samples, for the median and the 99th percentile of the typing rows ---

using Clock = std::chrono::steady_clock;
std::map<std::string, std::vector<double>>& Samples() {
    static std::map<std::string, std::vector<double>> samples;
    return samples;
}

double SecondsOf(const std::function<void()>& body) {
    const Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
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

void FloorIconv(benchmark::State& state, const QString& text) {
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

// A font as the panel makes it for a style, kept for the whole run.
struct KeptFont {
    QFont glyphs; // without Qt's own lines; the underline is drawn as the panel draws it
    QFontMetrics metrics;
    LineRows underline;

    KeptFont(const TextStyle& style, bool underlined)
        : glyphs(MakeFont(style, underlined)), metrics(glyphs),
          underline(UnderlineRows(MakeFont(style, underlined))) {
        glyphs.setUnderline(false);
    }
    static QFont MakeFont(const TextStyle& style, bool underlined) {
        LogFont record;
        record.lfHeight = DrawSurface::FontHeightForPoints(style.size, 96);
        record.lfWeight = style.bold ? 700 : 0;
        record.lfUnderline = underlined ? 1 : 0;
        return MakePlatformFont(record, 96);
    }
};

// The bare QPainter work of one strip: the background drawn as an image, then the term and each
// word that starts left of the right edge, measured and drawn with kept fonts, the words
// underlined; the separators only move the pen.
class BareStrip {
public:
    explicit BareStrip(const EngineProfile& engine)
        : engine_(engine), image_(kPanel, QImage::Format_RGB32), term_(engine.term, false),
          word_(engine.suggestion, true), separator_(engine.suggestion, false) {
        DrawSurface panel;
        panel.SetBackgroundPicture(EngineBackground(engine));
        background_ = panel.OffscreenImage().copy();
    }

    void Draw(const QString& term, const QStringList& words) {
        QPainter painter(&image_);
        painter.drawImage(QPoint(0, 0), background_);
        const EngineLayout& at = engine_.layout;
        painter.setFont(term_.glyphs);
        painter.setPen(QColor::fromRgb(ColorRefToRgb(engine_.term.colour)));
        if (!term.isEmpty())
            painter.drawText(QPoint(at.TermX, at.TermY + term_.metrics.ascent()), term);
        painter.setFont(word_.glyphs);
        const QColor red = QColor::fromRgb(ColorRefToRgb(engine_.suggestion.colour));
        painter.setPen(red);
        int x = at.SuggestX;
        const int baseline = at.SuggestY + word_.metrics.ascent();
        for (const QString& word : words) {
            if (x >= kPanel.width())
                break;
            if (!word.isEmpty()) {
                const int width = word_.metrics.horizontalAdvance(word);
                painter.drawText(QPoint(x, baseline), word);
                painter.fillRect(
                    QRect(x, baseline + word_.underline.top, width, word_.underline.height), red);
                x += width;
            }
            x += separator_.metrics.horizontalAdvance(QStringLiteral("  "));
        }
        benchmark::DoNotOptimize(image_.constBits());
    }

private:
    const EngineProfile& engine_;
    QImage image_;
    QImage background_;
    KeptFont term_;
    KeptFont word_;
    KeptFont separator_;
};

enum class Typed { Term, Words };

// --- figures ---

// Each iteration draws the next keystroke's strip twice, the bare way and with the program's
// RedrawStrip, one right after the other, so that both see the same machine state; each redraw
// is timed on its own.
void Typing(benchmark::State& state, const char* floorName, const char* figureName,
            EngineCode engine, Typed typed) {
    DrawSurface panel;
    Select(panel, engine);
    BareStrip strip(EngineRow(engine));
    const std::vector<Text>& prefixes = TypedPrefixes();
    std::vector<QString> unicodePrefixes;
    for (const Text& prefix : prefixes)
        unicodePrefixes.push_back(TextToUnicode(prefix));
    const QString initialTerm = TextToUnicode(kInitialTerm);
    const QStringList initialWords = TextToUnicode(kInitialWords).split(u' ');
    std::vector<double>& floor = Samples()[floorName];
    std::vector<double>& figure = Samples()[figureName];
    size_t i = 0;
    for (auto _ : state) {
        const size_t n = i++ % prefixes.size();
        floor.push_back(SecondsOf([&] {
            if (typed == Typed::Term)
                strip.Draw(unicodePrefixes[n], initialWords);
            else
                strip.Draw(initialTerm, unicodePrefixes[n].split(u' '));
        }));
        figure.push_back(SecondsOf([&] {
            if (typed == Typed::Term)
                RedrawStrip(panel, prefixes[n], kInitialWords);
            else
                RedrawStrip(panel, kInitialTerm, prefixes[n]);
            benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
        }));
    }
}

void RedrawMegabyte(benchmark::State& state, Typed typed) {
    DrawSurface panel;
    Select(panel, EngineBaidu);
    const Text megabyte = TextFromUnicode(MegabyteOfWords());
    for (auto _ : state) {
        if (typed == Typed::Term)
            RedrawStrip(panel, megabyte, kInitialWords);
        else
            RedrawStrip(panel, kInitialTerm, megabyte);
        benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
    }
}

const char* const kDeflateFloor = "Floor/zlib level 1 Z_RLE, the 1x picture's raw rows";
const char* const kPicture1x = "RenderService/1x picture, draw and PNG";
const char* const kJpeg1x = "RenderService/1x picture, draw and JPEG";
const char* const kPicture1xBeside = "RenderService/1x picture, beside 2x and 3x";
const char* const kPicture2x = "RenderService/2x picture, draw and PNG";
const char* const kPicture3x = "RenderService/3x picture, draw and PNG";
std::string Duration(double seconds);

// The bare work of a PNG at our settings: zlib at level 1 with run-length matches only and no row
// filters, over the same picture's raw rows, made ready (RGB with a filter byte) before the clock.
size_t FloorDeflate(const std::vector<unsigned char>& raw, std::vector<unsigned char>& out) {
    uLongf size = static_cast<uLongf>(out.size());
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    deflate(&z, Z_FINISH);
    size = z.total_out;
    deflateEnd(&z);
    return size;
}

std::vector<unsigned char> RawRows(const QImage& picture, int first = 0, int end = -1) {
    if (end < 0)
        end = picture.height();
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(end - first) * (1 + 3 * static_cast<size_t>(picture.width())));
    for (int y = first; y < end; ++y) {
        raw.push_back(0);
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            raw.push_back(static_cast<unsigned char>(qRed(row[x])));
            raw.push_back(static_cast<unsigned char>(qGreen(row[x])));
            raw.push_back(static_cast<unsigned char>(qBlue(row[x])));
        }
    }
    return raw;
}

// What the files weigh and what the ways of coding them cost, beside the judged figures.
struct Weights {
    double png = 0, floorPng = 0, jpeg = 0, optimisedJpeg = 0;
    double optimisedJpegSeconds = 0, wholeJpegSeconds = 0;
    double changedRows = 0, zlibChanged = 0, libdeflateChanged = 0, isalChanged = 0;
    size_t pictures = 0;
};
Weights& Weighed() {
    static Weights weights;
    return weights;
}

// Which pictures a run of Pictures makes: each kind in a loop of its own, as a server makes one
// after the other, so that no other kind's work sits between a figure and its floor.
enum class Made { Png1x, Jpeg1x, Scaled, Weighed };

// Every iteration makes the next keystroke of the typed words, on both engines in turn, through
// the render service as the server does (its Prepare first): the 1x PNG or JPEG, each timed right
// after the zlib floor over that picture's raw rows; or the 1x, 2x and 3x PNG one after the
// other; or, beside the figures, what the files weigh and what other codings would cost. Each is
// timed on its own.
void Pictures(benchmark::State& state, Made made) {
    RenderService service(PrimaryScreenSettings());
    for (int scale = 1; scale <= 3; ++scale)
        service.Prepare(scale);
    const std::vector<Text>& prefixes = TypedPrefixes();
    std::vector<double>& floor = Samples()[kDeflateFloor];
    std::vector<double>& png1x = Samples()[kPicture1x];
    std::vector<double>& jpeg1x = Samples()[kJpeg1x];
    std::vector<double>& beside = Samples()[kPicture1xBeside];
    std::vector<double>& png2x = Samples()[kPicture2x];
    std::vector<double>& png3x = Samples()[kPicture3x];
    const auto render = [&](StripRequest& request, int scale, PictureFormat format) {
        request.scale = scale;
        request.format = format;
        ByteString bytes;
        QString error;
        if (!service.Render(request, &bytes, &error))
            state.SkipWithError("the render service failed");
        benchmark::DoNotOptimize(bytes.data());
        return bytes;
    };
    std::map<EngineCode, QImage> blanks;
    for (const EngineCode engine : {EngineBaidu, EngineGoogle}) {
        DrawSurface panel;
        panel.SetBackgroundPicture(EngineBackground(EngineRow(engine)));
        blanks[engine] = panel.OffscreenImage().copy();
    }
    std::vector<unsigned char> out(2 << 20);
    libdeflate_compressor* libdeflate = libdeflate_alloc_compressor(1);
    isal_zstream isal{};
    std::vector<uint8_t> isalLevel(ISAL_DEF_LVL1_DEFAULT);
    Weights& w = Weighed();
    size_t i = 0;
    for (auto _ : state) {
        const size_t n = i % prefixes.size();
        const EngineCode engine = (i++ / prefixes.size()) % 2 == 0 ? EngineBaidu : EngineGoogle;
        StripRequest request{&EngineRow(engine), kInitialTerm, prefixes[n], PictureFormat::Png};
        QImage picture;
        QString error;
        service.Draw(*request.engine, request.term, request.words, &picture, &error);
        picture = picture.copy();
        const std::vector<unsigned char> raw = RawRows(picture);
        switch (made) {
        case Made::Png1x:
            floor.push_back(SecondsOf([&] { FloorDeflate(raw, out); }));
            png1x.push_back(SecondsOf([&] { render(request, 1, PictureFormat::Png); }));
            continue;
        case Made::Jpeg1x:
            floor.push_back(SecondsOf([&] { FloorDeflate(raw, out); }));
            jpeg1x.push_back(SecondsOf([&] { render(request, 1, PictureFormat::Jpeg); }));
            continue;
        case Made::Scaled:
            beside.push_back(SecondsOf([&] { render(request, 1, PictureFormat::Png); }));
            png2x.push_back(SecondsOf([&] { render(request, 2, PictureFormat::Png); }));
            png3x.push_back(SecondsOf([&] { render(request, 3, PictureFormat::Png); }));
            continue;
        case Made::Weighed:
            break;
        }
        const size_t floorSize = FloorDeflate(raw, out);
        const ByteString png = render(request, 1, PictureFormat::Png);
        const ByteString jpeg = render(request, 1, PictureFormat::Jpeg);

        // Beside the figures: the optimised JPEG of before, the whole picture at today's JPEG
        // settings, and zlib against libdeflate on the rows that changed.
        ByteString optimised;
        w.optimisedJpegSeconds += SecondsOf([&] { optimised = EncodeJpeg(picture); });
        w.wholeJpegSeconds +=
            SecondsOf([&] { benchmark::DoNotOptimize(EncodeStripJpeg(picture)); });
        const QImage& blank = blanks[engine];
        std::vector<unsigned char> changed;
        for (int y = 0; y < picture.height(); ++y)
            if (std::memcmp(picture.constScanLine(y), blank.constScanLine(y),
                            static_cast<size_t>(picture.width()) * 4) != 0) {
                const std::vector<unsigned char> row = RawRows(picture, y, y + 1);
                changed.insert(changed.end(), row.begin(), row.end());
                w.changedRows += 1;
            }
        if (!changed.empty()) {
            w.zlibChanged += SecondsOf([&] { FloorDeflate(changed, out); });
            w.libdeflateChanged += SecondsOf([&] {
                benchmark::DoNotOptimize(libdeflate_deflate_compress(
                    libdeflate, changed.data(), changed.size(), out.data(), out.size()));
            });
            w.isalChanged += SecondsOf([&] {
                isal_deflate_init(&isal);
                isal.level = 1;
                isal.level_buf = isalLevel.data();
                isal.level_buf_size = static_cast<uint32_t>(isalLevel.size());
                isal.flush = FULL_FLUSH;
                isal.next_in = changed.data();
                isal.avail_in = static_cast<uint32_t>(changed.size());
                isal.next_out = out.data();
                isal.avail_out = static_cast<uint32_t>(out.size());
                benchmark::DoNotOptimize(isal_deflate(&isal));
            });
        }
        w.png += static_cast<double>(png.size());
        w.floorPng += static_cast<double>(floorSize);
        w.jpeg += static_cast<double>(jpeg.size());
        w.optimisedJpeg += static_cast<double>(optimised.size());
        ++w.pictures;
    }
    libdeflate_free_compressor(libdeflate);
}

void PrintWeights() {
    const Weights& w = Weighed();
    if (w.pictures == 0)
        return;
    const double n = static_cast<double>(w.pictures);
    std::printf("\n1x pictures of the typing run, means over %zu:\n", w.pictures);
    std::printf("  PNG, spliced:                 %8.0f bytes (the whole picture at the floor's "
                "settings: %.0f bytes, %.3fx)\n",
                w.png / n, w.floorPng / n, w.png / w.floorPng);
    std::printf(
        "  JPEG, spliced, the background's tables and restarts: %8.0f bytes; optimised tables, "
        "no restarts: %.0f bytes (%.3fx)\n",
        w.jpeg / n, w.optimisedJpeg / n, w.jpeg / w.optimisedJpeg);
    std::printf("  JPEG of the whole picture: optimised tables %s, standard tables with "
                "restarts %s (%.2fx faster)\n",
                Duration(w.optimisedJpegSeconds / n).c_str(),
                Duration(w.wholeJpegSeconds / n).c_str(),
                w.optimisedJpegSeconds / w.wholeJpegSeconds);
    std::printf("  the %.1f changed rows of a picture: zlib level 1 Z_RLE %s, libdeflate "
                "level 1 %s (%.2fx), ISA-L level 1 with a full flush (the encoder's) %s (%.2fx)\n",
                w.changedRows / n, Duration(w.zlibChanged / n).c_str(),
                Duration(w.libdeflateChanged / n).c_str(), w.zlibChanged / w.libdeflateChanged,
                Duration(w.isalChanged / n).c_str(), w.zlibChanged / w.isalChanged);
}

// --- what cannot show ---

// n times 🐶 (U+1F436), a colour emoji.
QString Dogs(int n) {
    QString dogs;
    for (int i = 0; i < n; ++i)
        dogs += QString::fromUcs4(U"\U0001F436", 1);
    return dogs;
}

// The text as it stands in a request's URL.
QByteArray InUrl(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

// A GET as the HTTP layer hands it to the responder.
RequestHead Get(const QByteArray& target) {
    RequestHead head;
    head.method = "GET";
    head.target = target;
    return head;
}

enum class Dear { EmojiWord, EmojiErrorPicture };

// A request for what cannot show against a normal 3x picture, each answered by the server's
// responder: every iteration asks for the next keystroke's words at 3x, then for the dear request
// with the same keystroke after its 670 🐶 (the 8 KB request line of a default server), so that
// no two requests are the same; each is timed on its own.
//  - EmojiWord: the 🐶 and the typed text as the suggestion's first word, at 3x;
//  - EmojiErrorPicture: "/baidu." and the 🐶 as the path, an unknown format: the error picture.
void DearRequest(benchmark::State& state, const char* floorName, const char* figureName,
                 Dear dear) {
    RenderService service(PrimaryScreenSettings());
    service.Prepare(3);
    Metrics metrics;
    Responder responder(service, metrics);
    const QString dogs = Dogs(670);
    std::vector<QByteArray> typed;
    for (qsizetype n = 1; n <= TypedText().size(); ++n)
        typed.push_back(InUrl(TypedText().left(n)));
    std::vector<double>& floor = Samples()[floorName];
    std::vector<double>& figure = Samples()[figureName];
    const auto answer = [&](const QByteArray& target, int status) {
        const Answer a = responder.Respond(Get(target));
        if (a.status != status || a.body.isEmpty())
            state.SkipWithError("an unexpected answer");
        benchmark::DoNotOptimize(a.body.data());
    };
    size_t i = 0;
    for (auto _ : state) {
        const QByteArray& words = typed[i++ % typed.size()];
        floor.push_back(
            SecondsOf([&] { answer("/baidu.png?term=lorvane&words=" + words + "&scale=3", 200); }));
        figure.push_back(SecondsOf([&] {
            if (dear == Dear::EmojiWord)
                answer("/baidu.png?term=lorvane&words=" + InUrl(dogs) + words + "&scale=3", 200);
            else
                answer("/baidu." + InUrl(dogs) + words, 404);
        }));
    }
}

// Typing after 1,000 🐶 pasted into a field, against typing the same without them: the window's
// redraw, each timed on its own.
void TypingAfterPaste(benchmark::State& state, const char* floorName, const char* figureName,
                      Typed typed) {
    DrawSurface panel;
    Select(panel, EngineBaidu);
    const Text pasted = TextFromUnicode(Dogs(1000));
    const std::vector<Text>& prefixes = TypedPrefixes();
    std::vector<double>& floor = Samples()[floorName];
    std::vector<double>& figure = Samples()[figureName];
    size_t i = 0;
    const auto redraw = [&](const Text& text) {
        if (typed == Typed::Term)
            RedrawStrip(panel, text, kInitialWords);
        else
            RedrawStrip(panel, kInitialTerm, text);
        benchmark::DoNotOptimize(panel.OffscreenImage().constBits());
    };
    for (auto _ : state) {
        const Text& prefix = prefixes[i++ % prefixes.size()];
        floor.push_back(SecondsOf([&] { redraw(prefix); }));
        figure.push_back(SecondsOf([&] { redraw(pasted + prefix); }));
    }
}

void GetPictureOwnSize(benchmark::State& state) {
    DrawSurface panel;
    Select(panel, EngineBaidu);
    RedrawStrip(panel, kInitialTerm, kInitialWords);
    for (auto _ : state) {
        ByteString bmp = GetPicture(panel);
        benchmark::DoNotOptimize(bmp.data());
    }
}

// --- the summary ---

struct Judged {
    std::string figure;
    std::string floor;
    double goal;
    bool typing; // judged by the median of its single samples; its 99th percentile is shown too
};

const char* const kTypingFloor[2][2] = {
    {"Floor/QPainter strip, typing 编辑框2/Baidu", "Floor/QPainter strip, typing 编辑框2/Google"},
    {"Floor/QPainter strip, typing 编辑框1/Baidu", "Floor/QPainter strip, typing 编辑框1/Google"}};
const char* const kTypingFigure[2][2] = {
    {"RedrawStrip/typing 编辑框2/Baidu", "RedrawStrip/typing 编辑框2/Google"},
    {"RedrawStrip/typing 编辑框1/Baidu", "RedrawStrip/typing 编辑框1/Google"}};
const char* const kIconv = "Floor/iconv 1 MiB UTF-16 to GB18030";
const char* const kMemcpy = "Floor/memcpy 659x127 RGB32";
const char* const kNormal3x[2] = {"Responder/3x picture, typing (before the 🐶 word)",
                                  "Responder/3x picture, typing (before the error)"};
const char* const kEmojiWord = "Responder/3x, 670 🐶 as one word";
const char* const kEmojiError = "Responder/error picture, /baidu.🐶×670";
const char* const kTypingPlain[2] = {"RedrawStrip/typing 编辑框2 (before the paste)",
                                     "RedrawStrip/typing 编辑框1 (before the paste)"};
const char* const kTypingPasted[2] = {"RedrawStrip/typing 编辑框2 after 1,000 🐶",
                                      "RedrawStrip/typing 编辑框1 after 1,000 🐶"};

const std::vector<Judged> kJudged = {
    {kTypingFigure[0][0], kTypingFloor[0][0], 1.2, true},
    {kTypingFigure[0][1], kTypingFloor[0][1], 1.2, true},
    {kTypingFigure[1][0], kTypingFloor[1][0], 1.2, true},
    {kTypingFigure[1][1], kTypingFloor[1][1], 1.2, true},
    {"RedrawStrip/1 MiB of words", kIconv, 4.0, false},
    {"RedrawStrip/1 MiB term", kIconv, 4.0, false},
    {"GetPicture/no arguments", kMemcpy, 3.0, false},
    {kPicture1x, kDeflateFloor, 0.4, true},
    {kJpeg1x, kDeflateFloor, 0.5, true},
    // Four and nine times the pixels.
    {kPicture2x, kPicture1xBeside, 3.0, true},
    {kPicture3x, kPicture1xBeside, 6.0, true},
    // Text past the right edge costs nothing, and each colour glyph is decoded once: what
    // cannot show costs at most 3 times a picture that shows as much.
    {kEmojiWord, kNormal3x[0], 3.0, true},
    {kEmojiError, kNormal3x[1], 3.0, true},
    {kTypingPasted[0], kTypingPlain[0], 3.0, true},
    {kTypingPasted[1], kTypingPlain[1], 3.0, true},
};

std::string Duration(double seconds) {
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    return text;
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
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
        std::printf("\n%-40s %-44s %11s %11s %7s %6s  %s\n", "figure", "floor", "figure", "floor",
                    "ratio", "goal", "result");
        bool allMet = true;
        for (const Judged& j : kJudged) {
            const double figure = j.typing ? Quantile(Samples()[j.figure], 0.5) : Median(j.figure);
            const double floor = j.typing ? Quantile(Samples()[j.floor], 0.5) : Median(j.floor);
            if (figure <= 0 || floor <= 0) {
                std::printf("%-40s %-44s %11s %11s %7s %5.2fx  %s\n", j.figure.c_str(),
                            j.floor.c_str(), "-", "-", "-", j.goal, "NOT RUN");
                allMet = false;
                continue;
            }
            const double ratio = figure / floor;
            const bool met = ratio <= j.goal;
            allMet = allMet && met;
            std::printf("%-40s %-44s %11s %11s %6.2fx %5.2fx  %s\n", j.figure.c_str(),
                        j.floor.c_str(), Duration(figure).c_str(), Duration(floor).c_str(), ratio,
                        j.goal, met ? "PASS" : "MISS");
        }
        std::printf("(times: median per iteration; the typing rows: median of single redraws)\n");
        std::printf("\n%-40s %11s %11s %11s %11s\n", "typing, single redraws", "median", "p99",
                    "floor med", "floor p99");
        for (const Judged& j : kJudged) {
            if (!j.typing)
                continue;
            const std::vector<double>& figure = Samples()[j.figure];
            const std::vector<double>& floor = Samples()[j.floor];
            std::printf(
                "%-40s %11s %11s %11s %11s\n", j.figure.c_str(),
                Duration(Quantile(figure, 0.5)).c_str(), Duration(Quantile(figure, 0.99)).c_str(),
                Duration(Quantile(floor, 0.5)).c_str(), Duration(Quantile(floor, 0.99)).c_str());
        }
        std::printf("(start-up and its peak memory: bench/startup.sh)\n");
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
        return Quantile(it->second, 0.5);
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

    // Each figure right after its floor, so both see the same machine state.
    for (const Typed typed : {Typed::Words, Typed::Term}) {
        const int row = typed == Typed::Words ? 0 : 1;
        for (const EngineCode engine : {EngineBaidu, EngineGoogle}) {
            const int column = engine == EngineBaidu ? 0 : 1;
            const char* floor = kTypingFloor[row][column];
            const char* figure = kTypingFigure[row][column];
            Register(figure, [=](benchmark::State& s) { Typing(s, floor, figure, engine, typed); });
        }
    }
    Register(kIconv, [](benchmark::State& s) { FloorIconv(s, MegabyteOfWords()); });
    Register("RedrawStrip/1 MiB of words",
             [](benchmark::State& s) { RedrawMegabyte(s, Typed::Words); });
    Register(kIconv, [](benchmark::State& s) { FloorIconv(s, MegabyteOfWords()); });
    Register("RedrawStrip/1 MiB term", [](benchmark::State& s) { RedrawMegabyte(s, Typed::Term); });
    Register(kMemcpy, FloorCopyPanelPicture);
    Register("GetPicture/no arguments", GetPictureOwnSize);
    Register(kPicture1x, [](benchmark::State& s) { Pictures(s, Made::Png1x); });
    Register(kJpeg1x, [](benchmark::State& s) { Pictures(s, Made::Jpeg1x); });
    Register(kPicture2x, [](benchmark::State& s) { Pictures(s, Made::Scaled); });
    Register("Pictures/what the files weigh",
             [](benchmark::State& s) { Pictures(s, Made::Weighed); });
    Register(kEmojiWord, [](benchmark::State& s) {
        DearRequest(s, kNormal3x[0], kEmojiWord, Dear::EmojiWord);
    });
    Register(kEmojiError, [](benchmark::State& s) {
        DearRequest(s, kNormal3x[1], kEmojiError, Dear::EmojiErrorPicture);
    });
    for (const Typed typed : {Typed::Words, Typed::Term}) {
        const int row = typed == Typed::Words ? 0 : 1;
        Register(kTypingPasted[row], [=](benchmark::State& s) {
            TypingAfterPaste(s, kTypingPlain[row], kTypingPasted[row], typed);
        });
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintSummary();
    PrintWeights();
    return 0; // figures that miss their goal are reported, not a failure of the run
}
