/*
 * Turns a process started as root into one that runs as an ordinary user, and reports failure when
 * its checks find root or a capability still within reach. The order matters: bounding set,
 * groups, uid, then the other capability sets and no_new_privs, because each step needs rights
 * that a later one removes. The result is then read back from the kernel instead of being inferred
 * from return codes. A failure part way undoes nothing, so the process may be left half switched.
 */
#include "serve/Privilege.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/securebits.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

QString SystemError(const char* step) {
    return QStringLiteral("%1：%2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Every set of this process's capabilities is empty.
bool NoCapabilities() {
    // A failed allocation leaves a null here and counts as "not empty", so the check fails closed.
    cap_t now = cap_get_proc();
    cap_t none = cap_init();
    const bool empty = now && none && cap_compare(now, none) == 0;
    cap_free(now);
    cap_free(none);
    if (!empty)
        return false;
    // cap_get_proc does not cover the bounding and ambient sets, so they are asked one capability
    // at a time. A negative answer, for a capability the kernel does not know, counts as not held.
    for (cap_value_t cap = 0; cap <= cap_max_bits() - 1; ++cap)
        if (cap_get_bound(cap) > 0 || cap_get_ambient(cap) > 0)
            return false;
    return true;
}

} // namespace

bool RunsAsRoot() {
    return ::geteuid() == 0;
}

bool DropPrivileges(const QString& user, QString* error) {
    const auto fail = [&](const QString& why) {
        *error = ServeMessages::CannotSwitchUser(user, why);
        return false;
    };
    const QByteArray name = user.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no fixed limit. The strings in `entry` point into this
    // buffer, which must outlive their use.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    errno = 0;
    // getpwnam_r returns 0 with a null `found` when there is no such user, so both have to be
    // tested.
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found) {
        *error = ServeMessages::UnknownUser(user);
        return false;
    }
    if (found->pw_uid == 0) {
        *error = ServeMessages::UserIsRoot(user);
        return false;
    }
    const uid_t uid = found->pw_uid;
    const gid_t gid = found->pw_gid;
    const QByteArray home = found->pw_dir ? QByteArray(found->pw_dir) : QByteArray("/");

    if (::geteuid() != 0) {
        // Not root: nothing to switch, only the same user will do.
        if (::geteuid() != uid)
            return fail(QStringLiteral("须以 root 身份启动才能切换用户"));
    } else {
        // While root: the bounding set can only be emptied with CAP_SETPCAP.
        for (cap_value_t cap = 0; cap <= cap_max_bits() - 1; ++cap)
            if (cap_get_bound(cap) > 0 && cap_drop_bound(cap) != 0)
                return fail(SystemError("cap_drop_bound"));
        // Groups come before the uid: once setresuid has given up root, the process may no longer
        // change them.
        if (::initgroups(name.constData(), gid) != 0)
            return fail(SystemError("initgroups"));
        if (::setresgid(gid, gid, gid) != 0)
            return fail(SystemError("setresgid"));
        // No "keep capabilities" across the change of uid.
        if (::prctl(PR_SET_SECUREBITS, 0, 0, 0, 0) != 0 && errno != EPERM)
            return fail(SystemError("PR_SET_SECUREBITS"));
        if (::setresuid(uid, uid, uid) != 0)
            return fail(SystemError("setresuid"));
    }
    // The change of uid cleared the effective and permitted sets; the inheritable and ambient
    // ones are cleared here.
    cap_t none = cap_init();
    const bool cleared = none && cap_set_proc(none) == 0;
    cap_free(none);
    if (!cleared)
        return fail(SystemError("cap_set_proc"));
    if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0)
        return fail(SystemError("cap_reset_ambient"));
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail(SystemError("PR_SET_NO_NEW_PRIVS"));

    // Trust nothing: root must be out of reach, and every set empty.
    uid_t r = 0, e = 0, s = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    if (::getresuid(&r, &e, &s) != 0 || r != uid || e != uid || s != uid ||
        ::getresgid(&rg, &eg, &sg) != 0 || rg != gid || eg != gid || sg != gid)
        return fail(QStringLiteral("切换后的用户或组不对"));
    // These calls are meant to fail. A user whose primary group is 0 is refused here too, since
    // setgid(0) succeeds for it.
    if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0)
        return fail(QStringLiteral("切换后仍能回到 root"));
    if (!NoCapabilities())
        return fail(QStringLiteral("切换后仍留有特权"));

    ::setenv("HOME", home.constData(), 1);
    ::setenv("USER", name.constData(), 1);
    ::setenv("LOGNAME", name.constData(), 1);
    return true;
}

} // namespace quillfen
