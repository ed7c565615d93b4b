/*
 * Turns the command line into a StripOptions, or into one line saying why it cannot be used. The
 * arguments are first brought to bytes and shortened forms of --output written out; then
 * getopt_long walks them while the loop stores values and notes which kinds of option were seen.
 * Only after the loop are leftover arguments, help, version and the rules between options looked
 * at, in that order, so a bad value is reported even beside --help. getopt_long works on globals,
 * so two calls must not run at the same time.
 */
#include "cli/StripOptions.h"

#include <getopt.h>

#include "cli/StripMessages.h"
#include "core/ProgramArguments.h"
#include "strip/StripScale.h"

namespace quillfen {

namespace {

// Starts above every char value, so a code cannot be mistaken for a short option's letter. The '?'
// case relies on this too: a new long option that takes no value needs its code here, or
// "--name=x" would be reported as unknown.
enum LongOnly : int { OptionHelp = 256, OptionVersion, OptionJson, OptionOutputDir };

// The leading colon makes a missing value come back as ':' rather than '?', which lets the two get
// different messages.
constexpr char kShortOptions[] = ":e:t:w:o:b:j:s:h";
const option kLongOptions[] = {
    {"engine", required_argument, nullptr, 'e'},
    {"term", required_argument, nullptr, 't'},
    {"words", required_argument, nullptr, 'w'},
    {"output", required_argument, nullptr, 'o'},
    {"batch", required_argument, nullptr, 'b'},
    {"jobs", required_argument, nullptr, 'j'},
    {"scale", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {"json", no_argument, nullptr, OptionJson},
    {"output-dir", required_argument, nullptr, OptionOutputDir},
    {nullptr, 0, nullptr, 0},
};

bool Usage(QString* error, const QString& why) {
    *error = why;
    return false;
}

// The option as the user wrote it, for a message: "--engine" (without any "=value") or "-e".
QString Spelled(const char* argument, int shortName) {
    // "--engine=google" gives "--engine". Short options can be run together, so for "-he" without
    // a value the argument itself would mislead and the letter gives "-e".
    const QString given = QString::fromLocal8Bit(argument);
    if (given.startsWith(QLatin1String("--")))
        return given.section(QLatin1Char('='), 0, 0);
    return QStringLiteral("-") + QChar(shortName);
}

// "--out" and the like, written before --output-dir existed, still mean --output.
QByteArray OutputAbbreviation(const QByteArray& argument) {
    // getopt_long would call "--out" ambiguous, as it begins both names. Lengths 3 to 7 cover
    // "--o" to "--outpu": "--" must stay the end mark, and "--output" is already whole.
    // "--out=a.png" becomes "--output=a.png".
    const qsizetype equals = argument.indexOf('=');
    const QByteArray name = equals < 0 ? argument : argument.left(equals);
    if (name.size() > 2 && name.size() < 8 && name.startsWith("--") &&
        QByteArrayLiteral("--output").startsWith(name))
        return QByteArrayLiteral("--output") + argument.mid(name.size());
    return argument;
}

} // namespace

bool ParseStripOptions(const QStringList& arguments, StripOptions* parsed, QString* error) {
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes << argument.toLocal8Bit();
    return ParseStripOptions(bytes, parsed, error);
}

bool ParseStripOptions(const QList<QByteArray>& arguments, StripOptions* parsed, QString* error) {
    // getopt_long keeps its place in globals: optind = 0 makes it start afresh on every call.
    QList<QByteArray> given;
    bool ended = false; // after "--", arguments are not options
    for (const QByteArray& argument : arguments) {
        given << (ended ? argument : OutputAbbreviation(argument));
        ended = ended || argument == "--";
    }
    GetoptArguments getopt("quillfen-strip", given);
    char** argv = getopt.Vector();
    const int argc = getopt.Count();

    StripOptions& options = *parsed;
    // Clears what an earlier call left. After a false return the fields may be partly filled.
    options = StripOptions();
    bool help = false, version = false;
    bool drawOption = false; // --engine, --term, --words or --output was given
    QString batchOnly;       // the first option given that only a batch takes
    // Keeps getopt_long from printing its own messages; the reasons come from StripMessages.
    opterr = 0;
    optind = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        // Null means no value, while an empty value is empty but not null. The isNull checks after
        // the loop depend on this: "--batch=" still counts as given.
        const QString value = optarg ? QString::fromLocal8Bit(optarg) : QString();
        switch (c) {
        case 'e':
            options.engine = value, drawOption = true;
            break;
        case 't':
            options.term = value, drawOption = true;
            break;
        case 'w':
            options.words = value, drawOption = true;
            break;
        case 'o':
            options.output = value, options.outputPath = optarg, drawOption = true;
            break;
        case 'b':
            options.batch = value, options.batchPath = optarg;
            break;
        case 'j': {
            bool ok = false;
            options.jobs = value.toInt(&ok);
            // Zero is refused because jobs == 0 already stands for the default.
            if (!ok || options.jobs < 1)
                return Usage(error, StripMessages::BadJobs(value));
            if (batchOnly.isNull())
                batchOnly = QStringLiteral("--jobs");
            break;
        }
        case 's':
            // Sets neither drawOption nor batchOnly, since a single picture and a batch both take
            // a scale.
            if (!ParseStripScale(value, &options.scale))
                return Usage(error, UnsupportedScaleReason(StripMessages::Echo(value)));
            break;
        case OptionJson:
            options.json = true;
            if (batchOnly.isNull())
                batchOnly = QStringLiteral("--json");
            break;
        case OptionOutputDir:
            options.outputDir = value, options.outputDirPath = optarg;
            if (batchOnly.isNull())
                batchOnly = QStringLiteral("--output-dir");
            break;
        case 'h':
        case OptionHelp:
            help = true;
            break;
        case OptionVersion:
            version = true;
            break;
        case ':':
            return Usage(error, StripMessages::MissingValue(Spelled(argv[optind - 1], optopt)));
        default: // '?'
            // A value given to a long option that takes none: getopt names that option by its
            // code. An unknown short option: by its letter. An unknown or ambiguous long one:
            // by nothing, and it is the argument just passed.
            if (optopt >= OptionHelp)
                return Usage(error, StripMessages::ValueNotAllowed(Spelled(argv[optind - 1], 0)));
            return Usage(error,
                         StripMessages::UnknownOption(optopt ? QStringLiteral("-") + QChar(optopt)
                                                             : Spelled(argv[optind - 1], 0)));
        }
    }
    // By default getopt_long moves arguments that are not options behind the others, so the first
    // of them stands at optind.
    if (optind < argc)
        return Usage(error,
                     StripMessages::UnexpectedArgument(QString::fromLocal8Bit(argv[optind])));

    // Comes before the rules below, so --help works without --engine and -o.
    if (help) {
        options.action = StripOptions::Action::Help;
        return true;
    }
    if (version) {
        options.action = StripOptions::Action::Version;
        return true;
    }
    if (!options.batch.isNull()) {
        if (drawOption)
            return Usage(error, StripMessages::BatchWithDrawOptions());
        options.action = StripOptions::Action::Batch;
        return true;
    }
    // Checked before the required options, so "--json" alone is told it needs --batch, not that
    // --engine is missing.
    if (!batchOnly.isNull())
        return Usage(error, StripMessages::OptionNeedsBatch(batchOnly));
    if (options.engine.isNull())
        return Usage(error, StripMessages::MissingOption(QStringLiteral("--engine")));
    if (options.output.isNull())
        return Usage(error, StripMessages::MissingOption(QStringLiteral("-o")));
    options.action = StripOptions::Action::Draw;
    return true;
}

} // namespace quillfen
