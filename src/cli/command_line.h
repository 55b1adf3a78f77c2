#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace zembra::cli {

// The one convention of Zembra's command-line tools, as GNU tools have it:
//   -h, --help   the usage on standard output, exit status 0
//   --version    "PROGRAM VERSION", the copyright and the licence lines, exit status 0
//   a wrong command line: "PROGRAM: what is wrong, naming the option" and
//                         "Try 'PROGRAM --help' for more information." on standard error,
//                         exit status 2
// -v is no tool's version: zembra-zip's -v is verbose, as in Info-ZIP zip.

inline constexpr int kUsageStatus = 2;

// "PROGRAM 1.0.0" and the copyright, licence and warranty lines.
std::string versionText(std::string_view program);

// The two lines of a usage error, ending in a line break.
std::string usageErrorText(std::string_view program, std::string_view message);

// Prints usageErrorText to standard error; returns kUsageStatus.
int usageError(std::string_view program, std::string_view message);

// The message for an option the tool does not know: "unrecognized option '--bogus'".
std::string unknownOptionMessage(std::string_view option);

// Sets up app for program: its name (in the usage line), -h/--help, --version, the help
// layout, and errors worded by parse().
void configure(CLI::App& app, std::string_view program);

// What parse() prints, for a program that shows it itself: the status to end with and the
// text for standard output (help, version) or standard error (a usage error).
struct Answer {
    int status = 0;
    std::string output;
    std::string error;
};

// Parses the command line as parse() does, printing nothing. nullopt: go on. "--help=x",
// "--version=x" and a value given to a flag set with disable_flag_override() are usage errors.
std::optional<Answer> parseToAnswer(CLI::App& app, int argc, const char* const* argv);

// Parses the command line. Help and version are printed (standard output) and nullopt is not
// returned for them: the status to end with is. A wrong command line is reported as
// usageError does. nullopt: go on.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv);

// Adds an option that is another spelling of `option`, kept for old scripts and not shown in
// the help.
template <typename T>
CLI::Option* addHiddenAlias(CLI::App& app, const std::string& name, T& variable) {
    return app.add_option(name, variable)->group("");
}

}  // namespace zembra::cli
