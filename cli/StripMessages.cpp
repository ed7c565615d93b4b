/*
 * Builds the Chinese texts that quillfen-strip shows a person: reasons for errors, a batch's
 * summary, the help and the version. The functions share no state and only return a string;
 * writing it out is left to the caller. Text typed by the user, such as an argument, an engine
 * name or a path, passes through Echo before it goes between quotes, and Echo asks IsShownEscaped
 * about the characters it has no short escape for. Option names, field names and finished reasons
 * are inserted as they come. The help takes its engines and picture formats from their tables, so
 * it follows a change there.
 */
#include "cli/StripMessages.h"

#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/BatchLineReader.h"
#include "export/PictureFile.h"
#include "strip/EngineTable.h"

namespace quillfen::StripMessages {

namespace {

// Read from the engine table on each call, so the list in UnknownEngine's message needs no edit
// when a row is added.
QString EngineKeys() {
    QStringList keys;
    for (const EngineProfile& engine : Engines())
        keys << engine.key;
    return keys.join(QStringLiteral("、"));
}

// The keys, each with its window name in brackets, for the help.
QString EngineKeysAndNames() {
    QStringList keys;
    for (const EngineProfile& engine : Engines())
        keys << QStringLiteral("%1（%2）").arg(engine.key, engine.name);
    return keys.join(QStringLiteral("、"));
}

// Columns a character takes on a terminal: two for the wide East Asian ones, one otherwise.
int Columns(QChar c) {
    // Works on one UTF-16 unit, not a whole character. A surrogate half lies outside the ranges
    // below and counts one, so a pair counts two in all. For example, U+3001 falls in the second
    // range and takes 2, while U+2026 falls in none and takes 1.
    const char16_t u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6);
    return wide ? 2 : 1;
}

// An option's line of the help, head then text, broken at spaces so that no line passes 80
// columns; the lines after the first are indented to the help's continuation column.
QString OptionLines(const QString& head, const QString& text) {
    constexpr int kWidth = 80;
    // HelpText's continuation lines, broken by hand, mostly start at this same column, so the two
    // have to change together.
    const QString indent(24, QLatin1Char(' '));
    QString lines = head;
    int column = 0;
    for (const QChar c : head)
        column += Columns(c);
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        int width = 0;
        for (const QChar c : word)
            width += Columns(c);
        // The 1 is the space before the word, and a line may fill column 80 itself: at column 70 a
        // word of 9 stays (70 + 1 + 9 = 80) and one of 10 moves down. The first word stays beside
        // the head however long it is, and a word is never split, so one wider than the line still
        // runs over.
        if (!first && column + 1 + width > kWidth) {
            lines += QLatin1Char('\n') + indent + word;
            column = static_cast<int>(indent.size()) + width;
        } else {
            // The head ends with its own padding, so the first word gets no space. For -o the head
            // takes 22 columns, its two Chinese characters counting two each, and the text starts
            // right after them.
            lines += (first ? QString() : QStringLiteral(" ")) + word;
            column += (first ? 0 : 1) + width;
        }
        first = false;
    }
    return lines + QLatin1Char('\n');
}

// -o's text: how the extension tells the format, from the format table: each format but the
// fallback with its extensions, the default format first, then the fallback for the rest, and
// the default format as the one written to standard output.
QString OutputOption() {
    QStringList told;
    for (const PictureFileType* type : FileTypesDefaultFirst()) {
        // Compared by address, which relies on both functions handing out the same table entries
        // and not copies.
        if (type == &FallbackFileType())
            continue;
        QStringList extensions;
        for (const QString& extension : type->extensions)
            extensions << QLatin1Char('.') + extension;
        told << QStringLiteral("%1 为 %2").arg(extensions.join(QStringLiteral(" 或 ")), type->name);
    }
    // The text breaks only at its spaces, so where they stand in this literal decides where the
    // help's lines may end.
    return OptionLines(QStringLiteral("  -o, --output=文件   "),
                       QStringLiteral("图片文件；格式由扩展名决定：%1，其余为 24 位 %2；'-' 把 %3 "
                                      "写到标准输出")
                           .arg(told.join(QStringLiteral("，")), FallbackFileType().name,
                                FileTypeOf(DefaultFormat()).name));
}

} // namespace

// Takes a whole code point: the tag characters are pairs in UTF-16 and match only once their
// halves are joined. A surrogate value that arrives here is therefore a lone half.
bool IsShownEscaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F) ||
           QChar::isSurrogate(c);
}

