// zembra-dupe: the dupe tab from the command line. Searches the dupe database as the tab does
// (same connection, statements and failure texts) and prints one hit a line, or prints the
// NFO of one release.
//   zembra-dupe [--settings-file FILE] [--max-hits N] MASK...
//   zembra-dupe [--settings-file FILE] --nfo NAME [--raw]
// Exit status: 0 with or without hits, 1 when the request failed or was interrupted (SIGINT,
// SIGTERM: the statement is stopped on the server first), 2 for a wrong command line.
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "dupe/dupe_session.h"
#include "dupe/dupe_settings.h"
#include "interrupt_watch.h"
#include "platform/cp437.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"

namespace {

// Turns the command line into either a mask search or the fetch of one NFO, and refuses option
// mixes that don't fit the chosen mode before it touches the settings store. Both modes take their
// account from that store and pass it to searchDupes or fetchReleaseNfo, whose results carry a
// failure text; a filled one ends the run with status 1. An exception on the way ends it in the
// same manner. Hits and NFO bytes go to standard output and messages to standard error, so the
// output can be piped.
constexpr int kDefaultMaxHits = 20;
// The help text and the error message in main spell this limit out as 9999, so all three have to
// change together.
constexpr int kMostHits = 9999;

int usageError(const std::string& message) {
    return zembra::cli::usageError("zembra-dupe", message);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any other thread: an interrupt stops the server's statement (KILL QUERY, as the
    // dupe tab's Abort does) instead of leaving it to run after the program is gone.
    zembra::StatementCanceller canceller;
    zembra::InterruptWatch interrupts([&canceller] { canceller.cancel(); });
    auto interrupted = [&] {
        std::cerr << "zembra-dupe: interrupted\n";
        return 1;
    };
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zembra-dupe");

    CLI::App cli(
        "Checks release names against the dupe database, as Zembra's dupe tab does: prints "
        "the releases whose names contain every blank-separated part of MASK, one a line, "
        "date then name, newest first. The server and account are the settings dupeServer, "
        "dupeUser and dupePassword (see zembra-registry).\n"
        "Exit status: 0 with or without hits, 1 when the search failed or was interrupted "
        "(Ctrl-C, SIGTERM: the search is stopped on the server too), 2 for a wrong command "
        "line.");
    zembra::cli::configure(cli, "zembra-dupe");
    int maxHits = kDefaultMaxHits;
    std::optional<std::string> nfoName;
    bool raw = false;
    std::string settingsFile = zembra::RegistryStore::defaultPath();
    std::vector<std::string> words;
    CLI::Option* maxHitsOption =
        cli.add_option("--max-hits", maxHits, "list at most N hits (1 to 9999, default 20)")
            ->option_text("N")
            ->check(CLI::Range(1, kMostHits));
    cli.add_option("--nfo", nfoName, "print the stored NFO of the release NAME")
        ->option_text("NAME");
    cli.add_flag("--raw", raw,
                 "with --nfo: the NFO's bytes as stored, not converted from CP437 to UTF-8 "
                 "(without it, control characters print as the CP437 symbols the window "
                 "draws; TAB and line ends stay)");
    cli.add_option("--settings-file", settingsFile,
                   std::string("read the settings from this store (default: ") +
                       zembra::RegistryStore::kDefaultPathDescription + ")")
        ->option_text("FILE");
    cli.add_option("MASK", words, "the search mask; several words are joined by blanks");
    if (std::optional<int> status = zembra::cli::parse(cli, argc, argv)) {
        return *status;
    }
    const bool nfo = nfoName.has_value();
    if (nfo && !words.empty()) {
        return usageError("--nfo takes no search mask");
    }
    if (nfo && maxHitsOption->count() > 0) {
        return usageError("--max-hits is for searches, not --nfo");
    }
    if (!nfo && raw) {
        return usageError("--raw goes with --nfo");
    }
    if (!nfo && words.empty()) {
        return usageError("a search mask is missing");
    }
    std::string mask;
    for (const std::string& word : words) {
        mask += (mask.empty() ? "" : " ") + word;
    }

    try {
        zembra::RegistryStore store(settingsFile);
        zembra::TRegStorage settings(store);
        const zembra::DupeAccount account = zembra::dupeAccountFromSettings(settings);
        if (nfo) {
            const zembra::DupeNfoResult result =
                zembra::fetchReleaseNfo(account, *nfoName, &canceller);
            if (interrupts.interrupted()) {
                return interrupted();
            }
            if (!result.failure.empty()) {
                std::cerr << "zembra-dupe: " << result.failure << "\n";
                return 1;
            }
            if (!result.found || result.text.empty()) {
                std::cerr << "zembra-dupe: NFO not available.\n";
                return 1;
            }
            const std::string text = raw ? result.text : zembra::cp437ToTerminalUtf8(result.text);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const zembra::DupeSearchResult result =
            zembra::searchDupes(account, mask, maxHits, &canceller);
        if (interrupts.interrupted()) {
            return interrupted();
        }
        if (!result.failure.empty()) {
            std::cerr << "zembra-dupe: " << result.failure << "\n";
            return 1;
        }
        for (const zembra::DupeHit& hit : result.hits) {
            // An undated release keeps the names in one column.
            // Names come from the database: no control character reaches the terminal.
            std::cout << (hit.date.empty() ? std::string(10, ' ') : hit.date) << "  "
                      << zembra::terminalSafeUtf8(hit.name) << "\n";
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "zembra-dupe: " << error.what() << "\n";
        return 1;
    }
}
