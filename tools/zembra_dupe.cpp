// zembra-dupe: the dupe tab from the command line. Searches the dupe database as the tab does
// (same connection, statements and failure texts) and prints one hit a line, or prints the
// NFO of one release.
//   zembra-dupe [--settings-file FILE] [--max-hits N] MASK...
//   zembra-dupe [--settings-file FILE] --nfo NAME [--raw]
// Exit status: 0 with or without hits, 1 when the request failed or was interrupted (SIGINT,
// SIGTERM: the statement is stopped on the server first), 2 for a wrong command line.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include "dupe/dupe_session.h"
#include "dupe/dupe_settings.h"
#include "interrupt_watch.h"
#include "platform/cp437.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"

namespace {

constexpr int kDefaultMaxHits = 20;
constexpr int kMostHits = 9999;

int usageError(const QString& message) {
    std::cerr << "zembra-dupe: " << message.toStdString()
              << "\nRun 'zembra-dupe --help' for more.\n";
    return 2;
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
    QCoreApplication::setApplicationVersion(ZEMBRA_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Checks release names against the dupe database, as Zembra's dupe tab does: prints "
        "the releases whose names contain every blank-separated part of MASK, one a line, "
        "date then name, newest first. The server and account are the settings dupeServer, "
        "dupeUser and dupePassword (see zembra-registry).\n"
        "Exit status: 0 with or without hits, 1 when the search failed or was interrupted "
        "(Ctrl-C, SIGTERM: the search is stopped on the server too), 2 for a wrong command "
        "line.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption maxHitsOption("max-hits",
                                           "List at most N hits (1 to 9999, default 20).", "N",
                                           QString::number(kDefaultMaxHits));
    const QCommandLineOption nfoOption("nfo", "Print the stored NFO of the release NAME.", "NAME");
    const QCommandLineOption rawOption(
        "raw",
        "With --nfo: the NFO's bytes as stored, not converted from CP437 to UTF-8 (without it, "
        "control characters print as the CP437 symbols the window draws; TAB and line ends "
        "stay).");
    const QCommandLineOption settingsOption(
        "settings-file",
        QString("Read the settings from this store (default: %1).")
            .arg(zembra::RegistryStore::kDefaultPathDescription),
        "FILE");
    parser.addOptions({maxHitsOption, nfoOption, rawOption, settingsOption});
    parser.addPositionalArgument("MASK", "The search mask; several words are joined by blanks.",
                                 "MASK...");
    if (!parser.parse(QCoreApplication::arguments())) {
        return usageError(parser.errorText());
    }
    if (parser.isSet("help")) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (parser.isSet("version")) {
        std::cout << "zembra-dupe " << ZEMBRA_VERSION << "\n";
        return 0;
    }

    const bool nfo = parser.isSet(nfoOption);
    const QStringList words = parser.positionalArguments();
    bool numberOk = false;
    const int maxHits = parser.value(maxHitsOption).toInt(&numberOk);
    if (!numberOk || maxHits < 1 || maxHits > kMostHits) {
        return usageError("--max-hits takes a number from 1 to 9999");
    }
    if (nfo && !words.isEmpty()) {
        return usageError("--nfo takes no search mask");
    }
    if (nfo && parser.isSet(maxHitsOption)) {
        return usageError("--max-hits is for searches, not --nfo");
    }
    if (!nfo && parser.isSet(rawOption)) {
        return usageError("--raw goes with --nfo");
    }
    if (!nfo && words.isEmpty()) {
        return usageError("a search mask is missing");
    }

    try {
        zembra::RegistryStore store(parser.isSet(settingsOption)
                                        ? parser.value(settingsOption).toStdString()
                                        : zembra::RegistryStore::defaultPath());
        zembra::TRegStorage settings(store);
        const zembra::DupeAccount account = zembra::dupeAccountFromSettings(settings);
        if (nfo) {
            const zembra::DupeNfoResult result =
                zembra::fetchReleaseNfo(account, parser.value(nfoOption).toStdString(), &canceller);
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
            const std::string text =
                parser.isSet(rawOption) ? result.text : zembra::cp437ToTerminalUtf8(result.text);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const zembra::DupeSearchResult result =
            zembra::searchDupes(account, words.join(' ').toStdString(), maxHits, &canceller);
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
