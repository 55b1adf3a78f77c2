#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace zembra {

// zembra's command line, read before anything changes the working directory.
struct ZembraCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The folder arguments, each made absolute against the folder the program started in.
    std::vector<std::string> arguments;
    // --help's text, --version's line, or the one-line error for a wrong command line.
    QString text;
};

// Reads the arguments (the program's name first). Qt's own options (-platform ...) are
// expected to be gone already, as QApplication removes them.
ZembraCommandLine readZembraCommandLine(const QStringList& arguments, const QString& startFolder);

// True when the arguments hold --help, --version or another long option: the answer (help,
// version or a usage error) needs no display, so it comes before the windows' platform.
bool asksForHelpOrVersion(int argc, char** argv);

// The version the commands report.
QString zembraVersionText();

}  // namespace zembra