QString Echo(const QString& text) {
    // Counts characters of the input, with a pair as one, and not what is written: 200 escaped
    // characters give a much longer text. The limit is tested before a character is taken, so a
    // text of exactly 200 is shown whole and the "…" comes only with the 201st.
    constexpr int kShown = 200;
    QString shown;
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (count == kShown) {
            shown += QStringLiteral("…");
            break;
        }
        char32_t c = text[i].unicode();
        // The bounds check comes before the look at the next unit, so a high half at the very end
        // is treated as a lone one.
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (pair && !IsShownEscaped(c)) {
            // i++ steps over the high half and the loop's own ++i over the low one, while count
            // rises by one only.
            shown += text.mid(i++, 2);
            continue;
        }
        if (pair)
            ++i;
        // Each continue here goes on with the for loop. The backslash has to be doubled, or a
        // typed backslash and n would look just like a real newline.
        switch (c) {
        case '\\':
            shown += QStringLiteral("\\\\");
            continue;
        case '\n':
            shown += QStringLiteral("\\n");
            continue;
        case '\r':
            shown += QStringLiteral("\\r");
            continue;
        case '\t':
            shown += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (IsShownEscaped(c)) // a lone half of a pair too
            shown += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QChar(c);
    }
    return shown;
}

QString UnknownOption(const QString& option) {
    return QStringLiteral("未知的选项 '%1'（用法见 quillfen-strip --help）").arg(Echo(option));
}

QString MissingValue(const QString& option) {
    return QStringLiteral("选项 '%1' 缺少值").arg(Echo(option));
}

QString ValueNotAllowed(const QString& option) {
    return QStringLiteral("选项 '%1' 不接受值").arg(Echo(option));
}

QString UnexpectedArgument(const QString& argument) {
    return QStringLiteral("多余的参数 '%1'（输出文件请用 -o 给出）").arg(Echo(argument));
}

QString BadJobs(const QString& value) {
    return QStringLiteral("--jobs 应为正整数，而不是 '%1'").arg(Echo(value));
}

// Names the options that set drawOption in ParseStripOptions. --scale is left out because a batch
// takes it too.
QString BatchWithDrawOptions() {
    return QStringLiteral("--batch 不能与 --engine、--term、--words、-o 同用");
}

// No Echo here: ParseStripOptions passes one of its own fixed names, not what the user typed.
QString OptionNeedsBatch(const QString& option) {
    return QStringLiteral("%1 只用于 --batch").arg(option);
}

// The factor of 4 is only wording, here and in the help; cap comes from the caller and has to
// agree with it.
QString JobsCapped(int asked, int cap) {
    return QStringLiteral("--jobs %1 太多：最多同时画 %2 张（处理器核数的 4 倍）")
        .arg(asked)
        .arg(cap);
}

QString CannotOpenOutputDir(const QString& folder, const QString& reason) {
    // Both values go into one arg call, which fills the markers in a single pass. With two chained
    // calls a folder named "a%2" would have the reason put inside its name, since Echo leaves a
    // percent sign alone. The other messages that join a typed text with a second string do the
    // same.
    return QStringLiteral("无法打开输出文件夹 '%1'：%2").arg(Echo(folder), reason);
}

QString MissingOption(const QString& option) {
    return QStringLiteral("缺少选项 %1（用法见 quillfen-strip --help）").arg(option);
}

// PNG is written out here, while OutputOption takes the name from DefaultFormat(), so a new
// default format needs this text changed as well.
QString OutputIsTerminal() {
    return QStringLiteral("标准输出是终端，不能把 PNG 写到那里：请把它接到管道或文件"
                          "（如 -o - > strip.png），或用 -o 文件");
}

QString UnknownEngine(const QString& engine) {
    return QStringLiteral("未知的搜索引擎 '%1'（可用：%2）").arg(Echo(engine), EngineKeys());
}

