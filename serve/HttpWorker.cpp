#include "serve/HttpWorker.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <sys/socket.h>

#include "core/RoutineError.h"
#include "serve/AccessLog.h"
#include "serve/AnswerBudget.h"
#include "serve/ClientAddress.h"
#include "serve/ClientLimits.h"
#include "serve/Heartbeat.h"
#include "serve/HttpDate.h"
#include "serve/Metrics.h"
#include "serve/Responder.h"
#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a kept-alive connection may still send a request once the worker is stopping, and
// how long the whole drain may take.
constexpr milliseconds kDrainGrace{300};
constexpr milliseconds kDrainLimit{8000};
// After an answer that ends the connection, what the client still sends is read and dropped
// for a while, so that closing does not reset the connection before the client has the answer.
constexpr milliseconds kLingerTime{2000};
constexpr size_t kLingerBytes = 4 << 20;
// A worker with more connections than another waits this long, at most this often, before it
// takes the next connection itself.
constexpr milliseconds kYieldStep{1};
constexpr int kYieldLimit = 20;
// How often a worker looks whether a burst is over and its memory can go back.
constexpr milliseconds kTrimCheck{1000};

QByteArray ToBytes(beast::string_view view) {
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

class Worker;

// The length of "METHOD SP target SP HTTP/1.1".
size_t RequestLineLength(const http::request<http::empty_body>& request) {
    return request.method_string().size() + 1 + request.target().size() + 1 + 8;
}

// Why a connection is answered 503 whatever it asks: the worker's connections, or its
// client's, are at their limit.
enum class Crowded { No, Worker, Client };

// The last X-Forwarded-For field of a request, as sent.
beast::string_view LastForwardedFor(const http::request<http::empty_body>& request) {
    beast::string_view last;
    for (auto [at, end] = request.equal_range("X-Forwarded-For"); at != end; ++at)
        last = at->value();
    return last;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    enum class State { Waiting, Reading, Answering, Closing };

    // `counted`: the connection is one of its client's in the shared limits.
    Session(tcp::socket socket, Worker& worker, Crowded crowded, const asio::ip::address& peer,
            bool counted);
    ~Session();
    void Start();
    State CurrentState() const { return state_; }
    void Cancel() { stream_.cancel(); }

private:
    void WaitForRequest();
    void ReadHead();
    void OnHead(beast::error_code error, size_t bytes);
    void RefuseUnread(int status, const QString& reason);
    void RefuseParsed(int status, const QString& reason);
    Answer Decide(const RequestHead& head);
    void Send(Answer answer, const QByteArray& method, const QByteArray& target, bool keepAlive,
              bool http10 = false);
    void OnSent(beast::error_code error, bool keepAlive);
    void WatchDelivery();
    void Linger();
    void DropMore();
    void Finish();

    beast::tcp_stream stream_;
    Worker& worker_;
    const Crowded crowded_;
    const asio::ip::address peer_;
    asio::ip::address client_;      // the request's, which a trusted proxy may name
    ClientLimits* const countedIn_; // where the connection is counted, or null
    const int slot_;
    asio::steady_timer deliveryTimer_;
    Clock::time_point sendDeadline_{};
    int64_t held_ = 0; // bytes of the answer being written, in the worker's budget
    bool sendBufferCapped_ = false;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    // The body is the answer's own bytes, held in body_ until it is sent: no copy of a picture.
    http::response<http::span_body<const char>> response_;
    ByteString body_;
    State state_ = State::Waiting;
    bool inFlight_ = false;
    Clock::time_point started_;
    QByteArray logMethod_;
    QByteArray logTarget_;
    size_t lingered_ = 0;
    bool finished_ = false;
    char drop_[16 * 1024];
};

class Worker {
public:
    Worker(int listenFd, const ServeOptions& options, Responder& responder, Metrics& metrics,
           ClientLimits& limits, int slot)
        : options_(options), responder_(responder), metrics_(metrics), limits_(limits),
          trusted_(options.trustProxies), budget_(options.answerBudgetBytes), slot_(slot),
          workers_(WorkerCount(options)), acceptor_(io_), signals_(io_, SIGTERM, SIGINT),
          drainTimer_(io_), retryTimer_(io_), trimTimer_(io_), heartbeat_(io_, metrics, slot) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        acceptor_.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listenFd);
        acceptor_.non_blocking(true);
    }

    int Run() {
        signals_.async_wait([this](beast::error_code error, int) {
            if (!error)
                StartDrain();
        });
        // The parent blocks these signals for its own wait; here they are to arrive, now that
        // the handlers are set.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        heartbeat_.Start();
        // What a worker that ended in this slot had counted went with it.
        limits_.ClearSlot(slot_);
        KeepLargeBuffersOutOfTheHeap();
        Accept();
        CheckTrim();
        for (;;) {
            try {
                io_.run();
                return 0;
            } catch (const std::bad_alloc&) {
                // Out of memory where no answer could say so: that connection is lost (its
                // handler is gone, and with it the session), the others go on.
            }
        }
    }

    const ServeOptions& options() const { return options_; }
    Responder& responder() { return responder_; }
    Metrics& metrics() { return metrics_; }
    ClientLimits& limits() { return limits_; }
    const TrustedProxies& trusted() const { return trusted_; }
    AnswerBudget& budget() { return budget_; }
    int slot() const { return slot_; }
    bool draining() const { return draining_; }

    void Ended(Session* session) {
        sessions_.remove_if([session](const std::weak_ptr<Session>& weak) {
            const auto held = weak.lock();
            return !held || held.get() == session;
        });
        metrics_.SetConnections(slot_, int(Connections()));
        if (draining_ && sessions_.empty())
            io_.stop();
    }

    void OverLimitEnded() { --overLimit_; }

