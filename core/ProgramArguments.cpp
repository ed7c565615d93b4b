/*
 * Converts the command line into Qt lists or back into the array getopt expects, and prints text.
 * Both list functions start at index 1, so the program's name is left out; GetoptArguments puts
 * one back in front.
 */
#include "core/ProgramArguments.h"

#include <cstdio>

namespace quillfen {

QStringList ProgramArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QList<QByteArray> ProgramArgumentBytes(int argc, const char* const* argv) {
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

GetoptArguments::GetoptArguments(const char* program, const QStringList& arguments) {
    bytes_.emplace_back(program);
    for (const QString& argument : arguments)
        bytes_.push_back(argument.toLocal8Bit());
    for (QByteArray& bytes : bytes_)
        pointers_.push_back(bytes.data());
    // Count() goes by bytes_ and so leaves this null out: two arguments give a count of 3 and 4
    // pointers.
    pointers_.push_back(nullptr);
}

GetoptArguments::GetoptArguments(const char* program, const QList<QByteArray>& arguments) {
    bytes_.emplace_back(program);
    for (const QByteArray& argument : arguments)
        bytes_.push_back(argument);
    // Every string is in place before its address is taken: the vector no longer moves them.
    for (QByteArray& bytes : bytes_)
        pointers_.push_back(bytes.data());
    pointers_.push_back(nullptr);
}

bool PrintToStandardOutput(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()),
                                     stdout) == static_cast<size_t>(bytes.size());
    // fwrite may only have filled the buffer, so a full disk can first show at the flush. It is
    // called first so that it runs even after a short write.
    return std::fflush(stdout) == 0 && written;
}

} // namespace quillfen
