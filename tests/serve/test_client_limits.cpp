// Each client's share of quillfen-serve, without a server: which peers may name the client in
// X-Forwarded-For, the connections counted for all workers in the shared tables, and the
// token bucket of requests; and the options that set them.
#include <QtTest>

#include "serve/ClientAddress.h"
#include "serve/ClientLimits.h"
#include "serve/ServeOptions.h"

using namespace quillfen;
namespace ip = boost::asio::ip;

namespace {

// The throwing overload of make_address: a mistyped address in a data row ends the test with an
// exception instead of being compared as some default address.
ip::address Address(const char* text) {
    return ip::make_address(text);
}

ClientLimits::Key KeyOf(const char* text) {
    return ClientLimits::KeyOf(Address(text));
}

// The times given to TakeRequest count nanoseconds, so a rate of 5 a second earns one request per
// kSecond / 5.
constexpr int64_t kSecond = 1000000000;

// Owns one set of tables for the length of a test function. Each test that counts makes its own,
// so no connection or bucket carries over from one test to the next.
struct PrivateLimits {
    ClientLimits* limits = ClientLimits::CreatePrivate(1024);
    ~PrivateLimits() { ClientLimits::Destroy(limits); }
    ClientLimits* operator->() const { return limits; }
};

} // namespace

// Qt Test runs the private slots in this order. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestClientLimits : public QObject {
    Q_OBJECT
private slots:
    void trustedProxies_data();
    void trustedProxies();
    void unreadableProxies_data();
    void unreadableProxies();
    void clientAddress_data();
    void clientAddress();
    void connectionsAreCountedForAllWorkers();
    void ipv6ClientsAreTheirSlash64();
    void bucketGivesBurstThenRate();
    void options_data();
    void options();
};

void TestClientLimits::trustedProxies_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("none trusted") << QStringList() << "127.0.0.1" << false;
    QTest::newRow("the address itself") << QStringList{"127.0.0.1"} << "127.0.0.1" << true;
    QTest::newRow("another address") << QStringList{"127.0.0.1"} << "127.0.0.2" << false;
    QTest::newRow("IPv4-mapped peer is the IPv4 address")
        << QStringList{"127.0.0.1"} << "::ffff:127.0.0.1" << true;
    QTest::newRow("IPv4-mapped entry is the IPv4 address")
        << QStringList{"::ffff:10.1.2.3"} << "10.1.2.3" << true;
    QTest::newRow("in a /8") << QStringList{"10.0.0.0/8"} << "10.200.3.4" << true;
    QTest::newRow("outside a /8") << QStringList{"10.0.0.0/8"} << "11.0.0.1" << false;
    QTest::newRow("in a /23, the bits across a byte")
        << QStringList{"192.168.0.0/23"} << "192.168.1.200" << true;
    QTest::newRow("outside a /23") << QStringList{"192.168.0.0/23"} << "192.168.2.1" << false;
    QTest::newRow("IPv6 loopback") << QStringList{"::1"} << "::1" << true;
    QTest::newRow("in an IPv6 /32") << QStringList{"2001:db8::/32"} << "2001:db8:5::7" << true;
    // db8 and db9 differ only in the last of the 32 bits, so a prefix compared one bit short would
    // pass this peer.
    QTest::newRow("outside an IPv6 /32") << QStringList{"2001:db8::/32"} << "2001:db9::7" << false;
    // A prefix of 0 leaves no bits to compare, so only the check of the address family can turn
    // this peer away.
    QTest::newRow("an IPv4 network holds no IPv6 peer")
        << QStringList{"0.0.0.0/0"} << "2001:db8::1" << false;
    // A first entry that does not match, here of the other family, must not end the search.
    QTest::newRow("the second of two") << QStringList{"10.0.0.1", "::1"} << "::1" << true;
}

void TestClientLimits::trustedProxies() {
    QFETCH(QStringList, entries);
    QFETCH(QString, peer);
    QFETCH(bool, trusted);
    QCOMPARE(TrustedProxies(entries).IsTrustedProxy(Address(qPrintable(peer))), trusted);
}

