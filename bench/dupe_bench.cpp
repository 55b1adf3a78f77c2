// A dupe search on a database of 1,000,000 releases: the dupe tab's worker with a hit limit of
// 9999 (every hit handed over to the tab's list on the user-interface thread) against the
// mariadb command-line client running the same statement. Starts a server of its own with
// the kit's script and fills it through the import tool. Prints
//   import1000000 s=<x>
//   search9999 ours_s=<x> client_s=<y> ratio=<x/y>
//   search9999_median ours_s=<x> client_s=<y> ratio=<x/y>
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
#include <random>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"
#include "dupe/dupe_tab.h"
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
        std::system((shellWord(ZEMBRA_DUPE_SCRIPT) + " stop --discard " + shellWord(serverFolder()))
                        .c_str());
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

int runBench(int argc, char** argv) {
    // First: --help and a wrong option end the program here, before there is a server that
    // only a destructor would stop.
    benchmark::Initialize(&argc, argv);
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
