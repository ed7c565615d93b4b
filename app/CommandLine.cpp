/*
 * Looks through the arguments for the first help or version option, prints the matching text and
 * returns an exit status. With no such option it returns nothing, which tells the caller to carry
 * on. The engine names in the help come from the engine table on each call.
 */
#include "app/CommandLine.h"

#include <QStringList>
#include <cstring>

#include "core/ProgramArguments.h"
#include "strip/EngineTable.h"

namespace quillfen {
namespace {

// The engines' window names as a choice: "A或B", "A、B或C".
QString EngineChoice() {
    QStringList names;
    for (const EngineProfile& engine : Engines())
        names << engine.name;
    // Needs at least one engine, as takeLast must not run on an empty list. For A, B and C it
    // takes C, and the rest join to "A、B或C"; a single name is returned alone.
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral("、")) + QStringLiteral("或") + last;
}

} // namespace

QString HelpText() {
    return QStringLiteral(
               "用法：quillfen [-h | --help | --version]\n"
               "打开 Quillfen 窗口：输入搜索词和建议词，选%1，窗口画出像那个搜索引擎结果页的"
               "图片。\n"
               "\n"
               "  -h, --help     显示此帮助并退出\n"
               "      --version  显示版本信息并退出\n"
               "\n"
               "其他参数一律忽略。窗口需要图形显示：X11（DISPLAY）或 Wayland（WAYLAND_DISPLAY）。\n"
               "复制：Ctrl+C　保存：Ctrl+S　也可以把图片直接拖到聊天窗口。\n"
               "在脚本里画图请用 quillfen-strip。详见 man quillfen。\n")
        .arg(EngineChoice());
}

QString VersionText() {
    // QUILLFEN_VERSION must be a string literal, because it is joined to its neighbours at compile
    // time.
    return QStringLiteral("quillfen (Quillfen) " QUILLFEN_VERSION "\n"
                          "Copyright (C) 2026 Tamsel\n"
                          "许可证 MIT：<https://opensource.org/licenses/MIT>\n"
                          "本软件是自由软件：您可以自由修改和重新发布它。\n"
                          "在法律允许的范围内，不提供任何担保。\n");
}

std::optional<int> AnswerCommandLine(int argc, const char* const* argv) {
    // Starts at 1 to pass over the program's own name.
    for (int i = 1; i < argc; ++i) {
        QString text;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            text = HelpText();
        else if (std::strcmp(argv[i], "--version") == 0)
            text = VersionText();
        else
            continue;
        return PrintToStandardOutput(text) ? 0 : 1;
    }
    return std::nullopt;
}

} // namespace quillfen
