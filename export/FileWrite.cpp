#include "export/FileWrite.h"

#include <QCoreApplication>
#include <QSaveFile>

namespace quillfen {

namespace {

bool Fail(QString* reason, const QString& why) {
    if (reason)
        *reason = why;
    return false;
}

} // namespace

bool WriteBytesToFile(const QString& path, const ByteString& bytes, QString* reason) {
    if (path.isEmpty())
        return Fail(reason, QCoreApplication::translate("quillfen", "No file name was given."));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(reason, file.errorString());

    // A short write on a full disk can leave error() clean, and commit() would then put the
    // truncated file in place: keep writing the rest until every byte is out or the system
    // says why it refuses, and abandon the temporary file on any doubt.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    const bool complete = written == bytes.size() && file.flush();
    if (!complete || file.error() != QFileDevice::NoError) {
        QString why = file.errorString();
        if (file.error() == QFileDevice::NoError || why.isEmpty())
            why = QCoreApplication::translate("quillfen", "Only %1 of %2 bytes could be written.")
                      .arg(written)
                      .arg(bytes.size());
        file.cancelWriting();
        (void)file.commit(); // removes the temporary file; the old file stays as it was
        return Fail(reason, why);
    }
    if (!file.commit())
        return Fail(reason, file.errorString());
    return true;
}

} // namespace quillfen
