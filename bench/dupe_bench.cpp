// A dupe search on a database of 1,000,000 releases: the dupe tab's worker with a hit limit of
// 9999 (every hit handed over to the tab's list on the user-interface thread) against the
// mariadb command-line client running the same statement. Starts a server of its own with
// the kit's script and fills it through the import tool. Prints
//   import1000000 s=<x>
//   search9999 ours_s=<x> client_s=<y> ratio=<x/y>
//   search9999_median ours_s=<x> client_s=<y> ratio=<x/y>
// and then the import of 2,000,000 releases (see runImport2m) and the lines of 20,000,000
// releases (see runScale).
// the first from the fastest of 15 single searches on each side, the second from the median;
// the two sides take turns, one search each.
// Each search runs on a new worker thread, which the system may place on any processor;
// how far that is from the user-interface thread's makes a hand-over cost from a fraction
// of a microsecond to over one, so single searches vary by a third on a virtual machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"
#include "dupe/dupe_session.h"
#include "dupe/dupe_tab.h"
#include "dupe/search_index.h"
#include "platform/messages.h"
#include "platform/qt/label_status_line.h"
#include "platform/qt/status_text.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"

namespace {

constexpr int kReleases = 1'000'000;
constexpr int kMaxHits = 9999;
constexpr const char* kMask = "foo";

// A path as one word of a shell command line.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

void runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A dupe server of the bench's own, in a fresh folder, stopped and removed at the end.
class BenchServer {
  public:
    BenchServer() {
        std::string pattern = "/tmp/zembra-dupe-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder under /tmp");
        }
        folder_ = pattern;
        runShell(shellWord(ZEMBRA_DUPE_SCRIPT) + " start " + shellWord(serverFolder()) +
                 " >/dev/null");
        const std::string env = readAll(serverFolder() + "/server.env");
        port = static_cast<unsigned>(std::stoul(env.substr(env.find("PORT=") + 5)));
        password = firstLine(serverFolder() + "/zembra.password");
    }
    ~BenchServer() {
        if (std::system(
                (shellWord(ZEMBRA_DUPE_SCRIPT) + " stop --discard " + shellWord(serverFolder()))
                    .c_str()) != 0) {
            std::cerr << "could not stop the bench server in " << serverFolder() << "\n";
        }
        std::filesystem::remove_all(folder_);
    }

    std::string serverFolder() const { return (folder_ / "server").string(); }
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    unsigned port = 0;
    std::string password;

  private:
    static std::string readAll(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
};

// Releases with names of the usual shape; about one in three contains the mask.
void writeReleases(const std::filesystem::path& path) {
    const char* words[] = {"Foo", "Bar", "Baz", "Qux", "Quux", "Foobar", "Corge", "Grault", "Fool"};
    const char* groups[] = {"VLT", "TPC", "RZR", "DEV", "FLT"};
    std::mt19937 random(1998);
    std::ofstream out(path);
    char line[128];
    for (int i = 0; i < kReleases; ++i) {
        std::snprintf(line, sizeof line, "Release.%07d.%s.v%d.%d-%s, %04d-%02d-%02d\n", i,
                      words[random() % 9], static_cast<int>(random() % 9),
                      static_cast<int>(random() % 10), groups[random() % 5],
                      static_cast<int>(1990 + random() % 35), static_cast<int>(1 + random() % 12),
                      static_cast<int>(1 + random() % 28));
        out << line;
    }
}

