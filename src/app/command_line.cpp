#include "app/command_line.h"

#include <cstring>

#include <QCommandLineParser>
#include <QDir>

#include "cli/command_line.h"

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
            return false;
        }
        // Qt's own options have one dash; a long option is ours, or a wrong one.
        if (std::strncmp(argument, "--", 2) == 0 || std::strcmp(argument, "-h") == 0) {
            return true;
        }
    }
    return false;
}

ZembraCommandLine readZembraCommandLine(const QStringList& arguments, const QString& startFolder) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help = parser.addHelpOption();
    // --version only: -v is no tool's version (zembra-zip's -v is verbose, as in Info-ZIP).
    const QCommandLineOption version("version", "Displays version information.");
    parser.addOption(version);
    parser.addPositionalArgument("FOLDER", "The source folder of the release.", "[FOLDER]");

    ZembraCommandLine result;
    if (!parser.parse(arguments)) {
        result.action = ZembraCommandLine::Action::Error;
        const QStringList unknown = parser.unknownOptionNames();
        const std::string message =
            unknown.isEmpty()
                ? parser.errorText().toStdString()
                : cli::unknownOptionMessage((unknown.front().size() == 1 ? "-" : "--") +
                                            unknown.front().toStdString());
        result.text = QString::fromStdString(cli::usageErrorText("zembra", message)).trimmed();
        return result;
    }
    if (parser.isSet(help) || parser.isSet("help-all")) {
        result.action = ZembraCommandLine::Action::Help;
        // The usage line names the program, not the path it was started by.
        result.text = parser.helpText();
        const qsizetype end = result.text.indexOf(' ', 7);
        if (result.text.startsWith("Usage: ") && end > 0) {
            result.text.replace(7, end - 7, "zembra");
        }
        return result;
    }
    if (parser.isSet(version)) {
        result.action = ZembraCommandLine::Action::Version;
        result.text = QString::fromStdString(cli::versionText("zembra"));
        return result;
    }
    // A relative folder means the folder the user started from; the program later moves to
    // its own folder.
    const QDir start(startFolder);
    for (const QString& argument : parser.positionalArguments()) {
        const QString folder =
            argument.isEmpty() ? argument : QDir::cleanPath(start.absoluteFilePath(argument));
        result.arguments.push_back(folder.toStdString());
    }
    return result;
}

}  // namespace zembra
