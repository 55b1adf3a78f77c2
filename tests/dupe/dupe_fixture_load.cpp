// Loads the tests' data set into the fixture's dupe server through the import tool.
//   dupe_fixture_load IMPORT-TOOL
#include <filesystem>
#include <iostream>

#include "dupe/database_connection.h"
#include "dupe_test_server.h"
#include "platform/process_runner.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

// Writes the known data as files, has the import tool load them over the server's socket, and adds
// by SQL what files cannot express. Returns 0 on success and 1 as soon as a step fails.
int load(const std::string& importTool) {
    const DupeServer server = fixtureServer();
    const std::filesystem::path folder = std::filesystem::path(server.folder) / "fixture-data";
    // Clears what an earlier run left, as an old .nfo file would be imported along with the new
    // ones.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "nfo");

    std::string lines;
    for (const KnownRelease& release : knownReleases()) {
        lines += release.name + ", " + release.date + "\n";
    }
    writeFile(folder / "releases.txt", lines);
    for (const KnownNfo& nfo : knownNfos()) {
        // An entry without a text gets no file, since even an empty file would be a value and not
        // NULL. The loop at the end handles it.
        if (nfo.text) {
            writeFile(folder / "nfo" / (nfo.name + ".nfo"), *nfo.text);
        }
    }

    ScriptedMessages messages;
    ChildProcessRunner runner(messages);
    runner.setLogFolder(folder);
    const ProcessOutcome outcome = runner.run(
        {"\"" + importTool + "\" --socket \"" + server.socket + "\" --releases \"" +
             (folder / "releases.txt").string() + "\" --nfo \"" + (folder / "nfo").string() + "\"",
         folder.string(), "import"});
    // Shows the tool's log before its exit code is looked at, so the reason for a failure is seen.
    std::cout << (outcome.started ? readFile(outcome.logFile) : "the import tool did not start\n");
    if (outcome.exitCode != 0) {
        return 1;
    }

    // A missing NFO value cannot come from a file.
    DatabaseConnection connection;
    if (!connection.open(server.adminOptions("divadevira"))) {
        std::cerr << connection.error() << "\n";
        return 1;
    }
    for (const KnownNfo& nfo : knownNfos()) {
        // The update on a duplicate key lets the loader run again on a server that already has the
        // row.
        if (!nfo.text &&
            !connection.execute("INSERT INTO NFO_DATA VALUES ('" + connection.escape(nfo.name) +
                                "', NULL) ON DUPLICATE KEY UPDATE NFO_DATA_INFO = NULL")) {
            std::cerr << connection.error() << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace
}  // namespace zembra::test

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: dupe_fixture_load IMPORT-TOOL\n";
        return 2;
    }
    return zembra::test::load(argv[1]);
}