void TestClientLimits::unreadableProxies_data() {
    QTest::addColumn<QString>("entry");
    // Several of these would pass a lenient parser: "1.2.3" is an address in the old inet_aton
    // form, and a plain number conversion takes "+8". The prefixes 33 and 129 are each one past
    // the width of their family.
    for (const char* entry : {"", "localhost", "1.2.3", "1.2.3.4/33", "1.2.3.4/-1", "1.2.3.4/+8",
                              "1.2.3.4/", "::1/129", "1.2.3.4/8/8"})
        QTest::newRow(entry) << QString::fromLatin1(entry);
}

void TestClientLimits::unreadableProxies() {
    QFETCH(QString, entry);
    TrustedProxies proxies;
    QVERIFY(!proxies.Add(entry));
    // Returning false is not enough: a refused entry must also leave no network behind that would
    // then trust peers.
    QVERIFY(proxies.Empty());
}

void TestClientLimits::clientAddress_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("forwardedFor");
    QTest::addColumn<QString>("client");
    // The proxy is 127.0.0.1.
    QTest::newRow("a peer that is no proxy names no one")
        << "127.0.0.2" << QByteArray("198.51.100.7") << "127.0.0.2";
    QTest::newRow("no header: the proxy itself") << "127.0.0.1" << QByteArray() << "127.0.0.1";
    QTest::newRow("one hop") << "127.0.0.1" << QByteArray("198.51.100.7") << "198.51.100.7";
    // A proxy appends the address it saw to what the request already carried, so only the last
    // entry is the proxy's own word. Taking the first would let a client choose whom it is counted
    // as.
    QTest::newRow("the last hop, not what the client claimed")
        << "127.0.0.1" << QByteArray("10.9.9.9, 203.0.113.5") << "203.0.113.5";
    QTest::newRow("spaces and tabs around it")
        << "127.0.0.1" << QByteArray("10.9.9.9,\t 203.0.113.5 ") << "203.0.113.5";
    QTest::newRow("IPv6") << "127.0.0.1" << QByteArray("2001:db8::7") << "2001:db8::7";
    QTest::newRow("IPv4-mapped is IPv4")
        << "127.0.0.1" << QByteArray("::ffff:203.0.113.5") << "203.0.113.5";
    QTest::newRow("not an address: the proxy")
        << "127.0.0.1" << QByteArray("203.0.113.5, unknown") << "127.0.0.1";
    QTest::newRow("an address with a port: the proxy")
        << "127.0.0.1" << QByteArray("203.0.113.5:4711") << "127.0.0.1";
    // The comma leaves an empty last entry, which counts as unreadable; it is not skipped in
    // favour of 203.0.113.5.
    QTest::newRow("a trailing comma: the proxy")
        << "127.0.0.1" << QByteArray("203.0.113.5,") << "127.0.0.1";
    QTest::newRow("the mapped proxy is the proxy")
        << "::ffff:127.0.0.1" << QByteArray("198.51.100.7") << "198.51.100.7";
}

void TestClientLimits::clientAddress() {
    QFETCH(QString, peer);
    QFETCH(QByteArray, forwardedFor);
    QFETCH(QString, client);
    const TrustedProxies proxies(QStringList{"127.0.0.1"});
    // The view carries its length, and a row without the header gives an empty one, so no header
    // and an empty header are the same case here.
    const ip::address found = ClientAddress(
        Address(qPrintable(peer)),
        std::string_view(forwardedFor.constData(), size_t(forwardedFor.size())), proxies);
    QCOMPARE(QString::fromStdString(found.to_string()), client);
}