QString NotJson(QJsonParseError::ParseError error, int offset) {
    QString what;
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        what = QStringLiteral("对象没有结束");
        break;
    case QJsonParseError::UnterminatedArray:
        what = QStringLiteral("数组没有结束");
        break;
    case QJsonParseError::UnterminatedString:
        what = QStringLiteral("字符串没有结束");
        break;
    case QJsonParseError::MissingNameSeparator:
        what = QStringLiteral("字段名后缺少冒号");
        break;
    case QJsonParseError::MissingValueSeparator:
        what = QStringLiteral("缺少逗号");
        break;
    case QJsonParseError::IllegalUTF8String:
        what = QStringLiteral("不是 UTF-8 文字");
        break;
    case QJsonParseError::GarbageAtEnd:
        what = QStringLiteral("结尾有多余内容");
        break;
    // Takes the remaining parser errors, such as a bad number or escape; the byte position still
    // tells the user where to look.
    default:
        what = QStringLiteral("无法解析");
        break;
    }
    // The offset counts from 0 and the message from 1, so an error at offset 0 is reported at byte
    // 1.
    return QStringLiteral("不是 JSON：第 %1 个字节处%2").arg(offset + 1).arg(what);
}

QString NotAnObject() {
    return QStringLiteral("应为一个 JSON 对象");
}

QString MissingField(const QString& field) {
    return QStringLiteral("缺少字段 \"%1\"").arg(field);
}

QString FieldNotText(const QString& field) {
    return QStringLiteral("字段 \"%1\" 应为字符串").arg(field);
}

// StripWorkers::Handle gives this to each job the ended process still held, at most two, so also
// to one it had not begun.
QString WorkerEnded() {
    return QStringLiteral("绘制这张图片的进程意外结束");
}

// StripWorkers::Tend rounds its limit up to whole seconds before the call, so 1500 ms is told as
// 2.
QString WorkerStalled(int seconds) {
    return QStringLiteral("绘制这张图片的进程 %1 秒没有进展，已被结束").arg(seconds);
}

QString NotFlushedInTime() {
    return QStringLiteral("批量停止时，这个文件还没能确认写到了磁盘上。");
}

// A worker reports this after std::bad_alloc and then goes on with its next job; only the one line
// fails.
QString NoMemory() {
    return QStringLiteral("内存不足，这一行没有画成");
}

QString CannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入 '%1'：%2").arg(Echo(path), reason);
}

QString CannotWriteOutput(const QString& reason) {
    return QStringLiteral("无法写到标准输出：%1").arg(reason);
}

QString CannotReadBatch(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取 '%1'：%2").arg(Echo(path), reason);
}

QString ReadFailed(const QString& path, const QString& reason) {
    return QStringLiteral("读取 '%1' 时出错，其后的行没有读到：%2").arg(Echo(path), reason);
}

QString StandardInputClosed() {
    return QStringLiteral("无法读取标准输入：它已关闭");
}

QString LineTooLong(qint64 bytes) {
    // The limit in bytes follows the constant, but "1 MiB" is fixed text, here and in HelpText.
    return QStringLiteral("这一行有 %1 字节，超过了 %2 字节（1 MiB）的上限")
        .arg(bytes)
        .arg(kMaxBatchLineBytes);
}

QString SameOutputAs(qint64 line) {
    return QStringLiteral("第 %1 行已经写这个文件").arg(line);
}

QString Stopped(int signal) {
    const char* name = signal == SIGINT    ? "SIGINT"
                       : signal == SIGTERM ? "SIGTERM"
                       : signal == SIGHUP  ? "SIGHUP"
                                           : "?";
    return QStringLiteral("收到 %1，批量已停止").arg(QLatin1String(name));
}

// Each reason is a full sentence with its own stop, because callers put it last, after a colon.
QString ReadFailureReason(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读取它的权限。");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，不是文件。");
    case ENOTDIR:
        return QStringLiteral("路径中有一段不是文件夹。");
    case EIO:
        return QStringLiteral("输入输出错误。");
    case ENAMETOOLONG:
        return QStringLiteral("文件名或路径太长。");
    case EMFILE:
        // EMFILE is this process's own limit, which the user can raise, and ENFILE the whole
        // system's, so they get different texts.
        return QStringLiteral("打开的文件太多，已到这个进程的上限（ulimit -n）。");
    case ENFILE:
        return QStringLiteral("打开的文件太多，已到整个系统的上限。");
    case ENOMEM:
        return QStringLiteral("内存不足。");
    default:
        // The number stays beside the system's text, which depends on the locale; that is also why
        // strerror's bytes are decoded as local 8-bit.
        return QStringLiteral("系统错误 %1（%2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString Summary(qint64 made, qint64 failed, qint64 lost, double seconds) {
    // Seconds are shown with two fixed decimals, so 3.5 reads 3.50.
    const QString summary = QStringLiteral("已生成 %1 张，失败 %2 张，用时 %3 秒")
                                .arg(made)
                                .arg(failed)
                                .arg(seconds, 0, 'f', 2);
    // Without lost reports the clause is dropped, so a run without --json never mentions them.
    if (lost == 0)
        return summary;
    return summary + QStringLiteral("；%1 行的 JSON 报告没能写到标准输出").arg(lost);
}

