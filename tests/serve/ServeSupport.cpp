/*
 * Runs a server process for tests and talks raw HTTP/1.1 to it over loopback, so that a test sees
 * the exact bytes and the way a connection ends. A request is built as bytes, written
 * synchronously and read back by one shared reader under a deadline; it travels either on a
 * connection of its own or on one kept open for several requests. What was received beyond a reply
 * stays in the connection's buffer and must go along to the next read. Failures come back in the
 * reply or the return value, and nothing throws on a network error. The process side finds its
 * port in the server's log, so the server must have started before anything is sent.
 */
#include "ServeSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <optional>
#include <unistd.h>

#include "WaitUntil.h"

namespace quillfen::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Reads one reply and leaves bytes that follow it in buffer for the caller. On failure or timeout
// the reply carries the error text and complete is not set.
HttpReply Read(beast::tcp_stream& stream, beast::flat_buffer& buffer, bool head, int timeoutMs) {
    HttpReply reply;
    http::response_parser<http::string_body> parser;
    // 64 MiB; a longer body ends the read with an error instead of being cut short.
    parser.body_limit(64 << 20);
    // The answer to HEAD may announce a Content-Length with no body behind it; without the skip
    // the parser would wait for those bytes until the deadline.
    parser.skip(head);
    // Asynchronous, so that the deadline holds: a synchronous read would wait for ever on a
    // server that never answers.
    stream.expires_after(std::chrono::milliseconds(timeoutMs));
    beast::error_code error;
    http::async_read(stream, buffer, parser, [&](beast::error_code e, size_t) { error = e; });
    // The cast is unchecked: it holds because each stream here is built on an io_context.
    auto& io = static_cast<asio::io_context&>(stream.get_executor().context());
    // A run() that has run out of work leaves the context stopped, and the next run() would return
    // at once with the handler uncalled and error still clear.
    io.restart();
    io.run();
    if (error) {
        reply.error = QString::fromStdString(error.message());
        return reply;
    }
    const auto& message = parser.get();
    reply.complete = true;
    reply.status = static_cast<int>(message.result_int());
    for (const auto& field : message)
        reply.headers.insert(
            QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower(),
            QByteArray(field.value().data(), qsizetype(field.value().size())));
    reply.body = QByteArray(message.body().data(), qsizetype(message.body().size()));
    // An HTTP/1.1 reply counts as kept open unless it says Connection: close.
    reply.closed = !message.keep_alive();
    return reply;
}

// Everything the server sends until it ends the connection, the buffer's unparsed bytes first.
QByteArray ReadToEnd(beast::tcp_stream& stream, beast::flat_buffer& buffer, int timeoutMs) {
    QByteArray bytes(static_cast<const char*>(buffer.data().data()), qsizetype(buffer.size()));
    buffer.consume(buffer.size());
    auto& io = static_cast<asio::io_context&>(stream.get_executor().context());
    // Set once before the loop, so the deadline covers all the reads together, not each one.
    stream.expires_after(std::chrono::milliseconds(timeoutMs));
    for (;;) {
        char chunk[4096];
        beast::error_code error;
        size_t got = 0;
        stream.async_read_some(asio::buffer(chunk), [&](beast::error_code e, size_t n) {
            error = e;
            got = n;
        });
        io.restart();
        io.run();
        bytes.append(chunk, qsizetype(got));
        // The end of the connection, a reset and the deadline all stop here, and the caller gets
        // the bytes so far without learning which it was.
        if (error)
            return bytes;
    }
}