private:
    // Takes the next connection, unless another worker has fewer open: then that one is given
    // a moment to take it (at most kYieldLimit, in case it is stuck in a long answer).
    void Accept() {
        const bool mayYield = workers_ > 1 && yielded_ < kYieldLimit;
        if (mayYield && int(Connections()) > metrics_.FewestConnections(workers_)) {
            ++yielded_;
            retryTimer_.expires_after(kYieldStep);
            retryTimer_.async_wait([this](beast::error_code error) {
                if (!error && !draining_)
                    Accept();
            });
            return;
        }
        yielded_ = 0;
        acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (draining_)
                return;
            if (error) {
                // Out of descriptors, say: try again shortly rather than spin.
                retryTimer_.expires_after(milliseconds(50));
                retryTimer_.async_wait([this](beast::error_code) {
                    if (!draining_)
                        Accept();
                });
                return;
            }
            {
                socket.set_option(tcp::no_delay(true), error);
                const asio::ip::address peer = socket.remote_endpoint(error).address();
                // Over a limit, a connection is still answered (503), up to as many again;
                // past that it is closed at once. A trusted proxy's connections are many
                // clients': its own limits count them.
                Crowded crowded = Crowded::No;
                bool counted = false;
                if (error) {
                    crowded = Crowded::Worker; // gone already
                } else if (Connections() >= size_t(options_.maxConnections)) {
                    crowded = Crowded::Worker;
                } else if (options_.maxConnectionsPerClient > 0 && !trusted_.IsTrustedProxy(peer)) {
                    const ClientLimits::Admission admission = limits_.Enter(
                        slot_, ClientLimits::KeyOf(peer), options_.maxConnectionsPerClient);
                    crowded = admission == ClientLimits::Admission::OverLimit ? Crowded::Client
                                                                              : Crowded::No;
                    counted = admission == ClientLimits::Admission::Counted;
                }
                if (error || (crowded != Crowded::No && overLimit_ >= options_.maxConnections)) {
                    socket.close(error);
                } else {
                    if (crowded != Crowded::No)
                        ++overLimit_;
                    auto session =
                        std::make_shared<Session>(std::move(socket), *this, crowded, peer, counted);
                    sessions_.push_back(session);
                    metrics_.SetConnections(slot_, int(Connections()));
                    session->Start();
                }
            }
            Accept();
        });
    }

    size_t Connections() const { return sessions_.size() - size_t(overLimit_); }

    // Once a second: after a burst, the memory it took goes back to the system.
    void CheckTrim() {
        if (trimmer_.Due(int64_t(sessions_.size()), budget_.Held()))
            HandMemoryBack();
        trimTimer_.expires_after(kTrimCheck);
        trimTimer_.async_wait([this](beast::error_code error) {
            if (!error && !draining_)
                CheckTrim();
        });
    }

    void StartDrain() {
        if (draining_)
            return;
        draining_ = true;
        beast::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
        trimTimer_.cancel();
        // A connection between requests gets a moment for one more, and so does one half way
        // through a head; an answer being sent is finished.
        drainTimer_.expires_after(kDrainGrace);
        drainTimer_.async_wait([this](beast::error_code) {
            for (auto& weak : sessions_)
                if (auto session = weak.lock())
                    if (session->CurrentState() == Session::State::Waiting ||
                        session->CurrentState() == Session::State::Reading)
                        session->Cancel();
            // What is still open at the limit is cut.
            drainTimer_.expires_after(kDrainLimit - kDrainGrace);
            drainTimer_.async_wait([this](beast::error_code) { io_.stop(); });
        });
        if (sessions_.empty())
            io_.stop();
    }

    const ServeOptions& options_;
    Responder& responder_;
    Metrics& metrics_;
    ClientLimits& limits_;
    const TrustedProxies trusted_;
    AnswerBudget budget_;
    MemoryTrimmer trimmer_;
    const int slot_;
    const int workers_;
    int yielded_ = 0;
    asio::io_context io_{1};
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    asio::steady_timer drainTimer_;
    asio::steady_timer retryTimer_;
    asio::steady_timer trimTimer_;
    Heartbeat heartbeat_;
    std::list<std::weak_ptr<Session>> sessions_;
    int overLimit_ = 0;
    bool draining_ = false;
};

