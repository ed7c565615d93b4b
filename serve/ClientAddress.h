#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <string_view>
#include <vector>

namespace quillfen {

// The proxies in front of the service (--trust-proxy): addresses, or networks written
// ADDR/BITS. Only a request that comes from one of them may say, in X-Forwarded-For, whom it
// is for; anyone else could name any address and so escape its limits. An IPv4 address and its
// IPv4-mapped IPv6 form are the same address.
class TrustedProxies {
public:
    TrustedProxies() = default;
    explicit TrustedProxies(const QStringList& entries); // entries that cannot be read are left out

    // Adds "ADDR" or "ADDR/BITS"; false when it is neither.
    bool Add(const QString& entry);
    bool IsTrustedProxy(const boost::asio::ip::address& peer) const;
    bool Empty() const { return networks_.empty(); }

private:
    struct Network {
        std::array<unsigned char, 16> bytes; // IPv4 as IPv4-mapped IPv6
        int bits;
    };
    std::vector<Network> networks_;
};

// The client a request is for: the peer itself, unless the peer is a trusted proxy and the
// request has X-Forwarded-For; then the field's last address, the one the proxy saw connect
// (the earlier ones are what the client claimed). `forwardedFor` is the last such field as
// sent; when its last entry is not an address, the client is the peer.
boost::asio::ip::address ClientAddress(const boost::asio::ip::address& peer,
                                       std::string_view forwardedFor,
                                       const TrustedProxies& trusted);

// An address as IPv4 when it is IPv4-mapped, so that one client has one spelling in the log
// and in the limits.
boost::asio::ip::address Unmapped(const boost::asio::ip::address& address);

} // namespace quillfen
