/*
 * Counts each client's open connections and meters its requests, in two hash tables that lie in
 * one block of memory right behind the ClientLimits object. Enter, Leave, Connections and
 * ClearSlot work on the first table and TakeRequest on the second, under one mutex that processes
 * can share. A lookup walks a fixed window from the client's home place, and zeroed memory is an
 * empty table. A Leave is due only for an Enter that returned Counted.
 */
#include "serve/ClientLimits.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "serve/ClientAddress.h"

namespace quillfen {

namespace {

// How far from its home place a client's entries may lie. Every entry of one client is in
// this window, so a look at it finds them all; at the tables' fill (a quarter at most) a full
// window is vanishingly rare.
constexpr size_t kWindow = 64;
constexpr size_t kBucketSlots = size_t(1) << 16;

size_t PowerOfTwoAtLeast(int64_t n) {
    size_t size = 1;
    while (int64_t(size) < n)
        size <<= 1;
    return size;
}

} // namespace

// One entry per pair of client and slot, so a client with connections in three slots has three
// entries to add up.
struct ClientLimits::Connection {
    Key client;
    int32_t slot;
    int32_t count; // 0: free
};

struct ClientLimits::Bucket {
    Key client;
    double tokens;
    int64_t lastNanos; // 0: free
};

// Holds the shared lock; takes it over when a worker died holding it (what that worker was
// changing is its own slot's, which its successor clears).
class ClientLimits::Lock {
public:
    explicit Lock(pthread_mutex_t& mutex) : mutex_(mutex) {
        // EOWNERDEAD still means the lock is held; unlocking without marking it consistent would
        // make the mutex unusable for good.
        if (pthread_mutex_lock(&mutex_) == EOWNERDEAD)
            pthread_mutex_consistent(&mutex_);
    }
    ~Lock() { pthread_mutex_unlock(&mutex_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t& mutex_;
};

ClientLimits::Key ClientLimits::KeyOf(const boost::asio::ip::address& client) {
    const auto address = Unmapped(client);
    Key key{};
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        key[10] = key[11] = 0xff;
        std::copy(v4.begin(), v4.end(), key.begin() + 12);
    } else {
        const auto v6 = address.to_v6().to_bytes();
        // The last eight bytes stay zero, so all addresses of a /64 share one count and one
        // bucket.
        std::copy(v6.begin(), v6.begin() + 8, key.begin()); // its /64
    }
    return key;
}

size_t ClientLimits::ConnectionSlots(int64_t connections) {
    // Both bounds are powers of two, as the masks need. 10000 connections give 40000, rounded up
    // to 65536 places.
    return std::clamp<size_t>(PowerOfTwoAtLeast(4 * std::max<int64_t>(connections, 1)), 4096,
                              size_t(1) << 21);
}

size_t ClientLimits::BlockSize(size_t connectionSlots, size_t bucketSlots) {
    return sizeof(ClientLimits) + connectionSlots * sizeof(Connection) +
           bucketSlots * sizeof(Bucket);
}

// Both slot counts must be powers of two, since count - 1 serves as the mask. The tables are not
// written here, so the block has to arrive zeroed.
ClientLimits::ClientLimits(size_t connectionSlots, size_t bucketSlots, uint64_t seed)
    : connectionMask_(connectionSlots - 1), bucketMask_(bucketSlots - 1), seed_(seed),
      bytes_(BlockSize(connectionSlots, bucketSlots)) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// An anonymous shared mapping reaches other processes only through fork, so this has to run before
// the workers are forked.
ClientLimits* ClientLimits::CreateShared(int64_t connections) {
    const size_t places = ConnectionSlots(connections);
    const size_t bytes = BlockSize(places, kBucketSlots);
    // Zero pages until touched: the tables cost what the clients use.
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Where a client's entries lie is not for a client to choose.
    const uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) *
                              0x9e3779b97f4a7c15u ^
                          uint64_t(::random());
    return new (block) ClientLimits(places, kBucketSlots, seed);
}

ClientLimits* ClientLimits::CreatePrivate(int64_t connections) {
    const size_t places = ConnectionSlots(connections);
    void* block = std::calloc(1, BlockSize(places, kBucketSlots));
    if (!block)
        return nullptr;
    return new (block) ClientLimits(places, kBucketSlots, 12345);
}

// Only for a block from CreatePrivate: std::free cannot release a mapping.
void ClientLimits::Destroy(ClientLimits* limits) {
    limits->~ClientLimits();
    std::free(limits);
}

ClientLimits::Connection* ClientLimits::OpenConnections() {
    return reinterpret_cast<Connection*>(reinterpret_cast<unsigned char*>(this) +
                                         sizeof(ClientLimits));
}

ClientLimits::Bucket* ClientLimits::Buckets() {
    return reinterpret_cast<Bucket*>(reinterpret_cast<unsigned char*>(OpenConnections()) +
                                     (connectionMask_ + 1) * sizeof(Connection));
}

size_t ClientLimits::Home(const Key& client, size_t mask) const {
    // FNV-1a over the key, from the block's seed.
    uint64_t hash = 0xcbf29ce484222325u ^ seed_;
    for (const unsigned char byte : client)
        hash = (hash ^ byte) * 0x100000001b3u;
    // The mask keeps only low bits, so high ones are folded into them first.
    hash ^= hash >> 29;
    return size_t(hash) & mask;
}

ClientLimits::Admission ClientLimits::Enter(int slot, const Key& client, int limit) {
    Lock lock(mutex_);
    Connection* table = OpenConnections();
    const size_t home = Home(client, connectionMask_);
    int open = 0;
    Connection* own = nullptr;
    Connection* vacant = nullptr;
    // The walk does not stop at a free entry, since Leave opens gaps in front of entries still in
    // use.
    for (size_t step = 0; step < kWindow; ++step) {
        Connection& entry = table[(home + step) & connectionMask_];
        if (entry.count == 0) {
            if (!vacant)
                vacant = &entry;
        } else if (entry.client == client) {
            open += entry.count;
            if (entry.slot == slot)
                own = &entry;
        }
    }
    // With a limit of 3, two connections in one slot and one in another refuse the fourth, and
    // nothing is changed. A limit of 0 or less refuses nobody.
    if (limit > 0 && open >= limit)
        return Admission::OverLimit;
    if (!own) {
        if (!vacant)
            return Admission::Uncounted;
        own = vacant;
        own->client = client;
        own->slot = slot;
    }
    ++own->count;
    return Admission::Counted;
}

void ClientLimits::Leave(int slot, const Key& client) {
    Lock lock(mutex_);
    Connection* table = OpenConnections();
    const size_t home = Home(client, connectionMask_);
    for (size_t step = 0; step < kWindow; ++step) {
        Connection& entry = table[(home + step) & connectionMask_];
        // At count 0 an entry is free but keeps its old client and slot, so the count is tested as
        // well.
        if (entry.count > 0 && entry.slot == slot && entry.client == client) {
            --entry.count;
            return;
        }
    }
}

int ClientLimits::Connections(const Key& client) {
    Lock lock(mutex_);
    Connection* table = OpenConnections();
    const size_t home = Home(client, connectionMask_);
    int open = 0;
    for (size_t step = 0; step < kWindow; ++step) {
        const Connection& entry = table[(home + step) & connectionMask_];
        if (entry.count > 0 && entry.client == client)
            open += entry.count;
    }
    return open;
}

void ClientLimits::ClearSlot(int slot) {
    Lock lock(mutex_);
    Connection* table = OpenConnections();
    // The slot is not part of the hash, so the whole table is searched. This must run before the
    // slot's new holder enters anyone, or that holder's counts are lost.
    for (size_t i = 0; i <= connectionMask_; ++i)
        if (table[i].slot == slot)
            table[i].count = 0;
}

ClientLimits::Verdict ClientLimits::TakeRequest(const Key& client, int rate, int burst,
                                                int64_t nowNanos) {
    Verdict verdict;
    if (rate <= 0)
        return verdict;
    nowNanos = std::max<int64_t>(nowNanos, 1);
    Lock lock(mutex_);
    Bucket* table = Buckets();
    const size_t home = Home(client, bucketMask_);
    Bucket* bucket = nullptr;
    Bucket* oldest = nullptr;
    // A free bucket has time 0, which is why nowNanos is raised to at least 1, and so it wins as
    // the oldest without a separate search.
    for (size_t step = 0; step < kWindow && !bucket; ++step) {
        Bucket& entry = table[(home + step) & bucketMask_];
        if (entry.lastNanos != 0 && entry.client == client)
            bucket = &entry;
        else if (!oldest || entry.lastNanos < oldest->lastNanos)
            oldest = &entry;
    }
    if (bucket) {
        // The time is read before the lock is taken, so it may be earlier than the stored one; it
        // then adds nothing instead of taking tokens away.
        const double seconds = double(std::max<int64_t>(nowNanos - bucket->lastNanos, 0)) / 1e9;
        bucket->tokens = std::min(double(burst), bucket->tokens + seconds * rate);
    } else {
        // A new client, in a vacant place or in that of the client heard from longest ago (whose
        // bucket has most likely filled up again meanwhile).
        bucket = oldest;
        bucket->client = client;
        bucket->tokens = burst;
    }
    // Set on a refusal too, or the time just credited would be credited again.
    bucket->lastNanos = nowNanos;
    if (bucket->tokens >= 1) {
        bucket->tokens -= 1;
        // The fraction stays in the bucket: 2.5 tokens become 1.5, reported as 1.
        verdict.remaining = int(bucket->tokens);
        return verdict;
    }
    verdict.allowed = false;
    // At rate 2 an empty bucket has a token again after 0.5 seconds, given as 1.
    verdict.retryAfterSeconds = std::max(1, int(std::ceil((1 - bucket->tokens) / rate)));
    return verdict;
}

} // namespace quillfen
