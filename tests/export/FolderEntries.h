// Files and folders as the save tests set them up and look at them afterwards.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace quillfen::testing {

// Writes bytes as the whole file; false when that failed.
inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every entry of a folder, hidden and system ones too, so that a temporary file left behind or
// a FIFO shows.
inline QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace quillfen::testing
