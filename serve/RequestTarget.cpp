#include "serve/RequestTarget.h"

#include "strip/StripScale.h"

#include <QStringDecoder>

#include "export/PictureFile.h"
#include "serve/RouteTable.h"
#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

RequestTarget Bad(const QString& reason) {
    RequestTarget answer;
    answer.kind = RequestTarget::Kind::BadRequest;
    answer.reason = reason;
    return answer;
}

// The format of a picture path's extension, or false when it names none we make.
bool FormatOfExtension(const QString& extension, PictureFormat* format) {
    const PictureFileType* type = FindFileType(extension);
    if (!type)
        return false;
    *format = type->format;
    return true;
}

// The first `term`, `words` and `engine` of a query, percent-decoded with '+' as a space; false
// (and the target a bad request) when a part is not percent-encoded UTF-8.
bool DecodeQuery(QByteArrayView rawQuery, RequestTarget* answer) {
    bool scaleGiven = false;
    for (QByteArrayView rest = rawQuery; !rest.isEmpty();) {
        const qsizetype amp = rest.indexOf('&');
        const QByteArrayView pair = amp < 0 ? rest : rest.first(amp);
        rest = amp < 0 ? QByteArrayView() : rest.sliced(amp + 1);
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        QByteArray nameBytes;
        QByteArray valueBytes;
        if (!PercentDecode(equals < 0 ? pair : pair.first(equals), true, &nameBytes) ||
            !PercentDecode(equals < 0 ? QByteArrayView() : pair.sliced(equals + 1), true,
                           &valueBytes)) {
            answer->kind = RequestTarget::Kind::BadRequest;
            answer->reason = ServeMessages::BadPercentEncoding();
            return false;
        }
        QString value;
        if (!DecodeUtf8(valueBytes, &value)) {
            answer->kind = RequestTarget::Kind::BadRequest;
            answer->reason = ServeMessages::NotUtf8();
            return false;
        }
        if (nameBytes == "term" && !answer->termGiven) {
            answer->term = value;
            answer->termGiven = true;
        } else if (nameBytes == "words" && !answer->wordsGiven) {
            answer->words = value;
            answer->wordsGiven = true;
        } else if (nameBytes == "scale" && !scaleGiven) {
            scaleGiven = true;
            if (!ParseStripScale(value, &answer->scale)) {
                answer->kind = RequestTarget::Kind::BadRequest;
                answer->reason = UnsupportedScaleReason(value);
                return false;
            }
        } else if (nameBytes == "engine" && !answer->engineGiven) {
            answer->engineName = value;
            answer->engineGiven = true;
        }
    }
    return true;
}

} // namespace

bool PercentDecode(QByteArrayView encoded, bool plusIsSpace, QByteArray* decoded) {
    decoded->clear();
    decoded->reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            if (i + 2 >= encoded.size())
                return false;
            const int high = HexValue(encoded[i + 1]);
            const int low = HexValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return false;
            decoded->append(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            decoded->append(' ');
        } else {
            decoded->append(c);
        }
    }
    return true;
}

bool DecodeUtf8(const QByteArray& bytes, QString* text) {
    // Stateless: a sequence cut at the end is an error, not bytes kept for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

RequestTarget DecodeRequestTarget(const QByteArray& target) {
    if (!target.startsWith('/'))
        return Bad(ServeMessages::NotOriginForm());
    const qsizetype question = target.indexOf('?');
    const QByteArrayView rawPath =
        QByteArrayView(target).first(question < 0 ? target.size() : question);
    const QByteArrayView rawQuery =
        question < 0 ? QByteArrayView() : QByteArrayView(target).sliced(question + 1);

    QByteArray pathBytes;
    QString path;
    if (!PercentDecode(rawPath, false, &pathBytes))
        return Bad(ServeMessages::BadPercentEncoding());
    if (!DecodeUtf8(pathBytes, &path))
        return Bad(ServeMessages::NotUtf8());

    RequestTarget answer;
    if (const Route* route = MatchRoute(path)) {
        // A route that reads its query decodes it whole (the page shows the strip its query
        // names, as the picture's own URL would); the others ignore theirs.
        if (route->query && !DecodeQuery(rawQuery, &answer))
            return answer;
        answer.kind = route->kind;
        if (route->match == Route::Match::PageFile)
            answer.pageFile = path.sliced(1);
        return answer;
    }

    // "/NAME.EXT", with no further slash: a picture path.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= 1 || path.indexOf(QLatin1Char('/'), 1) >= 0) {
        answer.reason = ServeMessages::UnknownPath(DescribedPaths());
        return answer;
    }
    answer.picturePath = true;
    answer.formatKnown = FormatOfExtension(path.sliced(dot + 1), &answer.format);
    const QString engineName = path.sliced(1, dot - 1);

    // The query is decoded whatever the path named: a bad one is a bad request.
    if (!DecodeQuery(rawQuery, &answer))
        return answer;

    answer.engine = FindEngine(engineName);
    if (!answer.engine) {
        answer.reason = ServeMessages::UnknownEngine(engineName);
        return answer;
    }
    if (!answer.formatKnown) {
        answer.reason = ServeMessages::UnknownFormat(path.sliced(dot + 1));
        return answer;
    }
    answer.kind = RequestTarget::Kind::Picture;
    return answer;
}

} // namespace quillfen
