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
#include <optional>
#include <sys/socket.h>

#include "serve/AccessLog.h"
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

QByteArray ToBytes(beast::string_view view) {
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

class Worker;

// The length of "METHOD SP target SP HTTP/1.1".
size_t RequestLineLength(const http::request<http::empty_body>& request) {
    return request.method_string().size() + 1 + request.target().size() + 1 + 8;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    enum class State { Waiting, Reading, Answering, Closing };

    Session(tcp::socket socket, Worker& worker, bool overLimit);
    void Start();
    State CurrentState() const { return state_; }
    void Cancel() { stream_.cancel(); }

private:
    void WaitForRequest();
    void ReadHead();
    void OnHead(beast::error_code error, size_t bytes);
    void RefuseUnread(int status, const QString& reason);
    void RefuseParsed(int status, const QString& reason);
    void Send(Answer answer, const QByteArray& method, const QByteArray& target, bool keepAlive);
    void OnSent(beast::error_code error, bool keepAlive);
    void Linger();
    void DropMore();
    void Finish();

    beast::tcp_stream stream_;
    Worker& worker_;
    const bool overLimit_;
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
           int slot)
        : options_(options), responder_(responder), metrics_(metrics), slot_(slot),
          workers_(WorkerCount(options)), acceptor_(io_), signals_(io_, SIGTERM, SIGINT),
          drainTimer_(io_), retryTimer_(io_) {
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
        Accept();
        io_.run();
        return 0;
    }

    const ServeOptions& options() const { return options_; }
    Responder& responder() { return responder_; }
    Metrics& metrics() { return metrics_; }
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
        if (workers_ > 1 &&
            yielded_<kYieldLimit&& int(Connections())> metrics_.FewestConnections(workers_)) {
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
                // Over the limit, a connection is still answered (503), up to as many again;
                // past that it is closed at once.
                const bool over = Connections() >= size_t(options_.maxConnections);
                if (over && overLimit_ >= options_.maxConnections) {
                    socket.close(error);
                } else {
                    if (over)
                        ++overLimit_;
                    auto session = std::make_shared<Session>(std::move(socket), *this, over);
                    sessions_.push_back(session);
                    metrics_.SetConnections(slot_, int(Connections()));
                    session->Start();
                }
            }
            Accept();
        });
    }

    size_t Connections() const { return sessions_.size() - size_t(overLimit_); }

    void StartDrain() {
        if (draining_)
            return;
        draining_ = true;
        beast::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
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
    const int slot_;
    const int workers_;
    int yielded_ = 0;
    asio::io_context io_{1};
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    asio::steady_timer drainTimer_;
    asio::steady_timer retryTimer_;
    std::list<std::weak_ptr<Session>> sessions_;
    int overLimit_ = 0;
    bool draining_ = false;
};

Session::Session(tcp::socket socket, Worker& worker, bool overLimit)
    : stream_(std::move(socket)), worker_(worker), overLimit_(overLimit),
      buffer_(static_cast<size_t>(worker.options().maxRequestLine +
                                  worker.options().maxHeaderBytes + 64 * 1024)) {}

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
    stream_.expires_after(worker_.draining() ? kDrainGrace
                          : overLimit_       ? milliseconds(1000)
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
    head.hasBody =
        parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);
    Answer answer;
    if (overLimit_)
        answer = worker_.responder().Refuse(503, ServeMessages::Busy(), head.method, head.target,
                                            head.accept);
    else
        answer = worker_.responder().Respond(head);
    const bool keepAlive = request.keep_alive() && !answer.close && !worker_.draining();
    Send(std::move(answer), head.method, head.target, keepAlive);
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
    Send(worker_.responder().Refuse(status, reason, method, target.left(4096),
                                    ToBytes(request[http::field::accept])),
         method, status == 414 ? QByteArray() : target, false);
}

void Session::Send(Answer answer, const QByteArray& method, const QByteArray& target,
                   bool keepAlive) {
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
    response_.keep_alive(keepAlive);
    body_ = answer.bodySent ? std::move(answer.body) : ByteString();
    response_.body() = {body_.constData(), size_t(body_.size())};
    worker_.metrics().CountAnswer(answer.status);
    stream_.expires_after(milliseconds(worker_.options().sendTimeoutMs));
    // The Content-Length set above stays, whatever the body (none for HEAD).
    auto self = shared_from_this();
    http::async_write(stream_, response_, [self, keepAlive](beast::error_code error, size_t) {
        self->OnSent(error, keepAlive);
    });
}

void Session::OnSent(beast::error_code error, bool keepAlive) {
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
    WriteLogLine(AccessLogLine(logMethod_, logTarget_, int(response_.result_int()),
                               int64_t(response_.body().size()), micros));
    if (inFlight_) {
        inFlight_ = false;
        worker_.metrics().LeaveRequest(worker_.slot());
    }
    if (error)
        return Finish();
    if (keepAlive && !worker_.draining())
        return WaitForRequest();
    Linger();
}

void Session::Linger() {
    state_ = State::Closing;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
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
    beast::error_code ignored;
    stream_.socket().close(ignored);
    if (overLimit_)
        worker_.OverLimitEnded();
    worker_.Ended(this);
}

} // namespace

int ServeConnections(int listenFd, const ServeOptions& options, Responder& responder,
                     Metrics& metrics, int slot) {
    Worker worker(listenFd, options, responder, metrics, slot);
    return worker.Run();
}

} // namespace quillfen
