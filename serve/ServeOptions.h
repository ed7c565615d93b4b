#pragma once

#include <QString>
#include <QStringList>

namespace quillfen {

// What the command line of quillfen-serve asks for. Every limit has a default that a small
// public service can run with.
struct ServeOptions {
    enum class Action { Serve, Help, Version };
    Action action = Action::Serve;
    QString listen = QStringLiteral("127.0.0.1:8080"); // ADDR:PORT, [ADDR]:PORT for IPv6
    int workers = 0;                                   // 0: one per processor core
    int headTimeoutMs = 10000;  // to read a request's head, from its first byte or the accept
    int idleTimeoutMs = 30000;  // a kept-alive connection waiting for its next request
    int sendTimeoutMs = 10000;  // to send one answer
    int maxConnections = 512;   // per worker; over it a connection is answered 503
    int maxRequestLine = 8192;  // bytes; over it 414
    int maxHeaderBytes = 8192;  // the header fields together, without the request line; over 431
    int workerTimeoutMs = 5000; // a worker without a heartbeat this long is killed and restarted
    QString user;               // started as root: the user to become once the port is bound
    // Per client address, across all workers: open connections (0: no limit; over it 503), and
    // requests per second with a burst of twice as many (0: no limit; over it 429).
    int maxConnectionsPerClient = 64;
    int rateLimit = 0;
    QStringList trustProxies; // peers whose X-Forwarded-For names the client (ADDR or ADDR/BITS)
    // Per worker: bytes of answers waiting to be sent, over which a request is refused 503; and
    // the socket send buffer of an answer larger than it.
    qint64 answerBudgetBytes = qint64(64) << 20;
    int sendBufferBytes = 256 << 10;
    QString publicUrl; // the service's own base URL for the page's links and previews; empty: Host
};

// Parses the arguments after the program's name, GNU style (--name=value or --name value): the
// options, or false with the one-line reason they cannot be used (a usage error).
bool ParseServeOptions(const QStringList& arguments, ServeOptions* options, QString* error);

// The worker count the options ask for, on this machine.
int WorkerCount(const ServeOptions& options);

} // namespace quillfen