// What the server sent after a HEAD answer's head, which must be nothing: the parser that read
// the head cannot tell, since it skips a body by the headers alone. On a connection the server
// ends, that is whatever comes before the end; on a kept one, whatever comes before the answer
// to a next request, written after the head was read.
QByteArray AfterHeadAnswer(beast::tcp_stream& stream, beast::flat_buffer& buffer, bool closed,
                           int timeoutMs, QString* error) {
    if (closed)
        return ReadToEnd(stream, buffer, timeoutMs);
    // Connection: close makes the server end the connection after this answer, which is what lets
    // ReadToEnd return before its deadline.
    const QByteArray next = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    beast::error_code failure;
    stream.expires_after(std::chrono::milliseconds(timeoutMs));
    asio::write(stream, asio::buffer(next.constData(), size_t(next.size())), failure);
    const QByteArray rest = ReadToEnd(stream, buffer, timeoutMs);
    // The next answer's status line marks where stray bytes stop: at index 0 there were none and
    // the result is empty; at index 5, five bytes followed the head. A failed write shows up here
    // too, as an answer that never came.
    const qsizetype answer = rest.indexOf("HTTP/1.1 ");
    if (answer < 0) {
        *error = QStringLiteral("no answer to the request after HEAD");
        return rest;
    }
    return rest.left(answer);
}

bool Connect(beast::tcp_stream& stream, quint16 port, QString* error) {
    beast::error_code failure;
    stream.expires_after(std::chrono::seconds(5));
    stream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), failure);
    if (failure)
        *error = QString::fromStdString(failure.message());
    return !failure;
}

} // namespace

// The headers follow the fixed Host line unchecked and in the given order, so a test can send odd
// or repeated ones. No body or Content-Length is added.
QByteArray RequestBytes(const QByteArray& target, const HeaderList& headers,
                        const QByteArray& method) {
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    return request + "\r\n";
}

// One request on a connection of its own. With head set, the reply's body holds whatever wrongly
// followed the head, so it is empty for a correct server.
HttpReply Exchange(quint16 port, const QByteArray& request, bool head, int timeoutMs) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    HttpReply reply;
    if (!Connect(stream, port, &reply.error))
        return reply;
    beast::error_code error;
    stream.expires_after(std::chrono::milliseconds(timeoutMs));
    asio::write(stream, asio::buffer(request.constData(), size_t(request.size())), error);
    // A server that refuses a request may answer before the whole of it is sent.
    beast::flat_buffer buffer;
    reply = Read(stream, buffer, head, timeoutMs);
    // The write error matters only when no reply could be read; it then replaces the read error,
    // being the earlier cause.
    if (!reply.complete && error)
        reply.error = QString::fromStdString(error.message());
    if (head && reply.complete) {
        reply.body = AfterHeadAnswer(stream, buffer, reply.closed, timeoutMs, &reply.error);
        reply.complete = reply.error.isEmpty();
    }
    return reply;
}

HttpReply Get(quint16 port, const QByteArray& target, const HeaderList& headers,
              const QByteArray& method) {
    return Exchange(port, RequestBytes(target, headers, method), method == "HEAD");
}

// The stream uses io, so io must be declared first: it is built before the stream and destroyed
// after it. The buffer lives as long as the connection because a read may already take in the
// start of the next reply.
struct HttpConnection::State {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
    quint16 port;
    bool connected = false;
};

