#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace quillfen {

// The arguments after the program's name, decoded as the platform's encoding gives them.
QStringList ProgramArguments(int argc, const char* const* argv);

// The same, byte for byte as the system gave them: what names a file must reach that file, even
// where its bytes are no text in the platform's encoding.
QList<QByteArray> ProgramArgumentBytes(int argc, const char* const* argv);

// Arguments as getopt_long takes them: a program name first, then mutable C strings (getopt may
// reorder them), ended by a null pointer and kept alive as long as this object.
class GetoptArguments {
public:
    GetoptArguments(const char* program, const QStringList& arguments);
    GetoptArguments(const char* program, const QList<QByteArray>& arguments);
    GetoptArguments(const GetoptArguments&) = delete;
    GetoptArguments& operator=(const GetoptArguments&) = delete;

    int Count() const { return static_cast<int>(bytes_.size()); }
    char** Vector() { return pointers_.data(); }

private:
    std::vector<QByteArray> bytes_;
    std::vector<char*> pointers_;
};

// Writes the text, as UTF-8, to standard output and flushes it; false when it could not be
// written whole (a closed or full output).
bool PrintToStandardOutput(const QString& text);

} // namespace quillfen
