/*
 * Supplies the dupe tests with servers to talk to and with the data they expect to find there. A
 * running server is known by the files in its folder: serverIn turns them into a DupeServer, for
 * the fixture's shared server as for a PrivateDupeServer, which starts, fills and stops its own.
 * The tables of releases and NFOs are built on first use and stay the same afterwards. Loopback
 * sockets play the servers that refuse or never answer, and waitUntil keeps the event loop turning
 * while a worker runs.
 */
#include "dupe_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "support/test_support.h"

namespace zembra::test {

namespace {

// Splits each line at its first '=', so "A=b=c" gives A the value "b=c". Lines without '=' are
// skipped, a repeated key keeps its last value, and nothing is trimmed or unquoted.
std::map<std::string, std::string> readEnvironmentFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("no dupe server: " + path + " is missing");
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

std::string twoDigits(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// The name with a zero byte needs its explicit length of 13; built from the bare literal it would
// end after "Zero". Tests compare the number of rows on the server with the size of this list.
std::vector<KnownRelease> makeReleases() {
    // clang-format off
    std::vector<KnownRelease> releases = {
        // blank-separated patterns
        {"Foo.Bar-GRP", "1999-05-01"},
        {"Only.Foo-GRP", "1999-05-02"},
        {"Only.Bar-GRP", "1999-05-03"},
        {"Bar.Before.Foo-GRP", "1999-05-04"},
        {"FOOLISH.BARGAIN-GRP", "1999-05-05"},
        // characters with a meaning in a statement, each with a look-alike
        {"It's.Quoted-GRP", "1997-01-01"},
        {"Say.\"Hello\"-GRP", "1997-01-02"},
        {"Back\\Slash-GRP", "1997-01-03"},
        {"BackSlash-GRP", "1997-01-04"},
        {"100%.Pure-GRP", "1997-01-05"},
        {"100x.Pure-GRP", "1997-01-06"},
        {"Under_Score-GRP", "1997-01-07"},
        {"UnderXScore-GRP", "1997-01-08"},
        {std::string("Zero\0Byte-GRP", 13), "1997-01-09"},
        {"Zero.Byte-GRP", "1997-01-10"},
        {"Ärger.Im.Büro-GRP", "1997-01-11"},
        {"Arger.Im.Buro-GRP", "1997-01-12"},
        {"日本語.Release-GRP", "1997-01-13"},
        {"Undated.Release-GRP", ""},
        // NFO requests
        {"Nfo.Present-GRP", "1996-06-01"},
        {"Nfo.Empty-GRP", "1996-06-02"},
        {"Nfo.Null-GRP", "1996-06-03"},
        {"Nfo.Missing-GRP", "1996-06-04"},
    };
    // clang-format on
    for (int number = 1; number <= 35; ++number) {
        // Integer division pairs the numbers: 1 and 2 get day 28, 3 and 4 day 27, and 35 alone
        // gets day 11.
        releases.push_back({orderCheckName(number), "2001-03-" + twoDigits(28 - (number - 1) / 2)});
    }
    // Later than all other dates here, so a search that matches every name meets these 25 first.
    for (int number = 1; number <= 25; ++number) {
        releases.push_back({newestName(number), "2025-01-" + twoDigits(number)});
    }
    return releases;
}

}  // namespace

std::string DupeServer::address() const {
    return "127.0.0.1:" + std::to_string(port);
}

ConnectionOptions DupeServer::adminOptions(const std::string& database) const {
    ConnectionOptions options;
    options.socket = socket;
    options.database = database;
    options.multiStatements = true;
    return options;
}

// The files must already be there. A missing key makes at() throw, and a PORT that does not start
// with a number makes stoul throw.
DupeServer serverIn(const std::string& folder) {
    DupeServer server;
    server.folder = folder;
    std::map<std::string, std::string> values = readEnvironmentFile(server.folder + "/server.env");
    server.port = static_cast<unsigned>(std::stoul(values.at("PORT")));
    server.socket = values.at("SOCKET");
    std::ifstream passwordFile(server.folder + "/zembra.password");
    std::getline(passwordFile, server.password);
    return server;
}

DupeServer fixtureServer() {
    return serverIn(ZEMBRA_DUPE_SERVER_DIR);
}

// The script's exit status decides whether the files in the db folder are read at all. The names
// go in over the administrator's socket, all with one date, so dates cannot tell them apart.
PrivateDupeServer::PrivateDupeServer(const std::vector<std::string>& releaseNames,
                                     bool searchIndexEngine) {
    // mkdtemp writes the chosen name over the X's, hence a writable array.
    char folder[] = "/tmp/zembra-dupe-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error("cannot make a folder for a dupe server");
    }
    folder_ = folder;
    const CommandResult start =
        runCommand(std::string("'") + ZEMBRA_DUPE_SCRIPT + "' start --fresh " +
                   (searchIndexEngine ? "" : "--no-search-index ") + folder_ + "/db");
    if (start.status != 0) {
        throw std::runtime_error("the dupe server did not start: " + start.output);
    }
    server_ = serverIn(folder_ + "/db");
    const std::map<std::string, std::string> env =
        readEnvironmentFile(server_.folder + "/server.env");
    pid_ = std::stoi(env.at("PID"));
    DatabaseConnection admin;
    if (!admin.open(server_.adminOptions("divadevira"))) {
        throw std::runtime_error(admin.error());
    }
    for (const std::string& name : releaseNames) {
        if (!admin.execute("INSERT INTO DUPES VALUES ('" + admin.escape(name) +
                           "', '1999-01-01')")) {
            throw std::runtime_error(admin.error());
        }
    }
}

// A test may have left the server stopped by SIGSTOP, and a stopped process does not handle a
// termination signal until it is continued; for a running one SIGCONT changes nothing.
PrivateDupeServer::~PrivateDupeServer() {
    ::kill(pid_, SIGCONT);
    // The script has to finish before the folder goes, because the server lives in it.
    runCommand(std::string("'") + ZEMBRA_DUPE_SCRIPT + "' stop --discard " + folder_ + "/db");
    std::filesystem::remove_all(folder_);
}

// The zeroed address asks for port 0, which lets the kernel choose one; getsockname then tells
// which it was.
std::string closedServerAddress() {
    // A port the kernel just handed out and that nobody listens on once it is closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(probe);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Listens but does not accept: the kernel completes a client's connection, and the client then
// waits for a greeting that does not come.
SilentServer::SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    ::close(socket_);
}

// A listening socket becomes readable once a connection is pending. It stays in the queue, so a
// second call returns true at once; a timeout or an error of poll gives false.
bool SilentServer::waitForConnection() const {
    pollfd pending{socket_, POLLIN, 0};
    return ::poll(&pending, 1, 60'000) == 1;
}

void waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not deliver deferred deletions when called like this, so without this
        // line an object released by deleteLater would stay alive and a wait for its end would run
        // out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_TRUE(done()) << "the dupe request did not end";
}

const std::vector<KnownRelease>& knownReleases() {
    static const std::vector<KnownRelease> releases = makeReleases();
    return releases;
}

// Nfo.Present-GRP must stay first, since a test takes it by index. Nfo.Missing-GRP is left out on
// purpose: it is the release without an NFO.
const std::vector<KnownNfo>& knownNfos() {
    static const std::vector<KnownNfo> nfos = {
        {"Nfo.Present-GRP",
         "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA Nfo.Present-GRP "
         "\xBA\r\n\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n"},
        {"Nfo.Empty-GRP", ""},
        {"Nfo.Null-GRP", std::nullopt},
        {"It's.Quoted-GRP", "quoted\n"},
        // Control bytes that would set a terminal's title and ring its bell.
        {"Nfo.Controls-GRP", "title\x1B]0;owned\x07\r\nbell\x07\ttab\r\n"},
    };
    return nfos;
}

// The padding makes the order by name equal the order by number: "02" sorts before "10", where "2"
// would not.
std::string orderCheckName(int number) {
    return "Order.Check." + twoDigits(number) + "-GRP";
}

std::string newestName(int number) {
    return "Newest." + twoDigits(number) + "-GRP";
}

}  // namespace zembra::test
