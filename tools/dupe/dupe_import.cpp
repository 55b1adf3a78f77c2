// zembra-dupe-import: loads known releases and their NFO files into a dupe database (the
// import itself: dupe/dupe_import.h).
//
//   zembra-dupe-import [--socket PATH | --host HOST [--port N]] [--user NAME]
//                      [--password-file FILE] [--database NAME]
//                      [--strict] [--releases FILE]... [--nfo FILE-OR-FOLDER]...
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "dupe/database_connection.h"
#include "dupe/dupe_import.h"
#include "dupe/dupe_query.h"
#include "dupe/release_lines.h"
#include "platform/text_case.h"

namespace {

using zembra::ConnectionOptions;
using zembra::ImportError;

// Throws when the file cannot be opened or is empty, while a file that starts with a blank line
// gives an empty password. std::getline drops just the newline, so other trailing characters, such
// as a space, stay part of the password.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw ImportError(path.string() + ": cannot read a password from it");
    }
    return line;
}

int run(int argc, char* argv[]) {
    ConnectionOptions options;
    // The default has to be in place before --database is bound to the same field: the option
    // overwrites it, and the closing message prints whichever name was used.
    options.database = zembra::kDupeDatabase;
    std::vector<std::string> releaseFiles;
    std::vector<std::string> nfoPaths;
    bool strict = false;
    std::string passwordFile;
    // Kept as text so that parsePort judges it after parsing and a bad value is reported with the
    // text as it was typed.
    std::string port;

    CLI::App app(
        "Loads release names with their dates and NFO files into a dupe database. "
        "Importing again replaces what it names; bad input is reported with file and "
        "line, and nothing is loaded. Progress goes to the standard error, on a terminal "
        "as one line that is rewritten.",
        "zembra-dupe-import");
    zembra::cli::configure(app, "zembra-dupe-import");
    app.add_option("--socket", options.socket, "the server's socket (the administrator's)");
    app.add_option("--host", options.host, "the server's host");
    app.add_option("--port", port, "the server's TCP port");
    app.add_option("--user", options.user, "the account");
    app.add_option("--password-file", passwordFile, "a file whose first line is the password");
    app.add_option("--database", options.database, "the database (default divadevira)");
    app.add_flag("--strict", strict,
                 "refuse names that the database's collation makes equal to another");
    // Without allow_extra_args(false) a vector option would go on taking the words after its first
    // value; this way each --releases takes one file and is repeated for more.
    app.add_option("--releases", releaseFiles, "a file of 'name, YYYY-MM-DD' lines")
        ->allow_extra_args(false);
    app.add_option("--nfo", nfoPaths, "an NFO file, or a folder of them, named after its release")
        ->allow_extra_args(false);
    if (std::optional<int> status = zembra::cli::parse(app, argc, argv)) {
        return *status;
    }
    // These two rules are checked after the parse, and throwing CLI11's own error type lets one
    // catch end both as a wrong command line.
    try {
        if (releaseFiles.empty() && nfoPaths.empty()) {
            throw CLI::ValidationError("nothing to import: give --releases or --nfo");
        }
        if (!port.empty()) {
            const std::optional<unsigned> number = zembra::parsePort(port);
            if (!number) {
                throw CLI::ValidationError("--port: not a port number: " + port);
            }
            options.port = *number;
        }
    } catch (const CLI::Error& error) {
        return zembra::cli::usageError("zembra-dupe-import", error.what());
    }
    // Read only once the command line is accepted, and outside the try above, so an unreadable
    // file is not answered as a usage error.
    if (!passwordFile.empty()) {
        options.password = firstLine(passwordFile);
    }

    // The terminal test asks about standard error because the progress is written there;
    // redirecting standard output therefore changes nothing about how progress looks.
    const zembra::DupeImportCounts imported = zembra::importDupes(
        options, releaseFiles, nfoPaths, strict, std::cerr, ::isatty(STDERR_FILENO) == 1);
    std::cout << "zembra-dupe-import: " << zembra::counted(imported.releases, "release") << " and "
              << zembra::counted(imported.nfoFiles, "NFO file") << " imported into "
              << options.database << "\n";
    return 0;
}

}  // namespace

// Whatever run throws ends here as one message and status 1.
int main(int argc, char* argv[]) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zembra-dupe-import: " << error.what() << "\n";
        return 1;
    }
}