Session::Session(tcp::socket socket, Worker& worker, Crowded crowded, const asio::ip::address& peer,
                 bool counted)
    : stream_(std::move(socket)), worker_(worker), crowded_(crowded), peer_(Unmapped(peer)),
      client_(peer_), countedIn_(counted ? &worker.limits() : nullptr), slot_(worker.slot()),
      deliveryTimer_(stream_.get_executor()),
      buffer_(static_cast<size_t>(worker.options().maxRequestLine +
                                  worker.options().maxHeaderBytes + 64 * 1024)) {}

// A session dropped without Finish (a handler that threw) still gives its client's count back;
// the shared block outlives the worker.
Session::~Session() {
    if (!finished_ && countedIn_)
        countedIn_->Leave(slot_, ClientLimits::KeyOf(peer_));
}

void Session::Start() {
    ReadHead();
}

void Session::WaitForRequest() {
    state_ = State::Waiting;
    if (buffer_.size() > 0) { // the next request came with the last one
        ReadHead();
        return;
    }
    stream_.expires_after(worker_.draining() ? kDrainGrace
                                             : milliseconds(worker_.options().idleTimeoutMs));
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                                if (error)
                                    return self->Finish();
                                self->buffer_.commit(bytes);
                                self->ReadHead();
                            });
}

void Session::ReadHead() {
    state_ = State::Reading;
    const ServeOptions& options = worker_.options();
    parser_.emplace();
    parser_->eager(false);
    parser_->header_limit(
        static_cast<std::uint32_t>(options.maxRequestLine + options.maxHeaderBytes + 4));
    stream_.expires_after(worker_.draining()        ? kDrainGrace
                          : crowded_ != Crowded::No ? milliseconds(1000)
                                                    : milliseconds(options.headTimeoutMs));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                                self->OnHead(error, bytes);
                            });
}

