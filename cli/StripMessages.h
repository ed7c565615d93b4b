#pragma once

#include <QJsonParseError>
#include <QString>

namespace quillfen::StripMessages {

// Every text quillfen-strip writes for a person: Chinese, like the window's. Option names,
// engine keys and field names stay as they are typed.

QString UnknownOption(const QString& option);
QString MissingValue(const QString& option);
QString ValueNotAllowed(const QString& option);
QString UnexpectedArgument(const QString& argument);
QString BadJobs(const QString& value);
QString BatchWithDrawOptions();
QString JobsWithoutBatch();
QString MissingOption(const QString& option);

QString UnknownEngine(const QString& engine);
QString NotJson(QJsonParseError::ParseError error, int offset);
QString NotAnObject();
QString MissingField(const QString& field);
QString FieldNotText(const QString& field);
QString WorkerEnded();
QString CannotWrite(const QString& path, const QString& reason);
QString CannotWriteOutput(const QString& reason);
QString CannotReadBatch(const QString& path, const QString& reason);

// The end of a batch: how many pictures were made, how many lines failed, the seconds taken.
QString Summary(qint64 made, qint64 failed, double seconds);

QString HelpText();
QString VersionText();

} // namespace quillfen::StripMessages
