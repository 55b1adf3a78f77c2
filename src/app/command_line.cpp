/*
 * Turns the program's start arguments into an action and a list of absolute source folders. A
 * quick scan of the raw arguments tells whether the answer is text alone, such as help; the full
 * reading then sets up a CLI11 parser and sorts its answer into help, version or error. Without
 * such an answer the action stays Run and the folders are resolved against the start folder.
 */
#include "app/command_line.h"

#include <cstring>
#include <optional>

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
        // Tested before the prefix check, because "--" itself begins with two dashes; what follows
        // it is a folder, so "-- --help" asks for no help.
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
    CLI::App app;
    cli::configure(app, "zembra");
    // After the usage line, which comes first as in the program's earlier help.
    app.footer(kDescription);
    std::vector<std::string> folders;
    app.add_option("FOLDER", folders, "the source folder of the release");

    std::vector<std::string> words;
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    // The pointers are taken only once words is complete, since a growing vector may move its
    // strings; words must also outlive the parse.
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    ZembraCommandLine result;
    if (const std::optional<cli::Answer> answer =
            cli::parseToAnswer(app, static_cast<int>(argv.size()), argv.data())) {
        if (answer->status != 0) {
            result.action = ZembraCommandLine::Action::Error;
            result.text = QString::fromStdString(answer->error).trimmed();
        } else {
            result.action = answer->output == cli::versionText("zembra")
                                ? ZembraCommandLine::Action::Version
                                : ZembraCommandLine::Action::Help;
            result.text = QString::fromStdString(answer->output);
        }
        return result;
    }
    // A relative folder means the folder the user started from; the program later moves to
    // its own folder.
    const QDir start(startFolder);
    for (const std::string& word : folders) {
        const QString argument = QString::fromStdString(word);
        // "../rel" given in "/home/u/work" becomes "/home/u/rel"; an empty argument stays empty
        // instead of turning into the start folder.
        const QString folder =
            argument.isEmpty() ? argument : QDir::cleanPath(start.absoluteFilePath(argument));
        result.arguments.push_back(folder.toStdString());
    }
    return result;
}

}  // namespace zembra
