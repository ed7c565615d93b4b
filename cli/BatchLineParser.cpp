/*
 * Turns one JSON line into a StripJob or into a reason why it cannot be one. The checks go from
 * the outside in: JSON syntax, an object, the four required texts, the engine, the output and the
 * scale. The first that fails ends the parse through Fail, so a line with several faults reports
 * just one.
 */
#include "cli/BatchLineParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

#include "cli/StripMessages.h"
#include "core/RoutineError.h"
#include "strip/StripScale.h"

namespace quillfen {

namespace {

// A JSON value as the line wrote it: 2.5, "2", true.
QString JsonText(const QJsonValue& value) {
    // A value is printed inside an array, whose brackets are then cut off: [2.5] has 5 bytes, and
    // the 3 from index 1 are 2.5.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

bool Fail(QString* reason, const QString& why) {
    *reason = why;
    return false;
}

} // namespace

bool ParseBatchLine(const QByteArray& bytes, int64_t line, StripJob* job, QString* reason,
                    int defaultScale) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Fail(reason, StripMessages::NotJson(error.error, error.offset));
    if (!document.isObject())
        return Fail(reason, StripMessages::NotAnObject());
    const QJsonObject object = document.object();

    QString texts[4];
    const QString fields[4] = {QStringLiteral("engine"), QStringLiteral("term"),
                               QStringLiteral("words"), QStringLiteral("output")};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = object.value(fields[i]);
        if (value.isUndefined())
            return Fail(reason, StripMessages::MissingField(fields[i]));
        if (!value.isString())
            return Fail(reason, StripMessages::FieldNotText(fields[i]));
        texts[i] = value.toString();
    }
    const EngineProfile* engine = FindEngine(texts[0]);
    if (!engine)
        return Fail(reason, StripMessages::UnknownEngine(texts[0]));
    // Term and words may be empty here; an empty output is reported as if its field were missing.
    if (texts[3].isEmpty())
        return Fail(reason, StripMessages::MissingField(fields[3]));
    int scale = defaultScale;
    const QJsonValue scaleValue = object.value(QStringLiteral("scale"));
    if (!scaleValue.isUndefined()) {
        // A whole number of JSON, as a bot writes it: 2, not "2" or 2.5. Tested in range before
        // it is cast: a double past int has no int.
        const double number = scaleValue.toDouble(-1);
        if (!scaleValue.isDouble() || !(number >= kSmallestStripScale) ||
            !(number <= kLargestStripScale) || number != std::floor(number))
            return Fail(reason, UnsupportedScaleReason(StripMessages::Echo(JsonText(scaleValue))));
        scale = static_cast<int>(number);
    }

    // The new job is built whole before it is assigned, so a RoutineError from either text leaves
    // *job as it was.
    try {
        *job = {line,  engine, TextFromUnicode(texts[1]), TextFromUnicode(texts[2]), texts[3],
                scale, {}};
    } catch (const RoutineError& error) {
        return Fail(reason, error.Message());
    }
    return true;
}

bool IsBlankLine(const QByteArray& bytes) {
    return bytes.trimmed().isEmpty();
}

} // namespace quillfen
