#pragma once

#include <QString>
#include <QStringList>

namespace quillfen {

// Everything quillfen-serve says to a person, in Chinese: the reasons of its error answers, its
// log lines and its help. What a script parses (statuses, JSON fields, option names) is not here.
namespace ServeMessages {

// Reasons of error answers.
QString NotOriginForm();
QString BadPercentEncoding();
QString NotUtf8();
QString UnknownPath(const QStringList& paths); // the paths there are
QString UnknownEngine(const QString& engine);
QString UnknownFormat(const QString& extension);
QString MethodNotAllowed(const QStringList& methods); // the methods allowed there
QString BodyNotAccepted();
QString RequestLineTooLong(int limit);
QString HeadersTooLarge(int limit);
QString MalformedRequest();
QString Busy();
QString TransferEncodingRefused();
QString BadHost();
QString TooManyConnections(int limit);
QString TooManyRequests(int rate);

// The short title of a status, drawn above the reason in an error picture.
QString StatusTitle(int status);

// Log lines.
QString Listening(const QString& address, int workers);
QString CannotListen(const QString& address, const QString& why);
QString WorkerEnded(long pid, const QString& how);
QString WorkerFailed(const QString& why);
QString Stopping();
QString Stopped();
QString ExitStatus(int status);
QString KilledBySignal(int signal);
QString LogLinesDropped(unsigned long long count);
QString WorkerHung(long pid, int seconds);
QString RestartDelayed(int slot, int seconds);

// Privilege.
QString RefusesRoot();
QString UnknownUser(const QString& name);
QString UserIsRoot(const QString& name);
QString CannotSwitchUser(const QString& name, const QString& why);

// Usage errors and the --help and --version texts.
QString UnknownOption(const QString& option);
QString MissingValue(const QString& option);
QString BadValue(const QString& option, const QString& value);
QString UnexpectedArgument(const QString& argument);
QString HelpText();
QString VersionText();

} // namespace ServeMessages

} // namespace quillfen
