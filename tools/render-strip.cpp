// Renders one result strip without a window, through the program's own handlers, and saves it
// as a PNG file: for screenshots in docs/ and for looking at a strip without starting the
// program.
//
//   quillfen_render_strip [--engine baidu|google] [--term TEXT] [--words TEXT] OUTPUT.png
//
// The texts default to the edit boxes' initial texts. The strip is drawn on an off-screen
// platform, at 96 dots per inch like a default desktop, with the fonts installed here.

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "core/Text.h"
#include "strip/StripPicture.h"

namespace {

using namespace quillfen;

int Fail(const QString& message) {
    std::fprintf(stderr, "quillfen_render_strip: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Headless unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders a Quillfen result strip to a PNG file."));
    parser.addHelpOption();
    const QCommandLineOption engine(QStringLiteral("engine"), QStringLiteral("baidu or google"),
                                    QStringLiteral("name"), QStringLiteral("baidu"));
    const QCommandLineOption term(QStringLiteral("term"), QStringLiteral("the search term"),
                                  QStringLiteral("text"), QStringLiteral("lorvane"));
    const QCommandLineOption words(QStringLiteral("words"),
                                   QStringLiteral("the suggestion words, split at spaces"),
                                   QStringLiteral("text"), QStringLiteral("Tamsel Ravik"));
    parser.addOptions({engine, term, words});
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("the PNG file"));
    parser.process(app);

    const QStringList outputs = parser.positionalArguments();
    if (outputs.size() != 1)
        return Fail(QStringLiteral("give exactly one output file"));
    const EngineProfile* chosen = FindEngine(parser.value(engine));
    if (!chosen)
        return Fail(QStringLiteral("unknown engine \"%1\"").arg(parser.value(engine)));

    const QImage strip = DrawStripPicture(*chosen, TextFromUnicode(parser.value(term)),
                                          TextFromUnicode(parser.value(words)));
    const bool saved = strip.save(outputs.front(), "PNG");
    if (!saved)
        return Fail(QStringLiteral("cannot write %1").arg(outputs.front()));
    return 0;
}