// A failed connect is not reported here; Connected() tells, and sending then gives a "not
// connected" reply.
HttpConnection::HttpConnection(quint16 port) : state_(std::make_unique<State>()) {
    state_->port = port;
    QString error;
    state_->connected = Connect(state_->stream, port, &error);
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::Connected() const {
    return state_->connected;
}

HttpReply HttpConnection::Send(const QByteArray& target, const HeaderList& headers,
                               const std::function<void()>& sent) {
    HttpReply reply;
    if (!state_->connected) {
        reply.error = QStringLiteral("not connected");
        return reply;
    }
    return SendBytes(RequestBytes(target, headers), sent);
}

// Unlike Exchange, gives up as soon as the write fails. The reply is read as one with a body, so a
// HEAD request does not belong here: a Content-Length in its answer would be waited for.
HttpReply HttpConnection::SendBytes(const QByteArray& request, const std::function<void()>& sent) {
    HttpReply reply;
    if (!state_->connected) {
        reply.error = QStringLiteral("not connected");
        return reply;
    }
    beast::error_code error;
    state_->stream.expires_after(std::chrono::seconds(10));
    asio::write(state_->stream, asio::buffer(request.constData(), size_t(request.size())), error);
    if (error) {
        state_->connected = false;
        reply.error = QString::fromStdString(error.message());
        return reply;
    }
    // Called with the request fully written and the reply not yet read, so a test can act while
    // the server has the request in hand.
    if (sent)
        sent();
    reply = Read(state_->stream, state_->buffer, false, 10000);
    // After a broken or closing reply the connection cannot carry another request, so later sends
    // fail at once.
    if (!reply.complete || reply.closed)
        state_->connected = false;
    return reply;
}

// True only if the connection ends or is reset within the time. Unread bytes, a newly arriving
// byte and the timeout all give false.
bool HttpConnection::ClosedByServer(int timeoutMs) {
    char byte;
    beast::error_code error;
    state_->stream.expires_after(std::chrono::milliseconds(timeoutMs));
    if (state_->buffer.size() > 0)
        return false;
    state_->stream.async_read_some(asio::buffer(&byte, 1),
                                   [&](beast::error_code e, size_t) { error = e; });
    state_->io.restart();
    state_->io.run();
    // The read may have swallowed a byte of a reply, and a timeout closes the socket, so the
    // connection is given up whatever the outcome.
    state_->connected = false;
    return error == asio::error::eof || error == asio::error::connection_reset;
}

// Run as root, the tests have the server switch to another user; any other user needs no option.
QStringList UnprivilegedOptions() {
    if (::geteuid() == 0)
        return {QStringLiteral("--user"), QStringLiteral("nobody")};
    return {};
}

// Encodes the text as UTF-8 with reserved characters escaped: "a b&c" becomes "a%20b%26c".
QByteArray QueryValue(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

RunningServer::~RunningServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool RunningServer::Start(const QStringList& options) {
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("serve.log")));
    // Port 0 lets the system choose a free port, so servers running side by side do not collide;
    // the log then tells which one it was.
    process_.start(QStringLiteral(QUILLFEN_SERVE),
                   QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                       UnprivilegedOptions() + options);
    if (!process_.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1\\]?:(\\d+)"));
    WaitUntil(
        [this] {
            const QRegularExpressionMatch match = listening.match(Log());
            if (match.hasMatch())
                port_ = quint16(match.captured(1).toUInt());
            // A server that exits during startup also ends the wait; port_ is then still 0 and
            // Start fails.
            return port_ != 0 || process_.state() == QProcess::NotRunning;
        },
        20000, 20);
    if (port_ == 0)
        return false;
    // The workers are forked when the parent logs the address; they are ready once /healthz
    // answers.
    return WaitUntil([this] { return Get(port_, "/healthz").status == 200; }, 10000, 20);
}

QString RunningServer::Log() const {
    QFile file(dir_.filePath(QStringLiteral("serve.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Linux lists here the children of the process's main thread, separated by spaces. The list is
// empty if the file cannot be opened.
QList<qint64> RunningServer::Workers() const {
    QList<qint64> workers;
    const QString pid = QString::number(Pid());
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                workers << child.toLongLong();
    return workers;
}

// Returns the exit code, or -1 if the server outlived timeoutMs or was ended by a signal. Call it
// only while the server runs, since the signal goes to Pid().
int RunningServer::Stop(int signal, int timeoutMs, qint64* tookMs) {
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(Pid()), signal);
    const bool ended = process_.waitForFinished(timeoutMs);
    // Taken before the fallback kill, so the time covers only the server's own reaction to the
    // signal.
    if (tookMs)
        *tookMs = timer.elapsed();
    if (!ended) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

// The space after series demands the whole name with its labels: "hits" finds "hits 12" and gives
// 12, but passes over "hits{code="200"} 7". The first match counts, and -1 means there was none.
double MetricValue(const QByteArray& metrics, const QByteArray& series) {
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

} // namespace quillfen::testing
