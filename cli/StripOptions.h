#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillfen {

// What the command line of quillfen-strip asks for.
struct StripOptions {
    enum class Action { Draw, Batch, Help, Version };
    Action action = Action::Draw;
    QString engine; // an engine table key, as given
    QString term;
    QString words;
    QString output;    // "-": PNG to standard output
    QString batch;     // "-": standard input
    int jobs = 0;      // 0: one per processor core
    int scale = 1;     // 1 to 3: the picture that many times 659 x 127; a batch line's default
    bool json = false; // a batch prints one JSON object per finished line on standard output
    QString outputDir; // not null: a batch's outputs are confined to this folder
    // The three paths byte for byte as given (the texts above are for messages): a name that is
    // not valid in the platform's encoding still reaches its own file, not another's.
    QByteArray outputPath;
    QByteArray batchPath;
    QByteArray outputDirPath;
};

// Parses the arguments after the program's name, GNU style (getopt_long: --name=value or
// --name value, -o FILE or -oFILE, unambiguous abbreviations, "--" ends the options). An
// abbreviation of both --output and --output-dir is --output, as it was before the second came.
// The options, or false with the one-line reason they cannot be used (a usage error).
bool ParseStripOptions(const QList<QByteArray>& arguments, StripOptions* options, QString* error);
bool ParseStripOptions(const QStringList& arguments, StripOptions* options,
                       QString* error); // each encoded first

} // namespace quillfen
