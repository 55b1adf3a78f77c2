/*
 * Turns the arguments into one result: run with a list of folders, show the help, show the
 * version, or report an error. asksForHelpOrVersion only scans the raw arguments and needs no Qt
 * object, while readZembraCommandLine does the full parsing. Neither prints or exits; the answer
 * goes back to the caller.
 */
#include "app/command_line.h"

#include <cstring>

#include <QCommandLineParser>
#include <QDir>

namespace zembra {

namespace {

constexpr const char* kDescription =
    "Zembra turns a folder of files into a ready-to-distribute release: numbered archive\n"
    "volumes (ARJ, RAR or ACE), each wrapped in a ZIP with the release's NFO and file_id.diz.\n"
    "Started with one FOLDER, Zembra opens with it as the source folder; with none or more\n"
    "than one, the last source folder comes back.";

}  // namespace

QString zembraVersionText() {
    return QStringLiteral(ZEMBRA_VERSION_TEXT);
}

bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            // What follows a bare "--" is a folder name, so "zembra -- --help" asks for no help.
            return false;
        }
        // Qt's own options have one dash; a long option is ours, or a wrong one.
        if (std::strncmp(argument, "--", 2) == 0 || std::strcmp(argument, "-h") == 0 ||
            std::strcmp(argument, "-v") == 0) {
            return true;
        }
    }
    return false;
}

ZembraCommandLine readZembraCommandLine(const QStringList& arguments, const QString& startFolder) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("FOLDER", "The source folder of the release.", "[FOLDER]");

    ZembraCommandLine result;
    // parse reports a wrong option by returning false, where process would print the message and
    // end the program itself.
    if (!parser.parse(arguments)) {
        result.action = ZembraCommandLine::Action::Error;
        result.text = "zembra: " + parser.errorText() + " (see zembra --help)";
        return result;
    }
    // addHelpOption also registers --help-all, which is asked for by name as it has no option
    // object of its own. Help wins when the version is asked for too.
    if (parser.isSet(help) || parser.isSet("help-all")) {
        result.action = ZembraCommandLine::Action::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = ZembraCommandLine::Action::Version;
        result.text = "zembra " + zembraVersionText() + "\n";
        return result;
    }
    // A relative folder means the folder the user started from; the program later moves to
    // its own folder.
    const QDir start(startFolder);
    for (const QString& argument : parser.positionalArguments()) {
        // An empty argument stays empty, as absoluteFilePath would make it the start folder. From
        // /work/b, "../a" becomes /work/a.
        const QString folder =
            argument.isEmpty() ? argument : QDir::cleanPath(start.absoluteFilePath(argument));
        result.arguments.push_back(folder.toStdString());
    }
    return result;
}

}  // namespace zembra
