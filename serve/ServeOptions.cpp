/*
 * Turns the command line of quillfen-serve into a ServeOptions. getopt_long matches each argument
 * against one table and returns a code; the switch sends the value through a range check into its
 * field, and the first bad argument ends the parse with a reason in *error. Help and version are
 * only noted on the way and take effect once the whole line has proved valid. The scan runs on
 * getopt's global variables, so two parses must not overlap. A worker count of 0 stays in the
 * options until WorkerCount turns it into a real number.
 */
#include "serve/ServeOptions.h"

#include <algorithm>
#include <getopt.h>
#include <thread>

#include "core/ProgramArguments.h"
#include "serve/ClientAddress.h"
#include "serve/PublicUrl.h"
#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

// Codes start at 256, above any character, so none can be mistaken for the ':' or '?' that
// getopt_long returns for errors.
enum Option : int {
    OptionListen = 256,
    OptionWorkers,
    OptionHeadTimeout,
    OptionIdleTimeout,
    OptionSendTimeout,
    OptionMaxConnections,
    OptionMaxRequestLine,
    OptionMaxHeaderBytes,
    OptionWorkerTimeout,
    OptionUser,
    OptionMaxConnectionsPerClient,
    OptionRateLimit,
    OptionTrustProxy,
    OptionAnswerBudget,
    OptionSendBuffer,
    OptionPublicUrl,
    OptionHelp,
    OptionVersion,
};

// The all-null last row ends the table for getopt_long; NameOf skips it by its null name.
const option kLongOptions[] = {
    {"listen", required_argument, nullptr, OptionListen},
    {"workers", required_argument, nullptr, OptionWorkers},
    {"head-timeout", required_argument, nullptr, OptionHeadTimeout},
    {"idle-timeout", required_argument, nullptr, OptionIdleTimeout},
    {"send-timeout", required_argument, nullptr, OptionSendTimeout},
    {"max-connections", required_argument, nullptr, OptionMaxConnections},
    {"max-request-line", required_argument, nullptr, OptionMaxRequestLine},
    {"max-header-bytes", required_argument, nullptr, OptionMaxHeaderBytes},
    {"worker-timeout", required_argument, nullptr, OptionWorkerTimeout},
    {"user", required_argument, nullptr, OptionUser},
    {"max-connections-per-client", required_argument, nullptr, OptionMaxConnectionsPerClient},
    {"rate-limit", required_argument, nullptr, OptionRateLimit},
    {"trust-proxy", required_argument, nullptr, OptionTrustProxy},
    {"answer-budget", required_argument, nullptr, OptionAnswerBudget},
    {"send-buffer", required_argument, nullptr, OptionSendBuffer},
    {"public-url", required_argument, nullptr, OptionPublicUrl},
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {nullptr, 0, nullptr, 0},
};

// "--name" of an option's code.
QString NameOf(int code) {
    for (const option& o : kLongOptions)
        if (o.name && o.val == code)
            return QStringLiteral("--") + QLatin1String(o.name);
    return {};
}

// A whole number in [low, high], or false.
bool WholeNumber(const QString& value, int low, int high, int* number) {
    // toInt clears ok for empty text, trailing letters and values that overflow an int; *number is
    // written only on success, so a refused value leaves the default in place.
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *number = n;
    return true;
}

// Seconds (a decimal number, more than 0 and at most a day) as milliseconds, or false.
bool Seconds(const QString& value, int* milliseconds) {
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // Written as !(seconds > 0) so that NaN, which fails every comparison, is refused too. The
    // upper limit keeps the product at 86400000, well inside an int, and the floor of 1 keeps
    // 0.0004 from being cut to 0 ms.
    if (!ok || !(seconds > 0) || seconds > 86400)
        return false;
    *milliseconds = std::max(1, static_cast<int>(seconds * 1000));
    return true;
}

} // namespace

