#pragma once

#include <QImage>
#include <QString>

namespace quillfen {

// The picture a chat client gets instead of a strip when a picture request fails: the strip's
// size, the status and its title, and the reason, in Chinese. A client that asked for a picture
// always has something to show.
QImage DrawErrorPicture(int status, const QString& reason);

} // namespace quillfen
