#pragma once

#include <QString>

namespace quillfen {

// Whether the process runs as root (its effective user), where it must not serve.
bool RunsAsRoot();

// Becomes the named user for good: its group and supplementary groups (initgroups), its uid in
// every slot (real, effective, saved), no capabilities in any set (effective, permitted,
// inheritable, ambient, bounding), and no_new_privs, so that no exec can give any back. Then
// checks that regaining root fails. Call it after binding the port and before forking the
// workers. Also sets HOME, USER and LOGNAME to the user's. False, with the reason, when any
// step fails: the process must then not serve.
bool DropPrivileges(const QString& user, QString* error);

} // namespace quillfen