bool ParseServeOptions(const QStringList& arguments, ServeOptions* parsed, QString* error) {
    GetoptArguments getopt("quillfen-serve", arguments);
    char** argv = getopt.Vector();
    const int argc = getopt.Count();

    ServeOptions& options = *parsed;
    // Starts from the defaults, so nothing is left over from an earlier use of the struct. After a
    // failure it holds whatever was read before the bad argument.
    options = ServeOptions();
    bool help = false, version = false;
    // Keeps getopt from printing its own messages to stderr; the reason goes out through *error.
    opterr = 0;
    // 0 rather than 1 makes glibc reset its hidden scan state as well, so the function can be
    // called again with another list.
    optind = 0;
    for (;;) {
        // There are no short options; the leading colon makes a missing value come back as ':'
        // instead of '?'.
        const int c = getopt_long(argc, argv, ":", kLongOptions, nullptr);
        if (c == -1)
            break;
        const QString value = optarg ? QString::fromLocal8Bit(optarg) : QString();
        bool ok = true;
        switch (c) {
        case OptionListen:
            options.listen = value;
            ok = !value.isEmpty();
            break;
        case OptionWorkers:
            ok = WholeNumber(value, 0, 512, &options.workers);
            break;
        case OptionHeadTimeout:
            ok = Seconds(value, &options.headTimeoutMs);
            break;
        case OptionIdleTimeout:
            ok = Seconds(value, &options.idleTimeoutMs);
            break;
        case OptionSendTimeout:
            ok = Seconds(value, &options.sendTimeoutMs);
            break;
        case OptionMaxConnections:
            ok = WholeNumber(value, 1, 1 << 20, &options.maxConnections);
            break;
        case OptionMaxRequestLine:
            ok = WholeNumber(value, 64, 1 << 20, &options.maxRequestLine);
            break;
        case OptionMaxHeaderBytes:
            ok = WholeNumber(value, 64, 1 << 20, &options.maxHeaderBytes);
            break;
        case OptionWorkerTimeout:
            // Several heartbeats long at least, or a worker that is well is killed.
            ok = Seconds(value, &options.workerTimeoutMs) && options.workerTimeoutMs >= 500;
            break;
        case OptionUser:
            options.user = value;
            ok = !value.isEmpty();
            break;
        case OptionMaxConnectionsPerClient:
            ok = WholeNumber(value, 0, 1 << 20, &options.maxConnectionsPerClient);
            break;
        case OptionRateLimit:
            ok = WholeNumber(value, 0, 1 << 20, &options.rateLimit);
            break;
        case OptionTrustProxy:
            // The temporary list only tests the text. Repeating this option adds a peer, whereas
            // for the other options with a value the last one wins.
            ok = TrustedProxies().Add(value);
            if (ok)
                options.trustProxies << value;
            break;
        case OptionAnswerBudget: {
            int mebibytes = 0;
            ok = WholeNumber(value, 1, 1 << 16, &mebibytes);
            // Widened before the shift: the largest value, 65536 MiB, is 2^36 bytes and would
            // overflow an int.
            options.answerBudgetBytes = qint64(mebibytes) << 20;
            break;
        }
        case OptionSendBuffer: {
            int kibibytes = 0;
            ok = WholeNumber(value, 4, 1 << 16, &kibibytes);
            // At most 65536 << 10 = 67108864, which fits an int.
            options.sendBufferBytes = kibibytes << 10;
            break;
        }
        case OptionPublicUrl:
            ok = ParsePublicUrl(value, &options.publicUrl);
            break;
        case OptionHelp:
            help = true;
            break;
        case OptionVersion:
            version = true;
            break;
        // optopt holds the code of the option that lacks its value, and NameOf turns it back into
        // "--name".
        case ':':
            *error = ServeMessages::MissingValue(NameOf(optopt));
            return false;
        default:
            // An unknown or ambiguous option, or a value given to --help or --version.
            *error = ServeMessages::UnknownOption(
                QString::fromLocal8Bit(argv[optind - 1]).section(QLatin1Char('='), 0, 0));
            return false;
        }
        if (!ok) {
            *error = ServeMessages::BadValue(NameOf(c), value);
            return false;
        }
    }
    // getopt_long leaves optind at the first argument that is not an option; only that one is
    // reported.
    if (optind < argc) {
        *error = ServeMessages::UnexpectedArgument(QString::fromLocal8Bit(argv[optind]));
        return false;
    }
    // With both given, help wins.
    if (help)
        options.action = ServeOptions::Action::Help;
    else if (version)
        options.action = ServeOptions::Action::Version;
    return true;
}

int WorkerCount(const ServeOptions& options) {
    if (options.workers > 0)
        return options.workers;
    // hardware_concurrency may return 0 when the count is unknown; one worker is started then.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace quillfen
