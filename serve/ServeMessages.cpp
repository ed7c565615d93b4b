/*
 * Words the Chinese texts of quillfen-serve: the reasons and titles of refused requests, the log
 * lines about the workers, the start-up and option errors, and the help. The functions keep no
 * state and send or print nothing: each turns its arguments into a QString and leaves the status,
 * the log or the exit to its caller. The lists of engines and picture formats are read from their
 * tables at each call, so a new row appears in the error reasons and in the help alike. Paths and
 * methods come in as arguments, which keeps the route table out of here.
 */
#include "serve/ServeMessages.h"

#include <QStringList>

#include "export/PictureFile.h"
#include "strip/EngineTable.h"

namespace quillfen::ServeMessages {

namespace {

QString EngineNames() {
    QStringList names;
    // Key and name stand side by side for each engine, since a request may use either; HelpSummary
    // groups them instead.
    for (const EngineProfile& engine : Engines())
        names << engine.key << engine.name;
    return names.join(QStringLiteral("、"));
}

// Every extension of the format table, the default format's first.
QString Extensions() {
    QStringList extensions;
    // `extensions` is itself a list and is appended whole, so a format with two extensions shows
    // both, where the help shows only its first.
    for (const PictureFileType* type : FileTypesDefaultFirst())
        extensions << type->extensions;
    return extensions.join(QStringLiteral("、"));
}

// The help's summary: an example address, the engines' keys, then their names, and each
// format's first extension, the default format's first.
QString HelpSummary() {
    // The constFirst() calls below need at least one engine, at least one format and an extension
    // in each format's row; on an empty list they are undefined.
    QStringList keys;
    QStringList names;
    for (const EngineProfile& engine : Engines()) {
        keys << engine.key;
        names << engine.name;
    }
    QStringList extensions;
    for (const PictureFileType* type : FileTypesDefaultFirst())
        extensions << QLatin1Char('.') + type->extensions.constFirst();
    // %1 and %2 touch because the extensions were collected with their dot: a key "abc" and ".xyz"
    // give "/abc.xyz". One arg() call fills all five markers in a single pass, so no inserted text
    // is searched for markers again.
    return QStringLiteral("以 HTTP 提供搜索结果页图片：GET /%1%2?term=…&words=…\n"
                          "（引擎：%3 或 %4；格式：%5）\n")
        .arg(keys.constFirst(), extensions.constFirst(), keys.join(QStringLiteral("、")),
             names.join(QStringLiteral("、")), extensions.join(QStringLiteral("、")));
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
// The paths are shown in the order given; an empty list would leave the brackets with nothing
// after the colon.
QString UnknownPath(const QStringList& paths) {
    return QStringLiteral("没有这个地址（可用：%1）").arg(paths.join(QStringLiteral("、")));
}
QString UnknownEngine(const QString& engine) {
    // Both texts go in with one arg() call because the engine is what the client typed: a name
    // such as "%2" then stays as it is, whereas chained calls would put the list of engines in its
    // place.
    return QStringLiteral("未知的搜索引擎 '%1'（可用：%2）").arg(engine, EngineNames());
}
QString UnknownFormat(const QString& extension) {
    return QStringLiteral("未知的图片格式 '%1'（可用：%2）").arg(extension, Extensions());
}
QString MethodNotAllowed(const QStringList& methods) {
    // value(0) gives an empty string for an empty list, where first() would be undefined.
    QString names = methods.value(0);
    // The last name is joined by " 和 " and those between by "、". With GET and HEAD, i = 1 is
    // already the last, giving "GET 和 HEAD"; three names would read "A、B 和 C".
    for (qsizetype i = 1; i < methods.size(); ++i)
        names +=
            (i + 1 == methods.size() ? QStringLiteral(" 和 ") : QStringLiteral("、")) + methods[i];
    return QStringLiteral("只接受 %1 请求").arg(names);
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

QString TransferEncodingRefused() {
    return QStringLiteral("请求不能带有 Transfer-Encoding（本服务不接受请求正文）");
}
QString BadHost() {
    return QStringLiteral("HTTP/1.1 请求须有且只有一个 Host 头");
}
QString TooManyConnections(int limit) {
    return QStringLiteral("来自你的地址的连接已达 %1 个，请稍后再试").arg(limit);
}
QString TooManyRequests(int rate) {
    return QStringLiteral("请求过于频繁（每个地址每秒至多 %1 个），请稍后再试").arg(rate);
}

// A short heading for the status, while the functions above give the particular reason. The title
// of 413 speaks of any request body, not of one that is too large, as the service takes none.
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
    case 429:
        return QStringLiteral("请求过多");
    case 431:
        return QStringLiteral("请求头过大");
    case 500:
        return QStringLiteral("无法生成图片");
    case 503:
        return QStringLiteral("服务繁忙");
    // A status without a case still gets a title, so a newly used one shows this general text
    // until it has its own case.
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
// The pid goes in first: a number holds no marker, so `how`, inserted last, is never searched for
// one.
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
// A phrase, not a sentence, as is KilledBySignal: either fits the brackets of WorkerEnded, for
// instance "工作进程 12 意外结束（退出状态 1），已重新启动".
QString ExitStatus(int status) {
    return QStringLiteral("退出状态 %1").arg(status);
}
QString KilledBySignal(int signal) {
    return QStringLiteral("信号 %1").arg(signal);
}

QString LogLinesDropped(unsigned long long count) {
    return QStringLiteral("日志读取方跟不上，已丢弃 %1 行日志").arg(count);
}
QString WorkerHung(long pid, int seconds) {
    return QStringLiteral("工作进程 %1 已超过 %2 秒没有心跳，已将其终止").arg(pid).arg(seconds);
}
// `slot` is the worker's number, not a pid as in WorkerEnded and WorkerHung; it is shown as
// passed, with nothing added.
QString RestartDelayed(int slot, int seconds) {
    return QStringLiteral("工作进程 %1 号刚启动就结束，%2 秒后再启动").arg(slot).arg(seconds);
}

QString RefusesRoot() {
    return QStringLiteral("不以 root 身份提供服务：请以普通用户启动，或用 --user 用户名 "
                          "让它在监听端口之后切换到该用户（例如 --user nobody）");
}
QString UnknownUser(const QString& name) {
    return QStringLiteral("没有名为 '%1' 的用户").arg(name);
}
QString UserIsRoot(const QString& name) {
    return QStringLiteral("--user '%1' 是 root 用户，不能以它提供服务").arg(name);
}
QString CannotSwitchUser(const QString& name, const QString& why) {
    return QStringLiteral("无法切换到用户 '%1'：%2").arg(name, why);
}

QString UnknownOption(const QString& option) {
    return QStringLiteral("未知的选项 '%1'（--help 列出全部选项）").arg(option);
}
QString MissingValue(const QString& option) {
    return QStringLiteral("选项 '%1' 缺少取值").arg(option);
}
// The value is whatever was typed, so it shares one arg() call with the option: a "%1" or "%2"
// inside it is shown literally.
QString BadValue(const QString& option, const QString& value) {
    return QStringLiteral("选项 '%1' 的取值 '%2' 无效").arg(option, value);
}
QString UnexpectedArgument(const QString& argument) {
    return QStringLiteral("多余的参数 '%1'").arg(argument);
}

// Only the summary is built from the tables. The options, their defaults and the exit statuses are
// plain text, so a changed default or a new option must be edited here by hand. That text passes
// through no arg() call, so a percent sign in it would need no care.
QString HelpText() {
    return QStringLiteral("用法：quillfen-serve [选项]\n") + HelpSummary() +
           QStringLiteral(
               "\n"
               "  --listen 地址:端口        监听的地址（默认 127.0.0.1:8080；IPv6 写作 "
               "[::1]:8080，\n"
               "                            [::]:8080 同时监听 IPv4 和 IPv6）\n"
               "  --workers N               工作进程数（默认 0：每个处理器核心一个）\n"
               "  --head-timeout 秒         读完一个请求头的期限（默认 10）\n"
               "  --idle-timeout 秒         保持连接时等待下一个请求的期限（默认 30）\n"
               "  --send-timeout 秒         一个回应从开始发送到对方收完的期限（默认 10）\n"
               "  --max-connections N       每个工作进程的连接数上限（默认 512）\n"
               "  --max-request-line 字节   请求行的上限，超过回应 414（默认 8192）\n"
               "  --max-header-bytes 字节   请求头各行合计的上限，超过回应 431（默认 8192）\n"
               "  --worker-timeout 秒       工作进程超过这么久没有心跳即被终止并重启（默认 5，至少 "
               "0.5）\n"
               "  --user 用户名             以 root 启动时：监听端口后切换到该用户，放弃全部特权\n"
               "  --max-connections-per-client N\n"
               "                            每个客户端地址在所有工作进程中的连接数上限，超过回应 "
               "503\n"
               "                            并断开（默认 64；0：不限）\n"
               "  --rate-limit N            每个客户端地址每秒的请求数，可一次用掉 2N 个，超过回应 "
               "429\n"
               "                            （默认 0：不限）\n"
               "  --trust-proxy 地址[/位数] 来自这些代理的请求，以 X-Forwarded-For "
               "的最后一项为客户端\n"
               "                            （可重复；默认不信任任何代理，忽略该请求头）\n"
               "  --answer-budget MiB       每个工作进程待发送回应的字节上限，超过回应 503（默认 "
               "64）\n"
               "  --send-buffer KiB         大于它的回应，套接字发送缓冲区设为它（默认 256）\n"
               "  --public-url URL          本服务对外的地址（如 "
               "https://example.org），用于网页的\n"
               "                            链接和聊天预览；不设时取请求的 Host\n"
               "  --help                    显示本帮助\n"
               "  --version                 显示版本\n"
               "\n"
               "浏览器打开 / 是一个与窗口用法相同的网页；/openapi.json 是接口说明。\n"
               "每个请求在标准错误输出记一行日志；读取方跟不上时丢弃日志行并计数，不会因此停顿。\n"
               "SIGTERM 或 SIGINT：不再接受新连接，完成进行中的请求后以状态 0 退出。\n"
               "退出状态：0 已停止，1 无法启动（端口被占用、用户有误、以 root 启动而未给 "
               "--user），\n"
               "2 用法错误。\n");
}

// QUILLFEN_VERSION must be a quoted string literal, as it is joined to its neighbours at compile
// time. Like the help, this text ends with its own newline, which the one-line messages above
// leave out.
QString VersionText() {
    return QStringLiteral("quillfen-serve " QUILLFEN_VERSION "\n");
}

} // namespace quillfen::ServeMessages
