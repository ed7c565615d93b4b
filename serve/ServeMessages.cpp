#include "serve/ServeMessages.h"

#include <QStringList>

#include "strip/EngineTable.h"

namespace quillfen::ServeMessages {

namespace {

QString EngineNames() {
    QStringList names;
    for (const EngineProfile& engine : Engines())
        names << engine.key << engine.name;
    return names.join(QStringLiteral("、"));
}

} // namespace

QString NotOriginForm() {
    return QStringLiteral("请求地址必须以 / 开头");
}
QString BadPercentEncoding() {
    return QStringLiteral("地址中的百分号编码有误（% 后须跟两位十六进制数字）");
}
QString NotUtf8() {
    return QStringLiteral("地址中的文字不是 UTF-8 编码");
}
QString UnknownPath() {
    return QStringLiteral("没有这个地址");
}
QString UnknownEngine(const QString& engine) {
    return QStringLiteral("未知的搜索引擎 '%1'（可用：%2）").arg(engine, EngineNames());
}
QString UnknownFormat(const QString& extension) {
    return QStringLiteral("未知的图片格式 '%1'（可用：png、jpg、jpeg、bmp）").arg(extension);
}
QString MethodNotAllowed() {
    return QStringLiteral("只接受 GET 和 HEAD 请求");
}
QString BodyNotAccepted() {
    return QStringLiteral("请求不能带有正文");
}
QString RequestLineTooLong(int limit) {
    return QStringLiteral("请求行超过 %1 字节").arg(limit);
}
QString HeadersTooLarge(int limit) {
    return QStringLiteral("请求头超过 %1 字节").arg(limit);
}
QString MalformedRequest() {
    return QStringLiteral("无法解析的 HTTP 请求");
}
QString Busy() {
    return QStringLiteral("服务器繁忙，请稍后再试");
}

QString StatusTitle(int status) {
    switch (status) {
    case 400:
        return QStringLiteral("请求有误");
    case 404:
        return QStringLiteral("找不到");
    case 405:
        return QStringLiteral("不允许的方法");
    case 413:
        return QStringLiteral("不接受请求正文");
    case 414:
        return QStringLiteral("请求地址过长");
    case 431:
        return QStringLiteral("请求头过大");
    case 500:
        return QStringLiteral("无法生成图片");
    case 503:
        return QStringLiteral("服务繁忙");
    default:
        return QStringLiteral("出错了");
    }
}

QString Listening(const QString& address, int workers) {
    return QStringLiteral("在 %1 上监听，%2 个工作进程").arg(address).arg(workers);
}
QString CannotListen(const QString& address, const QString& why) {
    return QStringLiteral("无法在 %1 上监听：%2").arg(address, why);
}
QString WorkerEnded(long pid, const QString& how) {
    return QStringLiteral("工作进程 %1 意外结束（%2），已重新启动").arg(pid).arg(how);
}
QString WorkerFailed(const QString& why) {
    return QStringLiteral("工作进程出错：%1").arg(why);
}
QString Stopping() {
    return QStringLiteral("收到停止信号，正在完成进行中的请求");
}
QString Stopped() {
    return QStringLiteral("已停止");
}
QString ExitStatus(int status) {
    return QStringLiteral("退出状态 %1").arg(status);
}
QString KilledBySignal(int signal) {
    return QStringLiteral("信号 %1").arg(signal);
}

QString UnknownOption(const QString& option) {
    return QStringLiteral("未知的选项 '%1'（--help 列出全部选项）").arg(option);
}
QString MissingValue(const QString& option) {
    return QStringLiteral("选项 '%1' 缺少取值").arg(option);
}
QString BadValue(const QString& option, const QString& value) {
    return QStringLiteral("选项 '%1' 的取值 '%2' 无效").arg(option, value);
}
QString UnexpectedArgument(const QString& argument) {
    return QStringLiteral("多余的参数 '%1'").arg(argument);
}

QString HelpText() {
    return QStringLiteral(
        "用法：quillfen-serve [选项]\n"
        "以 HTTP 提供搜索结果页图片：GET /baidu.png?term=…&words=…\n"
        "（引擎：baidu、google 或 百度、谷歌；格式：.png、.jpg、.bmp）\n"
        "\n"
        "  --listen 地址:端口        监听的地址（默认 127.0.0.1:8080；IPv6 写作 [::1]:8080）\n"
        "  --workers N               工作进程数（默认 0：每个处理器核心一个）\n"
        "  --head-timeout 秒         读完一个请求头的期限（默认 10）\n"
        "  --idle-timeout 秒         保持连接时等待下一个请求的期限（默认 30）\n"
        "  --send-timeout 秒         发出一个回应的期限（默认 10）\n"
        "  --max-connections N       每个工作进程的连接数上限（默认 512）\n"
        "  --max-request-line 字节   请求行的上限，超过回应 414（默认 8192）\n"
        "  --max-header-bytes 字节   请求头各行合计的上限，超过回应 431（默认 8192）\n"
        "  --public-url URL          本服务对外的地址（如 https://example.org），用于网页的\n"
        "                            链接和聊天预览；不设时取请求的 Host\n"
        "  --help                    显示本帮助\n"
        "  --version                 显示版本\n"
        "\n"
        "每个请求在标准错误输出记一行日志。SIGTERM 或 SIGINT：不再接受新连接，\n"
        "完成进行中的请求后以状态 0 退出。\n");
}

QString VersionText() {
    return QStringLiteral("quillfen-serve " QUILLFEN_VERSION "\n");
}

} // namespace quillfen::ServeMessages
