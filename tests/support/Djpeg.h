// libjpeg-turbo's own command-line decoder as the reference for what a JPEG file holds.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quillfen::testing {

// The bytes decoded by djpeg, read back from its PPM/PGM output in Format_RGB32; null (with the
// reason in *error) when djpeg reports a fatal error or gives nothing readable. Warnings (a
// premature end) still give the picture.
QImage DecodeWithDjpeg(const QByteArray& jpeg, QString* error);

} // namespace quillfen::testing
