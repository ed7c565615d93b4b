#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace quillfen {

// Each client's share of the service, counted for all workers together: the connections it
// has open and a token bucket of its requests. The tables live in one block of memory mapped
// before the workers are forked, under one process-shared lock that survives a worker killed
// while it holds it. A client is an IPv4 address, or an IPv6 address's /64 (one host is
// handed a whole /64, so a finer key would let it take 2^64 shares).
//
// The tables are of fixed size, sized at creation for the connections the workers may hold.
// Should a client find no room (far more distinct clients than that), it is let through
// uncounted: the per-worker limits still hold, and no client is refused for another's sake.
class ClientLimits {
public:
    using Key = std::array<unsigned char, 16>;
    static Key KeyOf(const boost::asio::ip::address& client);

    // A block shared with the processes forked after this call, with room for
    // `connections` open connections in all; null when it cannot be mapped.
    static ClientLimits* CreateShared(int64_t connections);
    // The same, in this process's own memory (tests); release it with Destroy.
    static ClientLimits* CreatePrivate(int64_t connections);
    static void Destroy(ClientLimits* limits);

    enum class Admission { Counted, OverLimit, Uncounted };
    // Counts a new connection of the client on the worker `slot`, unless the client has
    // `limit` open already (OverLimit: nothing counted). Release a Counted one with Leave.
    Admission Enter(int slot, const Key& client, int limit);
    void Leave(int slot, const Key& client);
    // The client's open connections, on all workers.
    int Connections(const Key& client);
    // Forgets what the worker `slot` counted: called when a worker starts in the place of one
    // that ended.
    void ClearSlot(int slot);

    struct Verdict {
        bool allowed = true;
        int remaining = 0;         // requests the client may still send at once
        int retryAfterSeconds = 0; // when refused: until the next one is allowed (1 at least)
    };
    // Takes one request from the client's bucket: `rate` requests a second, `burst` at most at
    // once; `nowNanos` is a steady clock.
    Verdict TakeRequest(const Key& client, int rate, int burst, int64_t nowNanos);

private:
    struct Connection;
    struct Bucket;
    class Lock;
    ClientLimits(size_t connectionSlots, size_t bucketSlots, uint64_t seed);
    static size_t BlockSize(size_t connectionSlots, size_t bucketSlots);
    static size_t ConnectionSlots(int64_t connections);
    size_t Home(const Key& client, size_t mask) const;
    Connection* OpenConnections();
    Bucket* Buckets();

    pthread_mutex_t mutex_; // shared between the processes, and robust
    size_t connectionMask_;
    size_t bucketMask_;
    uint64_t seed_;
    size_t bytes_;
};

} // namespace quillfen
