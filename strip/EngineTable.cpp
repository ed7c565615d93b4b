#include "strip/EngineTable.h"

#include <QFile>
#include <array>
#include <mutex>

#include "core/RoutineError.h"
#include "strip/StripScale.h"

namespace quillfen {
namespace {

constexpr ColorRef kBlack = 0;
constexpr ColorRef kRed = 204;

// Adding an engine is these steps, and no more (HACKING.md, "Adding an engine"):
//  1. its code in EngineCode (strip/EngineTable.h), the next number;
//  2. its row below, with its radio button's name, 单选框 and the next number;
//  3. its header picture's generator, tools/NamePage.cpp, registering itself by the row's key
//     (tools/EnginePages.h; tools/CMakeLists.txt builds every *Page.cpp);
//  4. its header pictures: `ninja quillfen_make_assets` writes assets/name-background.jpg, @2x and
//     @3x; then their three lines in assets/quillfen.qrc (the build needs the files first);
//  5. the tests that hold today's engines: the command's unknown-engine message
//     (tests/cli/test_strip_command), the window's Tab cycle (tests/app/test_keyboard) and the
//     first code outside the table (tests/strip/test_strip_renderer); the README and the pages in
//     docs/man/ where they list the engines.
// The rest takes it from this table: the window's radio button (app/WindowDefinition.cpp places
// it; 分组框1 holds four), the handlers and EngineLayouts, the command and its help, the server,
// its help, error messages and API description, the web page's radio buttons, the window's help.
// tests/structure/test_source_names fails on the engine's names written anywhere else.
// clang-format off
const std::array<EngineProfile, 2> kEngines{{
    // code, key, name, radio button, header picture,
    // {TermX, TermY, SuggestX, SuggestY}, term {size, bold, colour}, words {size, bold, colour},
    // the search box's last inside column (its header picture's generator draws the box)
    {EngineBaidu, QStringLiteral("baidu"), QStringLiteral("百度"), QStringLiteral("单选框1"),
     QStringLiteral(":/assets/baidu-background.jpg"),
     {24, 58, 132, 102}, {12, 0, kBlack}, {10, 1, kRed}, 548},
    {EngineGoogle, QStringLiteral("google"), QStringLiteral("谷歌"), QStringLiteral("单选框2"),
     QStringLiteral(":/assets/google-background.jpg"),
     {170, 20, 284, 90}, {14, 0, kBlack}, {12, 0, kRed}, 650},
}};
// clang-format on

static_assert(kEngines.size() >= 2, "codes without a row take the second row's styles");

ByteString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::span<const EngineProfile> Engines() {
    return kEngines;
}

const EngineProfile* FindEngine(int64_t code) {
    for (const EngineProfile& engine : kEngines)
        if (engine.code == code)
            return &engine;
    return nullptr;
}

const EngineProfile& EngineRow(EngineCode code) {
    return *FindEngine(code);
}

const EngineProfile* FindEngine(QStringView keyOrName) {
    for (const EngineProfile& engine : kEngines)
        if (keyOrName.compare(engine.key, Qt::CaseInsensitive) == 0 || keyOrName == engine.name)
            return &engine;
    return nullptr;
}

const EngineProfile& StyleRowFor(int64_t code) {
    const EngineProfile* own = FindEngine(code);
    return own ? *own : kEngines[1];
}

QString BackgroundResource(const EngineProfile& engine, int scale) {
    if (scale == 1)
        return engine.backgroundResource;
    QString name = engine.backgroundResource;
    const qsizetype dot = name.lastIndexOf(u'.');
    return name.insert(dot < 0 ? name.size() : dot, QStringLiteral("@%1x").arg(scale));
}

ByteString EngineBackground(const EngineProfile& engine, int scale) {
    CheckStripScale(scale);
    // Read once per engine and scale; the batch renderer asks from several threads.
    constexpr size_t kScales = kLargestStripScale;
    static std::array<ByteString, kEngines.size() * kScales> bytes;
    static std::array<std::once_flag, kEngines.size() * kScales> read;
    const auto index =
        static_cast<size_t>(&engine - kEngines.data()) * kScales + static_cast<size_t>(scale - 1);
    std::call_once(read[index],
                   [&] { bytes[index] = ReadResource(BackgroundResource(engine, scale)); });
    return bytes[index];
}

} // namespace quillfen
