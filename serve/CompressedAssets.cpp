/*
 * Decides from a request's header whether gzip may be sent, reads gzip bytes from the program's Qt
 * resources, and tags a body by its hash. The functions share no state: the caller keeps bytes,
 * tag and gzip flag matched.
 */
#include "serve/CompressedAssets.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

namespace quillfen {

namespace {

// The q-value of one Accept-Encoding item ("gzip;q=0.5"): 1 unless it says otherwise.
double ItemQuality(const QList<QByteArray>& parts) {
    // Item 0 is the coding itself. The first q decides, and one that is not a number counts as 0,
    // a refusal.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed().toLower();
        if (parameter.startsWith("q=")) {
            bool ok = false;
            const double q = parameter.mid(2).toDouble(&ok);
            return ok ? q : 0;
        }
    }
    return 1;
}

} // namespace

bool AcceptsGzip(const QByteArray& acceptEncoding) {
    double named = -1; // gzip's own q-value, when it is named
    double any = -1;   // "*"'s
    for (const QByteArray& item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        if (coding == "gzip" || coding == "x-gzip")
            named = std::max(named, ItemQuality(parts));
        else if (coding == "*")
            any = ItemQuality(parts);
    }
    // "gzip;q=0, *;q=1" leaves named at 0 and any at 1: false, since a named gzip outweighs "*".
    // With neither present both stay -1, also false.
    return named >= 0 ? named > 0 : any > 0;
}

QByteArray CompressedPageFile(const QString& name) {
    QFile file(QStringLiteral(":/web-gz/") + name + QStringLiteral(".gz"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray PageFileETag(const QByteArray& body, bool gzip) {
    const QByteArray hash =
        QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32);
    return '"' + hash + (gzip ? "-gzip" : "") + '"';
}

} // namespace quillfen