class NoMessages : public zembra::MessageService {
  public:
    void showMessage(const std::string& text) override {
        throw std::runtime_error("unexpected message: " + text);
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

BenchServer* server = nullptr;
std::string clientOptionsFile;
std::string statementFile;

std::vector<double> oursRuns;
std::vector<double> clientRuns;

using zembra::bench::secondsSince;

// Each iteration runs one search of ours, then the client's, so that both meet the machine
// in the same state: its load drifts over a run, and timing all of one side first would let
// the drift decide the ratio.
void searchBothWays(benchmark::State& state) {
    zembra::RegistryStore store(server->file("registry.sqlite").string());
    zembra::Registry(store).openKey(zembra::kSettingsKey, true);
    zembra::TRegStorage settings(store);
    settings.writeString("dupeServer", "127.0.0.1:" + std::to_string(server->port));
    settings.writeString("dupePassword", server->password);
    // The tab in a window with the main window's status line.
    QMainWindow window;
    window.resize(676, 490);
    auto* statusText = new zembra::StatusText("Ready...");
    window.statusBar()->addWidget(statusText, 1);
    zembra::LabelStatusLine statusLine(*statusText);
    NoMessages messages;
    auto* tab =
        new zembra::DupeTab(settings, messages, statusLine, [](const std::vector<std::string>&) {});
    window.setCentralWidget(tab);
    tab->maxHitsUpDown()->setValue(kMaxHits);
    tab->dupeEdit()->setText(kMask);
    window.show();
    const std::string clientCommand = "mariadb --defaults-file=" + shellWord(clientOptionsFile) +
                                      " --batch divadevira < " + shellWord(statementFile) +
                                      " > /dev/null";
    for (auto _ : state) {
        const auto oursStart = std::chrono::steady_clock::now();
        tab->dupeButtonClick();
        while (tab->pendingRequests() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        oursRuns.push_back(secondsSince(oursStart));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (tab->dupeListView()->topLevelItemCount() != kMaxHits) {
            state.SkipWithError("the search did not list 9999 hits");
            return;
        }
        const auto clientStart = std::chrono::steady_clock::now();
        runShell(clientCommand);
        clientRuns.push_back(secondsSince(clientStart));
        state.SetIterationTime(oursRuns.back());
    }
    state.counters["client_ms"] = 1000 * zembra::bench::median(clientRuns);
}

// The search at the size of a public release database: 20,000,000 generated releases in a
// kit server of the bench's own, built once and kept in ZEMBRA_DUPE_BENCH_20M_DIR (default: a
// folder of the build tree) with the time its build took. Each mask is searched by the dupe
// worker's session (index or scan, as it picks) and by the mariadb client with the plain
// statement; the rows must agree. Prints, from the fastest of five searches each (fifteen for
// the quick kinds; the two sides taking turns), and the ratio of the medians,
//   import20m import_s=<x>
//   scale20m_<kind> ours_s=<x> scan_s=<y> ratio=<x/y> way=<how ours ran> median_ratio=<r>
// for the kinds nohit, rare, common and pair (two words, each common).
constexpr uint64_t kScaleReleases = 20'000'000;
constexpr int kScaleMaxHits = 20;  // the dupe tab's default
// Enough to hold the table and its indexes, so that both sides search from memory.
constexpr const char* kScaleBufferPool = "4G";

const char* const kScaleWords[] = {
    "Adobe",      "Photo",     "Studio",     "Office",     "Power",   "Media",     "Player",
    "Audio",      "Video",     "Converter",  "Ultimate",   "Deluxe",  "Suite",     "Manager",
    "Pro",        "Tools",     "Design",     "Render",     "Image",   "Editor",    "Music",
    "Maker",      "Sound",     "Forge",      "Web",        "Site",    "Builder",   "Disk",
    "Backup",     "Clone",     "Partition",  "Magic",      "System",  "Mechanic",  "Registry",
    "Cleaner",    "Antivirus", "Internet",   "Security",   "Total",   "Commander", "File",
    "Zip",        "Archive",   "Extract",    "Burn",       "Copy",    "Movie",     "Ripper",
    "Flash",      "Game",      "Space",      "Star",       "Dark",    "Night",     "Shadow",
    "Dragon",     "Legend",    "Quest",      "Empire",     "World",   "War",       "Racing",
    "Speed",      "Street",    "Soccer",     "Football",   "Tennis",  "Golf",      "Hockey",
    "Chess",      "Puzzle",    "Card",       "Casino",     "Poker",   "Mahjong",   "Tycoon",
    "City",       "Farm",      "Zoo",        "Train",      "Flight",  "Simulator", "Pilot",
    "Truck",      "Driver",    "Tank",       "Commando",   "Sniper",  "Ghost",     "Hunter",
    "Zombie",     "Alien",     "Invasion",   "Galaxy",     "Planet",  "Ocean",     "Island",
    "Jungle",     "Desert",    "Winter",     "Summer",     "Spring",  "Autumn",    "Storm",
    "Thunder",    "Fire",      "Ice",        "Stone",      "Iron",    "Steel",     "Gold",
    "Silver",     "Crystal",   "Diamond",    "Ruby",       "Emerald", "Blue",      "Red",
    "Green",      "Black",     "White",      "Alpha",      "Beta",    "Gamma",     "Delta",
    "Omega",      "Prime",     "Nova",       "Quantum",    "Fusion",  "Matrix",    "Vector",
    "Pixel",      "Digital",   "Virtual",    "Cyber",      "Robot",   "Mobile",    "Pocket",
    "Server",     "Cloud",     "Data",       "Query",      "Report",  "Account",   "Money",
    "Finance",    "Home",      "Garden",     "Kitchen",    "Recipe",  "Health",    "Fitness",
    "Travel",     "Route",     "Atlas",      "Language",   "School",  "Math",      "Science",
    "Physics",    "History",   "Dictionary", "Translator", "Writer",  "Text",      "Mail",
    "Chat",       "Phone",     "Print",      "Scan",       "Font",    "Icon",      "Screen",
    "Theme",      "Clock",     "Calendar",   "Timer",      "Weather", "Astro",     "Telescope",
    "Album",      "Camera",    "Live",       "Session",    "Concert", "Remix",     "Edition",
    "Collection", "Classic",   "Retro",      "Arcade",     "Gothic",  "Royal",     "Ancient",
    "Modern",     "Future",    "Lost",       "Hidden",     "Secret",  "Eternal",   "Silent",
    "Wild",       "Ärger",     "Café",       "Señor",      "Brücke",  "Zürich",    "Kraków",
    "Mystery",    "Detective", "Crime",      "Agent",      "Mission", "Strike",    "Army",
    "Hero",       "Warrior",   "Knight",     "Wizard",     "Sword",   "Castle",    "Tower",
    "Kingdom",    "Saga",      "Tales",      "Journey",
};
// Words of other scripts, full-width letters and signs that the search index does not shard:
// a name holding one is read outside it. About one name in 45 gets one (2.2 %; a real list
// had 1.7 %).
const char* const kOtherScriptWords[] = {"Программа", "Игра",   "日本語",   "東京",
                                         "Ελλάδα",    "Ștefan", "Ｆｕｌｌ", "Office™"};
constexpr unsigned kOtherScriptOneIn = 45;
const char* const kScaleTags[] = {"",
                                  "",
                                  ".Incl.Keygen",
                                  ".Retail",
                                  ".Multilingual",
                                  ".Portable",
                                  ".x64",
                                  ".Linux",
                                  ".READ.NFO",
                                  ".Proper",
                                  ".DVDRip.XviD",
                                  ".720p.HDTV.x264",
                                  ".1080p.BluRay.x264",
                                  ".PAL.DVDR"};
const char* const kScaleGroups[] = {"VLT",      "TPC",       "RZR",     "DEV",     "FLT",
                                    "CORE",     "TNT",       "RiSE",    "HOODLUM", "SKIDROW",
                                    "RELOADED", "FAiRLiGHT", "ViTALiTY"};

template <size_t n>
const char* pick(const char* const (&list)[n], std::mt19937_64& random) {
    return list[random() % n];
}

// One release a line, "name, date", the names all different (each holds its number), in no
// particular order.
void writeScaleReleases(const std::filesystem::path& path, uint64_t count) {
    std::mt19937_64 random(20);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    char tail[96];
    for (uint64_t i = 0; i < count; ++i) {
        line = random() % kOtherScriptOneIn == 0 ? pick(kOtherScriptWords, random)
                                                 : pick(kScaleWords, random);
        line += '.';
        line += pick(kScaleWords, random);
        if (random() % 3 == 0) {
            line += '.';
            line += pick(kScaleWords, random);
        }
        std::snprintf(tail, sizeof tail, ".v%d.%d.%llu%s-%s, %04d-%02d-%02d\n",
                      static_cast<int>(random() % 12), static_cast<int>(random() % 10),
                      static_cast<unsigned long long>(i), pick(kScaleTags, random),
                      pick(kScaleGroups, random), static_cast<int>(1990 + random() % 36),
                      static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28));
        line += tail;
        out << line;
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string scaleFolder() {
    const char* configured = std::getenv("ZEMBRA_DUPE_BENCH_20M_DIR");
    return configured != nullptr && *configured != '\0' ? configured : ZEMBRA_DUPE_BENCH_20M_DIR;
}

// Names the generator makes: a cache of another kind is built anew.
constexpr const char* kScaleGeneration = "other-scripts-1-in-45";

// Starts the cached 20M server, building it first when there is none; returns the build's
// seconds.
double startScaleServer(const std::string& folder) {
    const std::string server = folder + "/server";
    const std::filesystem::path timeFile = std::filesystem::path(folder) / "import_s";
    const std::filesystem::path generationFile = std::filesystem::path(folder) / "generation";
    if (std::filesystem::exists(timeFile) && std::filesystem::exists(server + "/data") &&
        std::filesystem::exists(generationFile) && firstLine(generationFile) == kScaleGeneration) {
        runShell(shellWord(ZEMBRA_DUPE_SCRIPT) + " start --buffer-pool " + kScaleBufferPool + " " +
                 shellWord(server) + " >/dev/null");
        return std::stod(firstLine(timeFile));
    }
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "dupe_bench: building %llu releases in %s (once)\n",
                 static_cast<unsigned long long>(kScaleReleases), folder.c_str());
    const std::filesystem::path releases = std::filesystem::path(folder) / "releases.txt";
    writeScaleReleases(releases, kScaleReleases);
    std::filesystem::remove(timeFile);
    runShell(shellWord(ZEMBRA_DUPE_SCRIPT) + " start --fresh --buffer-pool " + kScaleBufferPool +
             " " + shellWord(server) + " >/dev/null");
    // The kit's import tool, as a user loads a dump: the rows, their indexes, the search index.
    const auto start = std::chrono::steady_clock::now();
    runShell(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " + shellWord(server + "/mysqld.sock") +
             " --releases " + shellWord(releases.string()) + " >/dev/null");
    const double seconds = secondsSince(start);
    std::filesystem::remove(releases);
    std::ofstream(timeFile) << seconds << "\n";
    std::ofstream(generationFile) << kScaleGeneration << "\n";
    return seconds;
}

using Rows = std::vector<std::string>;

// The first row of a statement run as the administrator of a kit server's folder.
std::vector<std::string> adminRow(const std::string& serverFolder, const std::string& statement) {
    zembra::DatabaseConnection admin;
    zembra::ConnectionOptions options;
    options.socket = serverFolder + "/mysqld.sock";
    options.database = zembra::kDupeDatabase;
    if (!admin.open(options)) {
        throw std::runtime_error(admin.error());
    }
    std::optional<zembra::ResultSet> result = admin.query(statement);
    zembra::ResultSet::Row row;
    if (!result || !result->fetchRow(row)) {
        throw std::runtime_error(statement + ": " + admin.error());
    }
    std::vector<std::string> values;
    for (const std::optional<std::string>& value : row) {
        values.push_back(value.value_or("NULL"));
    }
    return values;
}

// The session's search, as the dupe worker runs it.
Rows oursSearch(unsigned port, const std::string& password, const std::string& mask,
                std::string& way) {
    zembra::DupeSession session({"127.0.0.1:" + std::to_string(port), "zembra", password});
    if (std::optional<std::string> failure = session.open()) {
        throw std::runtime_error(*failure);
    }
    std::optional<zembra::ResultSet> result = session.search(zembra::trimMask(mask), kScaleMaxHits);
    if (!result) {
        throw std::runtime_error(session.failure());
    }
    Rows rows;
    zembra::ResultSet::Row row;
    while (result->fetchRow(row)) {
        rows.push_back(row[0].value_or("NULL") + "\t" + row[1].value_or(""));
    }
    way = session.lastSearchWay();
    return rows;
}

Rows clientSearch(const std::string& optionsFile, const std::string& statementFile) {
    const std::string command = "mariadb --defaults-file=" + shellWord(optionsFile) +
                                " --batch --raw --skip-column-names divadevira < " +
                                shellWord(statementFile);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    Rows rows;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        rows.push_back(line);
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return rows;
}

void runScale() {
    const std::string folder = scaleFolder();
    const double importSeconds = startScaleServer(folder);
    const std::string server = folder + "/server";
    struct Stop {
        std::string server;
        ~Stop() {
            if (std::system(
                    (shellWord(ZEMBRA_DUPE_SCRIPT) + " stop " + shellWord(server)).c_str()) != 0) {
                std::cerr << "could not stop the server in " << server << "\n";
            }
        }
    } stop{server};
    std::printf("import20m import_s=%.1f\n", importSeconds);
    std::fflush(stdout);

    const std::string env = firstLine(server + "/last-port");
    const unsigned port = static_cast<unsigned>(std::stoul(env));
    const std::string password = firstLine(server + "/zembra.password");
    const std::string optionsFile = folder + "/client.cnf";
    {
        std::ofstream options(optionsFile);
        std::filesystem::permissions(
            optionsFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        options << "[client]\nhost=127.0.0.1\nport=" << port
                << "\nuser=zembra\npassword=" << password << "\n";
    }
    zembra::DatabaseConnection connection;
    zembra::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    options.user = "zembra";
    options.password = password;
    if (!connection.open(options)) {
        throw std::runtime_error(connection.error());
    }
    {
        // The share of names outside the sharded index, as the server counts them.
        const std::vector<std::string> counts = adminRow(
            server,
            "SELECT (SELECT COUNT(*) FROM DUPES_SEARCH_OTHER), (SELECT COUNT(*) FROM DUPES)");
        const double other = std::stod(counts.at(0));
        const double all = std::stod(counts.at(1));
        std::printf("scale20m_other names=%.0f of=%.0f share=%.4f\n", other, all, other / all);
        std::fflush(stdout);
    }
    // The quick kinds take more turns: a single search of theirs varies by more than the
    // difference between the two sides, and the turns cost little.
    const struct {
        const char* kind;
        const char* mask;
        int rounds;
    } masks[] = {
        {"nohit", "Zzqx.Nothing", 5},      // a new release: no hit
        {"rare", "Dragon.Quest.v9.9", 5},  // a few dozen hits among 20,000,000
        {"common", "Photo", 15},           // one release in a hundred: the scan stops early
        {"pair", "Photo Studio", 15},      // two words: about a thousand hits
    };
    for (const auto& m : masks) {
        const std::string statementFile = folder + "/search-" + m.kind + ".sql";
        std::ofstream(statementFile) << zembra::searchStatement(m.mask, kScaleMaxHits,
                                                                [&](std::string_view text) {
                                                                    return connection.escape(text);
                                                                })
                                     << ";\n";
        std::vector<double> ours;
        std::vector<double> scan;
        std::string way;
        for (int round = 0; round < m.rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            const Rows oursRows = oursSearch(port, password, m.mask, way);
            ours.push_back(secondsSince(start));
            start = std::chrono::steady_clock::now();
            const Rows scanRows = clientSearch(optionsFile, statementFile);
            scan.push_back(secondsSince(start));
            if (oursRows != scanRows) {
                throw std::runtime_error(std::string("the search for \"") + m.mask +
                                         "\" listed other rows than the plain scan");
            }
        }
        const double oursSeconds = zembra::bench::fastest(ours);
        const double scanSeconds = zembra::bench::fastest(scan);
        std::printf("scale20m_%s ours_s=%.4f scan_s=%.4f ratio=%.4f way=%s median_ratio=%.4f\n",
                    m.kind, oursSeconds, scanSeconds, oursSeconds / scanSeconds, way.c_str(),
                    zembra::bench::median(ours) / zembra::bench::median(scan));
        std::fflush(stdout);
    }
}

// 2,000,000 releases of the 20M kind imported into an empty kit server by the import tool
// (rows, indexes and the search index) against the same rows put into an empty DUPES (its
// own indexes, no search index) by the mariadb client's LOAD DATA LOCAL; the two take turns,
// each on a fresh server, and both tables must hold every row afterwards. Prints
//   import2m ours_s=<x> load_data_s=<y> ratio=<x/y>
constexpr uint64_t kImport2mReleases = 2'000'000;

void runImport2m() {
    std::string pattern = "/tmp/zembra-dupe-import2m-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder under /tmp");
    }
    const std::filesystem::path folder = pattern;
    struct Remove {
        std::filesystem::path folder;
        ~Remove() {
            for (const char* name : {"ours", "peer"}) {
                if (std::filesystem::exists(folder / name) &&
                    std::system((shellWord(ZEMBRA_DUPE_SCRIPT) + " stop --discard " +
                                 shellWord((folder / name).string()) + " >/dev/null")
                                    .c_str()) != 0) {
                    std::cerr << "could not stop the server in " << (folder / name) << "\n";
                }
            }
            std::filesystem::remove_all(folder);
        }
    } remove{folder};
    const std::string releases = (folder / "releases.txt").string();
    writeScaleReleases(releases, kImport2mReleases);
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < 2; ++round) {
        for (const char* side : {"ours", "peer"}) {
            const std::string server = (folder / side).string();
            runShell(shellWord(ZEMBRA_DUPE_SCRIPT) + " start --fresh " + shellWord(server) +
                     " >/dev/null");
            const std::string socket = server + "/mysqld.sock";
            const auto start = std::chrono::steady_clock::now();
            if (std::string(side) == "ours") {
                runShell(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " + shellWord(socket) +
                         " --releases " + shellWord(releases) + " >/dev/null");
                ours.push_back(secondsSince(start));
            } else {
                // The triggers do nothing while the variable is set, as in an import.
                const std::string statement =
                    "SET @zembra_dupes_import = 1; LOAD DATA LOCAL INFILE " + std::string("'") +
                    releases +
                    "' INTO TABLE DUPES CHARACTER SET utf8mb4 FIELDS TERMINATED BY ', ' "
                    "LINES TERMINATED BY '\\n' (DUPES_DIR, DUPES_DATE)";
                runShell("mariadb --no-defaults --local-infile=1 --socket=" + shellWord(socket) +
                         " divadevira -e " + shellWord(statement));
                peer.push_back(secondsSince(start));
            }
            const uint64_t rows = std::stoull(adminRow(server, "SELECT COUNT(*) FROM DUPES").at(0));
            if (rows != kImport2mReleases) {
                throw std::runtime_error(std::string(side) + " left " + std::to_string(rows) +
                                         " of " + std::to_string(kImport2mReleases) + " releases");
            }
            runShell(shellWord(ZEMBRA_DUPE_SCRIPT) + " stop --discard " + shellWord(server) +
                     " >/dev/null");
        }
    }
    const double oursSeconds = zembra::bench::fastest(ours);
    const double peerSeconds = zembra::bench::fastest(peer);
    std::printf("import2m ours_s=%.1f load_data_s=%.1f ratio=%.2f\n", oursSeconds, peerSeconds,
                oursSeconds / peerSeconds);
    std::fflush(stdout);
}

int runBench(int argc, char** argv) {
    // First: --help and a wrong option end the program here, before there is a server that
    // only a destructor would stop.
    benchmark::Initialize(&argc, argv);
    // ZEMBRA_DUPE_BENCH_ONLY=scale20m runs only the 20,000,000 releases' lines.
    const char* only = std::getenv("ZEMBRA_DUPE_BENCH_ONLY");
    if (only != nullptr && std::string(only) == "scale20m") {
        runScale();
        return 0;
    }
    if (only != nullptr && std::string(only) == "import2m") {
        runImport2m();
        return 0;
    }
    BenchServer benchServer;
    server = &benchServer;

    writeReleases(benchServer.file("releases.txt"));
    const auto importStart = std::chrono::steady_clock::now();
    runShell(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " +
             shellWord(benchServer.serverFolder() + "/mysqld.sock") + " --releases " +
             shellWord(benchServer.file("releases.txt").string()) + " >/dev/null");
    const std::chrono::duration<double> importTime = std::chrono::steady_clock::now() - importStart;

    // The client reads its account from a file of its own, not from its command line.
    clientOptionsFile = benchServer.file("client.cnf").string();
    {
        std::ofstream options(clientOptionsFile);
        // Only its owner may read the password.
        std::filesystem::permissions(clientOptionsFile, std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
        options << "[client]\nhost=127.0.0.1\nport=" << benchServer.port
                << "\nuser=zembra\npassword=" << benchServer.password << "\n";
    }
    // The very statement the worker sends.
    zembra::DatabaseConnection connection;
    zembra::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = benchServer.port;
    options.user = "zembra";
    options.password = benchServer.password;
    if (!connection.open(options)) {
        throw std::runtime_error(connection.error());
    }
    statementFile = benchServer.file("search.sql").string();
    std::ofstream(statementFile) << zembra::searchStatement(kMask, kMaxHits,
                                                            [&](std::string_view text) {
                                                                return connection.escape(text);
                                                            })
                                 << ";\n";

    benchmark::RegisterBenchmark("search9999/ours", searchBothWays)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(15);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("import%d s=%.1f\n", kReleases, importTime.count());
    if (!oursRuns.empty() && !clientRuns.empty()) {
        const auto printRatio = [](const char* label, double oursSeconds, double clientSeconds) {
            std::printf("%s ours_s=%.4f client_s=%.4f ratio=%.3f\n", label, oursSeconds,
                        clientSeconds, oursSeconds / clientSeconds);
        };
        printRatio("search9999", zembra::bench::fastest(oursRuns),
                   zembra::bench::fastest(clientRuns));
        printRatio("search9999_median", zembra::bench::median(oursRuns),
                   zembra::bench::median(clientRuns));
    }
    std::fflush(stdout);
    runImport2m();
    runScale();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    try {
        return runBench(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dupe_bench: %s\n", error.what());
        return 1;
    }
}