void Session::OnHead(beast::error_code error, size_t bytes) {
    started_ = Clock::now();
    const ServeOptions& options = worker_.options();
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        // Too much before the head's end. The parser hands over the request line once it has
        // it all: without it, the line itself is too long.
        const auto& request = parser_->get();
        if (request.target().empty())
            return RefuseUnread(414, ServeMessages::RequestLineTooLong(options.maxRequestLine));
        if (RequestLineLength(request) > size_t(options.maxRequestLine))
            return RefuseParsed(414, ServeMessages::RequestLineTooLong(options.maxRequestLine));
        return RefuseParsed(431, ServeMessages::HeadersTooLarge(options.maxHeaderBytes));
    }
    if (error == http::error::end_of_stream || error == http::error::partial_message ||
        error == asio::error::eof || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::bad_descriptor) {
        // Gone, or silent past the deadline, before a whole head: nothing to answer.
        return Finish();
    }
    if (error == http::error::body_limit) // a Content-Length past the parser's body limit
        return RefuseParsed(413, ServeMessages::BodyNotAccepted());
    if (error)
        return RefuseUnread(400, ServeMessages::MalformedRequest());

    const auto& request = parser_->get();
    // A body framed by Transfer-Encoding is never accepted, and a proxy in front may frame an
    // odd one ("chunked, identity", a folded line) otherwise than we would: 400, and the
    // connection closes, so what follows the head is never read as a request.
    if (request.count(http::field::transfer_encoding) > 0)
        return RefuseParsed(400, ServeMessages::TransferEncodingRefused());
    const size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && request.version() >= 11))
        return RefuseParsed(400, ServeMessages::BadHost());
    const beast::string_view target = request.target();
    // The request line, and the fields after it.
    const size_t line = RequestLineLength(request);
    if (line > size_t(options.maxRequestLine))
        return RefuseParsed(414, ServeMessages::RequestLineTooLong(options.maxRequestLine));
    if (bytes > line + 2 && bytes - line - 2 > size_t(options.maxHeaderBytes) + 2)
        return RefuseParsed(431, ServeMessages::HeadersTooLarge(options.maxHeaderBytes));

    inFlight_ = true;
    worker_.metrics().EnterRequest(worker_.slot());
    RequestHead head;
    head.method = ToBytes(request.method_string());
    head.target = ToBytes(target);
    head.accept = ToBytes(request[http::field::accept]);
    head.ifNoneMatch = ToBytes(request[http::field::if_none_match]);
    head.acceptEncoding = ToBytes(request[http::field::accept_encoding]);
    head.host = ToBytes(request[http::field::host]);
    head.forwardedProto = ToBytes(request["X-Forwarded-Proto"]);
    head.forwardedHost = ToBytes(request["X-Forwarded-Host"]);
    head.fromTrustedProxy = worker_.trusted().IsTrustedProxy(peer_);
    head.hasBody =
        parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);
    client_ = ClientAddress(peer_, LastForwardedFor(request), worker_.trusted());
    Answer answer = Decide(head);
    const bool keepAlive = request.keep_alive() && !answer.close && !worker_.draining();
    Send(std::move(answer), head.method, head.target, keepAlive, request.version() < 11);
}

