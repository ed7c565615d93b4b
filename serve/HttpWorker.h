#pragma once

#include "serve/ServeOptions.h"

namespace quillfen {

class ClientLimits;
class Metrics;
class Responder;

// One worker process's HTTP service: accepts on the listening socket it shares with the other
// workers and answers every connection on one thread (Boost.Beast on one asio io_context), so a
// picture is drawn with no lock and a slow client costs a socket, not a thread. The limits are
// the options': a deadline for each request's head, one for an idle kept-alive connection and
// one for sending an answer; the sizes of the request line (414) and of the header fields (431),
// told apart; a connection limit, over which a connection is answered 503 with Retry-After.
// Each client address has its share, counted in `limits` for all workers: its connections
// (503 over them) and its requests a second (429 with Retry-After and RateLimit fields). The
// answers a worker holds for slow readers stay within its answer budget (503 over it), and
// each answer reaches its reader by one send deadline or the connection is cut.
// A request body is never read: the answer is 405 or 413 and the connection closes.
//
// SIGTERM or SIGINT: stops accepting, lets a kept-alive connection send one more request for a
// moment, finishes the answers in flight, and returns 0 when every connection is done (within
// 8 seconds in any case). `slot` is the worker's place in the shared metrics.
int ServeConnections(int listenFd, const ServeOptions& options, Responder& responder,
                     Metrics& metrics, ClientLimits& limits, int slot);

} // namespace quillfen