QString HelpText() {
    // Only the -o entry is wrapped by OptionLines, which ends it with a newline; that is why %2
    // stands without one. The other lines are broken by hand and need their width checked after an
    // edit. The last three exit codes are 128 plus the signal's number: 2, 15 and 1.
    return QStringLiteral(
               "用法：quillfen-strip --engine 引擎 [--term 文字] [--words 文字] [--scale N] -o "
               "文件\n"
               "　或：quillfen-strip --batch 文件 [--jobs N] [--scale N] [--output-dir 文件夹] "
               "[--json]\n"
               "画出与 Quillfen 窗口相同的搜索结果条，存为图片文件。\n"
               "\n"
               "  -e, --engine=引擎   搜索引擎：%1\n"
               "  -t, --term=文字     搜索框里的搜索词（不给则为空）\n"
               "  -w, --words=文字    提示之后的建议词，以空格分开（不给则为空）\n"
               "%2"
               "                        （须是管道或文件，不能是终端）\n"
               "  -b, --batch=文件    从 JSON Lines 文件（'-' 为标准输入）读入多张图片，每行一个\n"
               "                        对象：{\"engine\": \"google\", \"term\": \"…\", \"words\": "
               "\"…\",\n"
               "                        \"output\": \"out/1.png\"}，可另加 \"scale\": 2\n"
               "  -j, --jobs=N        批量时同时画 N 张（默认为处理器核数，最多为其 4 倍）\n"
               "  -s, --scale=N       缩放倍数 1、2 或 3：图片为 659 × 127 的 N 倍，同样清晰，\n"
               "                        供手机等高分辨率屏幕使用（默认为 1）；批量时为没有\n"
               "                        \"scale\" 字段的行的倍数\n"
               "      --output-dir=文件夹\n"
               "                      批量的输出只能是这个文件夹之内的相对路径，经过符号链接也\n"
               "                        不能离开它\n"
               "      --json          批量时每完成一行，在标准输出打印一个 JSON 对象：\n"
               "                        {\"line\": 3, \"output\": \"out/1.png\", \"ok\": true} 或\n"
               "                        {\"line\": 4, \"ok\": false, \"error\": \"…\"}\n"
               "  -h, --help          显示此帮助并退出\n"
               "      --version       显示版本信息并退出\n"
               "\n"
               "批量的每一行读到即画。有误的行各得一条带行号的消息，其余的行照常生成：不是\n"
               "JSON、未知的引擎、缺少字段、超过 1 MiB 的行、与前面某行相同的输出，以及不能\n"
               "写的输出（含 NUL 的文件名，最后一段为 “.” 或 “..”，不是普通文件的目标，如设备、\n"
               "FIFO、/proc 里的文件）。文件先写到旁边的临时文件，写完整后才替换目标文件。\n"
               "SIGINT、SIGTERM 或 SIGHUP 停止批量：删去未写完的临时文件，打印到此为止的总结；\n"
               "没人读的标准输出或标准错误也挡不住它，到时没能写出的 JSON 报告在总结中计数。\n"
               "\n"
               "退出状态：0 全部生成；1 有图片未能生成；2 命令行有误或批量文件无法读取；\n"
               "130、143 或 129 被 SIGINT、SIGTERM 或 SIGHUP 停止。\n")
        .arg(EngineKeysAndNames(), OutputOption());
}

QString VersionText() {
    // QUILLFEN_VERSION has to be a string literal, since the compiler joins it with its
    // neighbours.
    return QStringLiteral("quillfen-strip (Quillfen) " QUILLFEN_VERSION "\n"
                          "Copyright (C) 2026 Tamsel\n"
                          "许可证 MIT：<https://opensource.org/licenses/MIT>\n"
                          "本软件是自由软件：您可以自由修改和重新发布它。\n"
                          "在法律允许的范围内，不提供任何担保。\n");
}

} // namespace quillfen::StripMessages