// The answer, unless a limit refuses it first. A client over its share, and a request over the
// answer budget, get a short text (or JSON), never a picture: nothing that costs a drawing or
// much memory.
Answer Session::Decide(const RequestHead& head) {
    Responder& responder = worker_.responder();
    Metrics& metrics = worker_.metrics();
    const ServeOptions& options = worker_.options();
    if (crowded_ == Crowded::Worker) {
        metrics.CountRefusal(Metrics::Refusal::Connections);
        return responder.Refuse(503, ServeMessages::Busy(), head.method, head.target, head.accept);
    }
    if (crowded_ == Crowded::Client) {
        metrics.CountRefusal(Metrics::Refusal::ClientConnections);
        return responder.Refuse(503,
                                ServeMessages::TooManyConnections(options.maxConnectionsPerClient),
                                head.method, QByteArray(), head.accept);
    }
    if (options.rateLimit > 0) {
        const ClientLimits::Verdict verdict = worker_.limits().TakeRequest(
            ClientLimits::KeyOf(client_), options.rateLimit, 2 * options.rateLimit,
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count());
        if (!verdict.allowed) {
            metrics.CountRefusal(Metrics::Refusal::RateLimit);
            Answer answer = responder.Refuse(429, ServeMessages::TooManyRequests(options.rateLimit),
                                             head.method, QByteArray(), head.accept);
            // The connection may stay: the client is to wait, not to reconnect.
            answer.close = head.hasBody;
            const QByteArray seconds = QByteArray::number(verdict.retryAfterSeconds);
            answer.headers.append({"Retry-After", seconds});
            // draft-ietf-httpapi-ratelimit-headers: the bucket holds 2N and fills in 2 s.
            answer.headers.append(
                {"RateLimit-Policy",
                 "\"per-client\";q=" + QByteArray::number(2 * options.rateLimit) + ";w=2"});
            answer.headers.append({"RateLimit", "\"per-client\";r=0;t=" + seconds});
            return answer;
        }
    }
    const auto overBudget = [&] {
        metrics.CountRefusal(Metrics::Refusal::AnswerBudget);
        return responder.Refuse(503, ServeMessages::Busy(), head.method, QByteArray(), head.accept);
    };
    if (worker_.budget().Full() ||
        (head.method != "HEAD" && !worker_.budget().Fits(LargestAnswerBytes(head.target))))
        return overBudget();
    Answer answer = responder.Respond(head);
    if (answer.bodySent && !worker_.budget().Fits(answer.body.size()))
        return overBudget();
    return answer;
}

void Session::RefuseUnread(int status, const QString& reason) {
    const auto* data = static_cast<const char*>(buffer_.data().data());
    const QByteArray read(data, static_cast<qsizetype>(std::min<size_t>(buffer_.size(), 4096)));
    // What came of the request line: the method, and the target as far as it goes.
    const qsizetype space = read.indexOf(' ');
    const QByteArray method = space > 0 ? read.left(space) : QByteArray();
    const QByteArray start = space > 0 ? read.mid(space + 1) : QByteArray();
    QByteArray accept;
    for (const QByteArray& field : read.split('\n'))
        if (field.toLower().startsWith("accept:"))
            accept = field.mid(7).trimmed();
    inFlight_ = true;
    worker_.metrics().EnterRequest(worker_.slot());
    Send(worker_.responder().Refuse(status, reason, method, start, accept), method, QByteArray(),
         false);
}

// A head that was read whole but is refused all the same: too long a line, too many fields, a
// body. The body is not read.
void Session::RefuseParsed(int status, const QString& reason) {
    const auto& request = parser_->get();
    const QByteArray method = ToBytes(request.method_string());
    const QByteArray target = ToBytes(request.target());
    inFlight_ = true;
    worker_.metrics().EnterRequest(worker_.slot());
    Send(worker_.responder().Refuse(status, reason, method, target,
                                    ToBytes(request[http::field::accept]), true),
         method, status == 414 ? QByteArray() : target, false);
}

void Session::Send(Answer answer, const QByteArray& method, const QByteArray& target,
                   bool keepAlive, bool http10) {
    state_ = State::Answering;
    logMethod_ = method;
    logTarget_ = target;
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    if (!answer.contentType.isEmpty())
        response_.set(http::field::content_type, beast::string_view(answer.contentType.constData(),
                                                                    answer.contentType.size()));
    if (answer.contentLength)
        response_.set(http::field::content_length, std::to_string(answer.body.size()));
    for (const auto& [name, value] : answer.headers)
        response_.set(beast::string_view(name.constData(), name.size()),
                      beast::string_view(value.constData(), value.size()));
    response_.set(http::field::server, "quillfen-serve");
    const QByteArray& date = HttpDateNow();
    response_.set(http::field::date, beast::string_view(date.constData(), size_t(date.size())));
    response_.keep_alive(keepAlive);
    // An HTTP/1.0 client keeps the connection only when told so (an HTTP/1.1 answer without
    // "close" does not tell it).
    if (keepAlive && http10)
        response_.set(http::field::connection, "keep-alive");
    body_ = answer.bodySent ? std::move(answer.body) : ByteString();
    response_.body() = {body_.constData(), size_t(body_.size())};
    worker_.metrics().CountAnswer(answer.status);
    // The answer's memory is the worker's until the kernel has it; past a size, the kernel
    // keeps no more than the cap of it.
    const int socket = stream_.socket().native_handle();
    held_ = int64_t(response_.body().size());
    worker_.budget().Hold(held_);
    if (!sendBufferCapped_ && held_ > worker_.options().sendBufferBytes) {
        CapSendBuffer(socket, worker_.options().sendBufferBytes);
        sendBufferCapped_ = true;
    }
    // One deadline for the whole answer, in our buffer and in the kernel's.
    deliveryTimer_.cancel();
    sendDeadline_ = Clock::now() + milliseconds(worker_.options().sendTimeoutMs);
    stream_.expires_at(sendDeadline_);
    // The Content-Length set above stays, whatever the body (none for HEAD).
    auto self = shared_from_this();
    http::async_write(stream_, response_, [self, keepAlive](beast::error_code error, size_t) {
        self->OnSent(error, keepAlive);
    });
}

