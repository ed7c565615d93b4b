#pragma once

#include <QByteArray>

namespace quillfen {

// Copies onto the new file (the descriptor fd, a file this process made) what guards the file
// named `name` in `folder` beyond its mode: its POSIX access ACL (system.posix_acl_access) and
// its user.* extended attributes, so that a replaced file is no easier to reach than the old one
// (an ACL's mask, a named user's entry); an old file without an ACL leaves none on the new one,
// though the folder's default ACL gave it one. Other attributes stay behind on purpose: a
// capability (security.capability) makes a program of a file, a security label is the system's to
// give, and trusted.* is root's. 0, or the errno of the attribute that could not be read or set; a
// file system without extended attributes has none to copy.
int CopyFileProtection(int folder, const QByteArray& name, int fd);

} // namespace quillfen
