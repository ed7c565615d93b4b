/*
 * Finds the client behind a request: the peer, or the last forwarded entry when the peer lies in a
 * listed network. Networks are kept as 16 bytes with a prefix length, and peers are brought to the
 * same form by Unmapped and Bytes, so one bitwise comparison serves IPv4 and IPv6. Text that is no
 * address does not throw: a list entry is left out, and a forwarded one falls back to the peer.
 */
#include "serve/ClientAddress.h"

#include <QByteArray>

namespace quillfen {

namespace {

namespace ip = boost::asio::ip;

std::array<unsigned char, 16> Bytes(const ip::address& address) {
    if (address.is_v4())
        return ip::make_address_v6(ip::v4_mapped, address.to_v4()).to_bytes();
    return address.to_v6().to_bytes();
}

bool Parse(std::string_view text, ip::address* address) {
    boost::system::error_code error;
    *address = ip::make_address(std::string(text), error);
    return !error;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

TrustedProxies::TrustedProxies(const QStringList& entries) {
    for (const QString& entry : entries)
        Add(entry);
}

bool TrustedProxies::Add(const QString& entry) {
    const QByteArray text = entry.trimmed().toLatin1();
    const qsizetype slash = text.indexOf('/');
    ip::address address;
    if (!Parse(std::string_view(text.constData(), size_t(slash < 0 ? text.size() : slash)),
               &address))
        return false;
    // Done before the range check, so an IPv4-mapped entry takes a length of 0 to 32, counted in
    // IPv4 bits.
    address = Unmapped(address);
    const int most = address.is_v4() ? 32 : 128;
    int bits = most;
    if (slash >= 0) {
        bool ok = false;
        bits = text.mid(slash + 1).toInt(&ok);
        // toInt reads "+8" as 8, so the sign is refused by itself.
        if (!ok || bits < 0 || bits > most || text.mid(slash + 1).startsWith('+'))
            return false;
    }
    // The mapped prefix adds 96 bits: an IPv4 /20 is stored as 116. Host bits may stay set, as the
    // comparison masks them.
    networks_.push_back({Bytes(address), address.is_v4() ? bits + 96 : bits});
    return true;
}

bool TrustedProxies::IsTrustedProxy(const ip::address& peer) const {
    const auto bytes = Bytes(Unmapped(peer));
    for (const Network& network : networks_) {
        int bits = network.bits;
        size_t at = 0;
        for (; bits >= 8; bits -= 8, ++at)
            if (bytes[at] != network.bytes[at])
                break;
        // Eight or more bits left mean that a whole byte differed.
        if (bits >= 8)
            continue;
        const auto mask = static_cast<unsigned char>(0xff00 >> bits);
        // For 116 bits, 14 bytes matched and 4 bits remain, so the mask is 0xf0. For 128 bits `at`
        // is 16, past the array, so bits == 0 must be tested first.
        if (bits == 0 || (bytes[at] & mask) == (network.bytes[at] & mask))
            return true;
    }
    return false;
}

ip::address ClientAddress(const ip::address& peer, std::string_view forwardedFor,
                          const TrustedProxies& trusted) {
    if (forwardedFor.empty() || !trusted.IsTrustedProxy(peer))
        return Unmapped(peer);
    const size_t comma = forwardedFor.rfind(',');
    const std::string_view last =
        Trimmed(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    ip::address client;
    if (!Parse(last, &client))
        return Unmapped(peer);
    return Unmapped(client);
}

ip::address Unmapped(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

} // namespace quillfen