void TestClientLimits::connectionsAreCountedForAllWorkers() {
    PrivateLimits limits;
    const auto a = KeyOf("192.0.2.1");
    const auto b = KeyOf("192.0.2.2");
    using Admission = ClientLimits::Admission;
    // Two on worker 0, two on worker 1: the fifth is over a limit of 4 wherever it comes.
    QCOMPARE(limits->Enter(0, a, 4), Admission::Counted);
    QCOMPARE(limits->Enter(0, a, 4), Admission::Counted);
    QCOMPARE(limits->Enter(1, a, 4), Admission::Counted);
    QCOMPARE(limits->Enter(1, a, 4), Admission::Counted);
    QCOMPARE(limits->Connections(a), 4);
    QCOMPARE(limits->Enter(0, a, 4), Admission::OverLimit);
    // Slot 2 holds nothing of its own yet, so this refusal can only come from the sum over the
    // slots.
    QCOMPARE(limits->Enter(2, a, 4), Admission::OverLimit);
    // A refused connection is not counted; otherwise the two refusals above would have made this
    // 6.
    QCOMPARE(limits->Connections(a), 4);
    // Another client is not held back by it.
    QCOMPARE(limits->Enter(0, b, 4), Admission::Counted);
    // One that ends makes room.
    limits->Leave(1, a);
    // Slots 0, 1 and 2 now hold 2, 1 and 1 for this client, which is the limit of 4 again.
    QCOMPARE(limits->Enter(2, a, 4), Admission::Counted);
    // A worker that ended takes its count with it.
    limits->ClearSlot(0);
    // Slot 0 takes its two along, leaving one each on slots 1 and 2. The other client's only
    // connection was on slot 0, so it drops to none.
    QCOMPARE(limits->Connections(a), 2);
    QCOMPARE(limits->Connections(b), 0);
    // No limit: still counted.
    QCOMPARE(limits->Enter(3, b, 0), Admission::Counted);
    QCOMPARE(limits->Connections(b), 1);
}

void TestClientLimits::ipv6ClientsAreTheirSlash64() {
    PrivateLimits limits;
    QCOMPARE(limits->Enter(0, KeyOf("2001:db8::1"), 2), ClientLimits::Admission::Counted);
    // Differs from the first only in the lower 64 bits, so both share one count and the third
    // address finds the limit of 2 reached.
    QCOMPARE(limits->Enter(0, KeyOf("2001:db8::ffff:2"), 2), ClientLimits::Admission::Counted);
    QCOMPARE(limits->Enter(0, KeyOf("2001:db8::3"), 2), ClientLimits::Admission::OverLimit);
    // The fourth group is 1 instead of 0, which makes it another /64 with a count of its own.
    QCOMPARE(limits->Enter(0, KeyOf("2001:db8:0:1::1"), 2), ClientLimits::Admission::Counted);
    // IPv4 clients are whole addresses, and the mapped form is the same client.
    QCOMPARE(limits->Enter(0, KeyOf("192.0.2.1"), 1), ClientLimits::Admission::Counted);
    QCOMPARE(limits->Enter(0, KeyOf("::ffff:192.0.2.1"), 1), ClientLimits::Admission::OverLimit);
    QCOMPARE(limits->Enter(0, KeyOf("192.0.2.2"), 1), ClientLimits::Admission::Counted);
}

// Time is an argument of TakeRequest, so the test moves the clock itself and never waits.
void TestClientLimits::bucketGivesBurstThenRate() {
    PrivateLimits limits;
    const auto a = KeyOf("192.0.2.1");
    const int64_t start = 1000 * kSecond;
    // 5 a second, a burst of 10: ten at once, counting down.
    for (int i = 0; i < 10; ++i) {
        const ClientLimits::Verdict verdict = limits->TakeRequest(a, 5, 10, start);
        QVERIFY2(verdict.allowed, qPrintable(QString::number(i)));
        // The count left is taken after this request: 9 after the first, 0 after the tenth.
        QCOMPARE(verdict.remaining, 9 - i);
    }
    ClientLimits::Verdict refused = limits->TakeRequest(a, 5, 10, start);
    QVERIFY(!refused.allowed);
    // The next request is earned after 0.2 s, but the wait is given in whole seconds, rounded up,
    // so a client is never told to retry at once.
    QCOMPARE(refused.retryAfterSeconds, 1);
    // Another client has its own bucket.
    QVERIFY(limits->TakeRequest(KeyOf("192.0.2.2"), 5, 10, start).allowed);
    // A fifth of a second gives one more, and only one.
    QVERIFY(limits->TakeRequest(a, 5, 10, start + kSecond / 5).allowed);
    QVERIFY(!limits->TakeRequest(a, 5, 10, start + kSecond / 5).allowed);
    // A refusal takes nothing from the bucket: at 1 a second, the next is a second away.
    const auto slow = KeyOf("192.0.2.3");
    QVERIFY(limits->TakeRequest(slow, 1, 1, start).allowed);
    // A tenth of a second at 1 a second has earned 0.1 of a request; the 0.9 s still missing is
    // reported as 1.
    refused = limits->TakeRequest(slow, 1, 1, start + kSecond / 10);
    QVERIFY(!refused.allowed);
    QCOMPARE(refused.retryAfterSeconds, 1);
    QVERIFY(limits->TakeRequest(slow, 1, 1, start + kSecond + kSecond / 100).allowed);
    // After long enough the burst is whole again, and no more.
    int allowed = 0;
    // A minute at 5 a second would earn 300, but the bucket stops at its burst of 10. The time
    // stays fixed during the loop, so nothing is earned meanwhile and the loop ends at the first
    // refusal.
    while (limits->TakeRequest(a, 5, 10, start + 60 * kSecond).allowed)
        ++allowed;
    QCOMPARE(allowed, 10);
    // Far more clients than the table holds: each new one starts with its burst.
    for (int i = 0; i < 200000; ++i) {
        ip::address_v6::bytes_type bytes{};
        bytes[0] = 0x20;
        bytes[1] = 0x01;
        // The counter goes into bytes 4 to 6, within the first 64 bits, so each turn is a new
        // client: 66051 (0x010203) gives 2001:0:102:300::. In the lower half all turns would share
        // one bucket and the eleventh would be refused.
        bytes[4] = uint8_t(i >> 16);
        bytes[5] = uint8_t(i >> 8);
        bytes[6] = uint8_t(i);
        QVERIFY(limits
                    ->TakeRequest(ClientLimits::KeyOf(ip::address_v6(bytes)), 5, 10,
                                  start + 61 * kSecond)
                    .allowed);
    }
}

