#pragma once

#include <QString>
#include <optional>

namespace quillfen {

// What quillfen answers on its command line without a window, decided before Qt starts, so that
// it works without a display: -h or --help and --version print their text to standard output and
// the status is 0 (1 when the text could not be written). Nothing when neither is given: the window
// opens. Every other argument is ignored; where both are given, the first one counts.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv);

QString HelpText();
QString VersionText();

} // namespace quillfen
