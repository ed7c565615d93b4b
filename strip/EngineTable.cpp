#include "strip/EngineTable.h"

#include <QFile>
#include <array>
#include <mutex>

namespace quillfen {
namespace {

constexpr ColorRef kBlack = 0;
constexpr ColorRef kRed = 204;

// Adding an engine starts here. Every other place takes the engines from this table, except:
//  - its code in EngineCode (strip/EngineTable.h);
//  - its header picture: a generator in tools/ (as tools/BaiduPage.cpp), the JPEG in assets/ and
//    its line in assets/quillfen.qrc;
//  - its radio button in the window definition (app/WindowDefinition.cpp), named in the row.
// clang-format off
const std::array<EngineProfile, 2> kEngines{{
    // code, key, name, radio button, header picture,
    // {TermX, TermY, SuggestX, SuggestY}, term {size, bold, colour}, words {size, bold, colour}
    {EngineBaidu, QStringLiteral("baidu"), QStringLiteral("百度"), QStringLiteral("单选框1"),
     QStringLiteral(":/assets/baidu-background.jpg"),
     {24, 58, 132, 102}, {12, 0, kBlack}, {10, 1, kRed}},
    {EngineGoogle, QStringLiteral("google"), QStringLiteral("谷歌"), QStringLiteral("单选框2"),
     QStringLiteral(":/assets/google-background.jpg"),
     {170, 20, 284, 90}, {14, 0, kBlack}, {12, 0, kRed}},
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

ByteString EngineBackground(const EngineProfile& engine) {
    // Read once per engine; the batch renderer asks from several threads.
    static std::array<ByteString, kEngines.size()> bytes;
    static std::array<std::once_flag, kEngines.size()> read;
    const auto index = static_cast<size_t>(&engine - kEngines.data());
    std::call_once(read[index], [&] { bytes[index] = ReadResource(engine.backgroundResource); });
    return bytes[index];
}

} // namespace quillfen
