/*
 * Turns an address text into a listening TCP socket: it splits host from port, resolves the host,
 * and tries the resolved addresses in order until one can be bound and listened on. The address
 * handed back is read from the socket itself, not copied from the input. *error is written on
 * failure only, *fd and *bound on success only.
 */
#include "serve/ListenSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen {

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The brackets keep the colons of an IPv6 host apart from the one before the port, so [::1]:8080
// splits correctly again at its last colon.
QString Describe(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &six.sin6_addr, host, sizeof host);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(ntohs(six.sin6_port));
    }
    const auto& four = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &four.sin_addr, host, sizeof host);
    return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(ntohs(four.sin_port));
}

} // namespace

bool OpenListeningSocket(const QString& address, int* fd, QString* bound, QString* error) {
    // The last colon is the separator, since an IPv6 host has colons of its own. With no colon, or
    // one at the very start as in ":8080", host stays empty and the check below refuses the
    // address.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? address.left(colon) : QString();
    const QString port = colon > 0 ? address.mid(colon + 1) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portOk = false;
    const int portNumber = port.toInt(&portOk);
    if (host.isEmpty() || !portOk || portNumber < 0 || portNumber > 65535) {
        *error = QStringLiteral("地址须写作 主机:端口");
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int looked =
        ::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found);
    if (looked != 0) {
        *error = QString::fromLocal8Bit(::gai_strerror(looked));
        return false;
    }
    // Each failed candidate overwrites this, so the caller is told why the last one failed, not
    // the first.
    int lastError = EADDRNOTAVAIL;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int s = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, 0);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        // Has to be set before bind: it lets a restarted service take its port again while old
        // connections are still in TIME_WAIT.
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Dual stack, whatever the system's default: [::]:PORT takes IPv4 clients too, as
        // 0.0.0.0:PORT would (and ::ffff:a.b.c.d names an IPv4 address).
        const int off = 0;
        if (candidate->ai_family == AF_INET6)
            ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(s, candidate->ai_addr, candidate->ai_addrlen) != 0 ||
            ::listen(s, SOMAXCONN) != 0) {
            // Saved before close, which may change errno.
            lastError = errno;
            ::close(s);
            continue;
        }
        // For port 0 the kernel chooses the port during the steps above, so only the socket can
        // tell its number.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
        *bound = Describe(local);
        *fd = s;
        ::freeaddrinfo(found);
        return true;
    }
    ::freeaddrinfo(found);
    *error = SystemError(lastError);
    return false;
}

} // namespace quillfen
