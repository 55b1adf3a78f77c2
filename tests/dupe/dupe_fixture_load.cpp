// Loads the tests' data set into the fixture's dupe server through the import tool.
//   dupe_fixture_load IMPORT-TOOL
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "dupe/database_connection.h"
#include "dupe_test_server.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

int load(const std::string& importTool) {
    const DupeServer server = fixtureServer();
    const std::filesystem::path folder = std::filesystem::path(server.folder) / "fixture-data";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "nfo");

    // The import tool refuses names with control characters; such a name of an older
    // database goes in directly, before the import builds the search index.
    DatabaseConnection connection;
    if (!connection.open(server.adminOptions("divadevira"))) {
        std::cerr << connection.error() << "\n";
        return 1;
    }
    std::string lines;
    for (const KnownRelease& release : knownReleases()) {
        const bool control = std::any_of(release.name.begin(), release.name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        });
        if (!control) {
            lines += release.name + ", " + release.date + "\n";
        } else if (!connection.execute(
                       "REPLACE INTO DUPES VALUES ('" + connection.escape(release.name) + "', " +
                       (release.date.empty() ? "NULL" : "'" + release.date + "'") + ")")) {
            std::cerr << connection.error() << "\n";
            return 1;
        }
    }
    writeFile(folder / "releases.txt", lines);
    for (const KnownNfo& nfo : knownNfos()) {
        if (nfo.text) {
            writeFile(folder / "nfo" / (nfo.name + ".nfo"), *nfo.text);
        }
    }

    const CommandResult import = runCommand(
        "\"" + importTool + "\" --socket \"" + server.socket + "\" --releases \"" +
        (folder / "releases.txt").string() + "\" --nfo \"" + (folder / "nfo").string() + "\"");
    std::cout << import.output;
    if (import.status != 0) {
        return 1;
    }

    // A missing NFO value cannot come from a file.
    for (const KnownNfo& nfo : knownNfos()) {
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
