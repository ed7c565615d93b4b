#pragma once

#include <QJsonParseError>
#include <QString>

namespace quillfen::StripMessages {

// Every text quillfen-strip writes for a person: Chinese, like the window's. Option names,
// engine keys and field names stay as they are typed.

// Input repeated in a message, shown so that it cannot pass for something else: control
// characters as C writes them (\n, \r, \t, \x1b, ...), the characters that turn a line's
// direction as \u{202e} and the like, a backslash as \\, and past 200 characters cut with "…".
// A newline in an engine name cannot start a forged line, nor an escape code reach a terminal.
QString Echo(const QString& text);
// The characters that Echo and the --json strings show escaped: C0 and C1 controls, DEL, the
// marks that turn or isolate a line's direction, the invisible spaces and joiners (U+200B,
// U+2060 to U+2064, U+FEFF), the tag characters (U+E0000 to U+E007F) and lone halves of pairs.
bool IsShownEscaped(char32_t c);

QString UnknownOption(const QString& option);
QString MissingValue(const QString& option);
QString ValueNotAllowed(const QString& option);
QString UnexpectedArgument(const QString& argument);
QString BadJobs(const QString& value);
QString BatchWithDrawOptions();
QString OptionNeedsBatch(const QString& option);
QString JobsCapped(int asked, int cap);
QString CannotOpenOutputDir(const QString& folder, const QString& reason);
QString MissingOption(const QString& option);
QString OutputIsTerminal(); // "-o -" while standard output is a terminal

QString UnknownEngine(const QString& engine);
QString NotJson(QJsonParseError::ParseError error, int offset);
QString NotAnObject();
QString MissingField(const QString& field);
QString FieldNotText(const QString& field);
QString WorkerEnded();
QString WorkerStalled(int seconds);
QString NoMemory();
QString NotFlushedInTime(); // a reason: the file is whole, its flush did not end before a stop
QString CannotWrite(const QString& path, const QString& reason);
QString CannotWriteOutput(const QString& reason);
QString CannotReadBatch(const QString& path, const QString& reason);
QString ReadFailed(const QString& path, const QString& reason);
QString StandardInputClosed();
QString LineTooLong(qint64 bytes);
QString SameOutputAs(qint64 line);
QString Stopped(int signal);
// The reason for a failed read (an errno value), a sentence of its own.
QString ReadFailureReason(int error);

// The end of a batch: how many pictures were made, how many lines failed, the seconds taken, and
// how many of those lines' JSON reports could not be written (a reader that went away, or one that
// did not read before a stop signal's deadline).
QString Summary(qint64 made, qint64 failed, qint64 lost, double seconds);

QString HelpText();
QString VersionText();

} // namespace quillfen::StripMessages
