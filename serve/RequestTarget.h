#pragma once

#include <QByteArray>
#include <QString>

#include "export/PictureFile.h"
#include "strip/EngineTable.h"

namespace quillfen {

// What a request's target asks for, decoded: the HTTP layer hands over the target as it came
// (origin form, "/path?query") and gets back what to answer.
struct RequestTarget {
    enum class Kind {
        Picture,
        Home,
        PageFile,
        TermFit,
        Health,
        Metrics,
        OpenApi,
        NotFound,
        BadRequest
    };
    Kind kind = Kind::NotFound;

    // Picture: the engine row, the format and both texts (empty when the query leaves one out).
    // The engine is null, or the format unknown, for a picture path that names none of them
    // (Kind::NotFound then).
    const EngineProfile* engine = nullptr;
    PictureFormat format = PictureFormat::Png;
    bool formatKnown = false;
    QString term;
    QString words;
    bool termGiven = false;  // the query had a `term`, empty or not
    bool wordsGiven = false; // the query had a `words`
    int scale = 1;           // Picture: `scale`, 1 to 3 (a picture of 659 x 127 times it)

    // Home and TermFit: the `engine` of the query, as typed (a key or a window name). TermFit
    // (GET /term-fit?engine=…&term=…) asks whether the term fits the engine's search box.
    QString engineName;
    bool engineGiven = false;

    // PageFile: the page's own file that the path names ("page.css", "page.js", "favicon.png").
    QString pageFile;

    // Set for Kind::NotFound and Kind::BadRequest: why, for the user to read.
    QString reason;

    // True when the path has the shape of a picture ("/NAME.EXT"), known or not: an error for
    // it is answered as a picture, of `format` when it is known and of DefaultFormat otherwise.
    bool picturePath = false;
};

// Decodes a target. The path and the query are percent-decoded strictly (a '%' without two hex
// digits is a bad request), a '+' in the query is a space as HTML forms send it, and every
// decoded part must be UTF-8 (Kind::BadRequest otherwise). The first `term` and the first `words`
// count, and the first `scale` (1, 2 or 3; anything else is a bad request) and `engine` (on the
// page's path, "/"); other parameters are ignored. The path names an engine by its key or its
// window name, and a format by one of its extensions (any case), as their tables hold them.
RequestTarget DecodeRequestTarget(const QByteArray& target);

// The bytes of `encoded` with every %XX decoded, and '+' as a space when plusIsSpace; false when
// a '%' is not followed by two hex digits.
bool PercentDecode(QByteArrayView encoded, bool plusIsSpace, QByteArray* decoded);

// The UTF-8 bytes as text; false when they are not UTF-8 (a byte-order mark is kept as a
// character, not dropped).
bool DecodeUtf8(const QByteArray& bytes, QString* text);

} // namespace quillfen
