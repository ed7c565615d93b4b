// Running quillfen-serve as a test would: on 127.0.0.1, on a port the system picks, with its
// log in a file; and talking HTTP to it through Boost.Beast's client side.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace quillfen::testing {

// One answer as the client read it. `complete` is false when the connection failed, or ended
// before the whole answer came; `error` then says why.
struct HttpReply {
    bool complete = false;
    QString error;
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool closed = false; // the server ended the connection after it
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request head as bytes: "METHOD target HTTP/1.1", Host and the given fields.
QByteArray RequestBytes(const QByteArray& target, const HeaderList& headers = {},
                        const QByteArray& method = "GET");

// Sends the bytes on a new connection to 127.0.0.1:port and reads one answer. For HEAD, the
// answer's body is what the server sent after its head, which is to be nothing (a next request
// on the connection shows where the answer ended).
HttpReply Exchange(quint16 port, const QByteArray& request, bool head = false,
                   int timeoutMs = 10000);
HttpReply Get(quint16 port, const QByteArray& target, const HeaderList& headers = {},
              const QByteArray& method = "GET");

// A kept-alive connection: one request after another.
class HttpConnection {
public:
    explicit HttpConnection(quint16 port);
    ~HttpConnection();
    bool Connected() const;
    // Sends a GET and reads its answer; `sent`, when given, is called once the request is written.
    HttpReply Send(const QByteArray& target, const HeaderList& headers = {},
                   const std::function<void()>& sent = {});
    // Sends these bytes as they are and reads one answer.
    HttpReply SendBytes(const QByteArray& request, const std::function<void()>& sent = {});
    // Whether the server closed the connection within timeoutMs, sending nothing more.
    bool ClosedByServer(int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The UTF-8 of the text, percent-encoded for a query.
QByteArray QueryValue(const QString& text);

// The options that let quillfen-serve start where the tests run as root (it refuses to serve
// as root): --user nobody there, nothing otherwise.
QStringList UnprivilegedOptions();

// quillfen-serve, started with the given options (--listen 127.0.0.1:0 and
// UnprivilegedOptions() are added; a --listen among them wins), and the port it reports.
class RunningServer {
public:
    RunningServer() = default;
    ~RunningServer();
    bool Start(const QStringList& options = {QStringLiteral("--workers"), QStringLiteral("2")});
    quint16 Port() const { return port_; }
    qint64 Pid() const { return process_.processId(); }
    QString Log() const; // standard error so far
    // The worker processes, from /proc.
    QList<qint64> Workers() const;
    // Sends the signal and waits for the end; the exit code, or -1 when it did not end by
    // itself in time (it is killed then) or ended by a signal.
    int Stop(int signal, int timeoutMs, qint64* tookMs = nullptr);

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// The value of a metric line "name{labels} value" in a /metrics text, or -1.
double MetricValue(const QByteArray& metrics, const QByteArray& series);

} // namespace quillfen::testing