void Session::OnSent(beast::error_code error, bool keepAlive) {
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
    WriteLogLine(AccessLogLine(QByteArray::fromStdString(client_.to_string()), logMethod_,
                               logTarget_, int(response_.result_int()),
                               int64_t(response_.body().size()), micros));
    worker_.budget().Release(held_);
    held_ = 0;
    // The kernel has the answer (or it failed): its bytes are not to stay with the connection
    // while it waits for its next request.
    response_ = {};
    body_ = ByteString();
    if (inFlight_) {
        inFlight_ = false;
        worker_.metrics().LeaveRequest(worker_.slot());
    }
    if (error)
        return Finish();
    WatchDelivery();
    if (keepAlive && !worker_.draining())
        return WaitForRequest();
    Linger();
}

// What the kernel still holds of the answer is to reach the client by the answer's deadline
// too; a reader that takes longer is cut, and the kernel's copy dropped.
void Session::WatchDelivery() {
    if (UnsentBytes(stream_.socket().native_handle()) == 0)
        return;
    deliveryTimer_.expires_at(sendDeadline_);
    deliveryTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
        if (error || self->finished_)
            return;
        const int socket = self->stream_.socket().native_handle();
        if (UnsentBytes(socket) == 0)
            return;
        DiscardUnsentOnClose(socket);
        self->stream_.cancel();
    });
}

void Session::Linger() {
    state_ = State::Closing;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // An answer the client is still taking in keeps the connection, up to its deadline.
    const Clock::time_point lingerEnd = Clock::now() + kLingerTime;
    stream_.expires_at(UnsentBytes(stream_.socket().native_handle()) > 0
                           ? std::max(lingerEnd, sendDeadline_)
                           : lingerEnd);
    DropMore();
}

// Whatever the client still sends (an unread body, the rest of a long line) is dropped, until
// it closes, the linger time is up or enough has come.
void Session::DropMore() {
    stream_.async_read_some(asio::buffer(drop_),
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                                self->lingered_ += bytes;
                                if (error || self->lingered_ > kLingerBytes)
                                    return self->Finish();
                                self->DropMore();
                            });
}

void Session::Finish() {
    if (finished_)
        return;
    finished_ = true;
    deliveryTimer_.cancel();
    beast::error_code ignored;
    if (stream_.socket().is_open() && Clock::now() >= sendDeadline_ &&
        UnsentBytes(stream_.socket().native_handle()) > 0)
        DiscardUnsentOnClose(stream_.socket().native_handle());
    stream_.socket().close(ignored);
    if (countedIn_)
        countedIn_->Leave(slot_, ClientLimits::KeyOf(peer_));
    if (crowded_ != Crowded::No)
        worker_.OverLimitEnded();
    worker_.Ended(this);
}

} // namespace

int ServeConnections(int listenFd, const ServeOptions& options, Responder& responder,
                     Metrics& metrics, ClientLimits& limits, int slot) {
    Worker worker(listenFd, options, responder, metrics, limits, slot);
    return worker.Run();
}

} // namespace quillfen
