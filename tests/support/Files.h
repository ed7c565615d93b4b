#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillfen::testing {

// The whole file, or empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace quillfen::testing
