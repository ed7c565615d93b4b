#include "cli/StripMessages.h"

#include <QStringList>

#include "strip/EngineTable.h"

namespace quillfen::StripMessages {

namespace {

QString EngineKeys() {
    QStringList keys;
    for (const EngineProfile& engine : Engines())
        keys << engine.key;
    return keys.join(QStringLiteral("、"));
}

} // namespace

QString UnknownOption(const QString& option) {
    return QStringLiteral("未知的选项 '%1'（用法见 quillfen-strip --help）").arg(option);
}

QString MissingValue(const QString& option) {
    return QStringLiteral("选项 '%1' 缺少值").arg(option);
}

QString ValueNotAllowed(const QString& option) {
    return QStringLiteral("选项 '%1' 不接受值").arg(option);
}

QString UnexpectedArgument(const QString& argument) {
    return QStringLiteral("多余的参数 '%1'（输出文件请用 -o 给出）").arg(argument);
}

QString BadJobs(const QString& value) {
    return QStringLiteral("--jobs 应为正整数，而不是 '%1'").arg(value);
}

QString BatchWithDrawOptions() {
    return QStringLiteral("--batch 不能与 --engine、--term、--words、-o 同用");
}

QString JobsWithoutBatch() {
    return QStringLiteral("--jobs 只用于 --batch");
}

QString MissingOption(const QString& option) {
    return QStringLiteral("缺少选项 %1（用法见 quillfen-strip --help）").arg(option);
}

QString UnknownEngine(const QString& engine) {
    return QStringLiteral("未知的搜索引擎 '%1'（可用：%2）").arg(engine, EngineKeys());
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
    default:
        what = QStringLiteral("无法解析");
        break;
    }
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

QString WorkerEnded() {
    return QStringLiteral("绘制这张图片的进程意外结束");
}

QString CannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入 '%1'：%2").arg(path, reason);
}

QString CannotWriteOutput(const QString& reason) {
    return QStringLiteral("无法写到标准输出：%1").arg(reason);
}

QString CannotReadBatch(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取 '%1'：%2").arg(path, reason);
}

QString Summary(qint64 made, qint64 failed, double seconds) {
    return QStringLiteral("已生成 %1 张，失败 %2 张，用时 %3 秒")
        .arg(made)
        .arg(failed)
        .arg(seconds, 0, 'f', 2);
}

QString HelpText() {
    return QStringLiteral(
               "用法：quillfen-strip --engine 引擎 --term 文字 --words 文字 -o 文件\n"
               "　或：quillfen-strip --batch 文件 [--jobs N]\n"
               "画出与 Quillfen 窗口相同的搜索结果条，存为图片文件。\n"
               "\n"
               "  -e, --engine=引擎   搜索引擎：%1\n"
               "  -t, --term=文字     搜索框里的搜索词\n"
               "  -w, --words=文字    提示之后的建议词，以空格分开\n"
               "  -o, --output=文件   图片文件；格式由扩展名决定：.png 为 PNG，.jpg 或 .jpeg 为\n"
               "                        JPEG，其余为 24 位 BMP；'-' 把 PNG 写到标准输出\n"
               "  -b, --batch=文件    从 JSON Lines 文件（'-' 为标准输入）读入多张图片，每行一个\n"
               "                        对象：{\"engine\": \"google\", \"term\": \"…\", \"words\": "
               "\"…\",\n"
               "                        \"output\": \"out/1.png\"}\n"
               "  -j, --jobs=N        批量时同时画 N 张（默认为处理器核数）\n"
               "  -h, --help          显示此帮助并退出\n"
               "      --version       显示版本信息并退出\n"
               "\n"
               "有误的行各得一条带行号的消息，其余的行照常生成。文件先写到旁边的临时文件，\n"
               "写完整后才替换目标文件。\n"
               "\n"
               "退出状态：0 全部生成；1 有图片未能生成；2 命令行有误或批量文件无法读取。\n")
        .arg(EngineKeys());
}

QString VersionText() {
    return QStringLiteral("quillfen-strip (Quillfen) " QUILLFEN_VERSION "\n"
                          "Copyright (C) 2026 Tamsel\n"
                          "许可证 MIT：<https://opensource.org/licenses/MIT>\n"
                          "本软件是自由软件：您可以自由修改和重新发布它。\n"
                          "在法律允许的范围内，不提供任何担保。\n");
}

} // namespace quillfen::StripMessages