void TestClientLimits::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("perClient");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("proxies");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("sendBuffer");
    // A qint64, so that the products below have the type of the budget column; Qt Test insists
    // that each value has exactly its column's type.
    const qint64 mib = 1 << 20;
    QTest::newRow("defaults") << QStringList() << true << 64 << 0 << QStringList() << 64 * mib
                              << 256 * 1024;
    // Covers both spellings, a value as the next argument and one after "=", and an option given
    // twice, whose values are kept in order. The budget is given in MiB and the send buffer in
    // KiB: 64 becomes 65536 bytes.
    QTest::newRow("all set") << QStringList{"--max-connections-per-client",
                                            "0",
                                            "--rate-limit=20",
                                            "--trust-proxy",
                                            "10.0.0.0/8",
                                            "--trust-proxy",
                                            "::1",
                                            "--answer-budget",
                                            "16",
                                            "--send-buffer",
                                            "64"}
                             << true << 0 << 20 << QStringList{"10.0.0.0/8", "::1"} << 16 * mib
                             << 64 * 1024;
    // In the rows that are not usable, the values after false only fill the columns; the test
    // returns before it reads them.
    QTest::newRow("a proxy that is no address")
        << QStringList{"--trust-proxy", "proxy.example"} << false << 0 << 0 << QStringList()
        << qint64(0) << 0;
    QTest::newRow("a negative rate")
        << QStringList{"--rate-limit", "-1"} << false << 0 << 0 << QStringList() << qint64(0) << 0;
    QTest::newRow("no budget") << QStringList{"--answer-budget", "0"} << false << 0 << 0
                               << QStringList() << qint64(0) << 0;
    QTest::newRow("a send buffer too small")
        << QStringList{"--send-buffer", "1"} << false << 0 << 0 << QStringList() << qint64(0) << 0;
}

void TestClientLimits::options() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, usable);
    ServeOptions options;
    QString error;
    QCOMPARE(ParseServeOptions(arguments, &options, &error), usable);
    // The error text is set exactly when parsing fails, so a successful parse must leave it empty.
    QCOMPARE(error.isEmpty(), usable);
    if (!usable) {
        // The message has to name the option at fault, which is the first argument in each of
        // these rows.
        QVERIFY(error.contains(arguments.first()));
        return;
    }
    QTEST(options.maxConnectionsPerClient, "perClient");
    QTEST(options.rateLimit, "rate");
    QTEST(options.trustProxies, "proxies");
    // QTEST compares with the column by type as well as value, hence the cast to qint64.
    QTEST(qint64(options.answerBudgetBytes), "budget");
    QTEST(options.sendBufferBytes, "sendBuffer");
}

// The class is defined in this source file, so the moc output for its Q_OBJECT has to be included
// after it.
QTEST_MAIN(TestClientLimits)
#include "test_client_limits.moc"
