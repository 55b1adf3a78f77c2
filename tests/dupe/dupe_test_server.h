#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dupe/database_connection.h"

namespace zembra::test {

// The dupe server that the test run's fixture started with the kit's script, and the data
// set the fixture loaded into it.

struct DupeServer {
    std::string folder;    // the script's folder of the server
    unsigned port = 0;     // TCP on 127.0.0.1
    std::string socket;    // the administrator's way in
    std::string password;  // of the account zembra

    // "127.0.0.1:port", as the dupeServer setting names it.
    std::string address() const;
    // Options of an administrator connection through the socket.
    ConnectionOptions adminOptions(const std::string& database = "") const;
};

// Reads what the script wrote into its folder (built into the tests).
DupeServer fixtureServer();

// A dupe server of one test's own, started with the kit's script in a folder that is removed
// again, for tests that stop, pause or kill it. It holds the given releases (no NFOs).
class PrivateDupeServer {
  public:
    // Without searchIndexEngine the server runs without the search index's engine (Mroonga),
    // as a plain MariaDB.
    explicit PrivateDupeServer(const std::vector<std::string>& releaseNames,
                               bool searchIndexEngine = true);
    ~PrivateDupeServer();  // stops the server, whatever state it is in
    PrivateDupeServer(const PrivateDupeServer&) = delete;
    PrivateDupeServer& operator=(const PrivateDupeServer&) = delete;

    const DupeServer& server() const { return server_; }
    int pid() const { return pid_; }

  private:
    std::string folder_;
    DupeServer server_;
    int pid_ = 0;
};

// "127.0.0.1:port" of a port on which nothing listens.
std::string closedServerAddress();

// Accepts connections (the kernel does, into its queue) but never says a word.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits until a connection is in its queue; false when none came within a minute.
    bool waitForConnection() const;

  private:
    int socket_ = -1;
    unsigned port_ = 0;
};

// Runs the event loop (and deferred deletions) until done() holds. A worker that never ends
// fails the test instead of hanging it.
void waitUntil(const std::function<bool()>& done);

// The data set. Dates are YYYY-MM-DD, empty for none.
struct KnownRelease {
    std::string name;
    std::string date;
};
const std::vector<KnownRelease>& knownReleases();

// NFO texts by release name; none is stored as a missing value (NULL).
struct KnownNfo {
    std::string name;
    std::optional<std::string> text;
};
const std::vector<KnownNfo>& knownNfos();

// The 35 releases that contain "Order.Check", their dates falling as their numbers rise,
// two releases a date.
std::string orderCheckName(int number);

// The 25 newest releases, "Newest.01-GRP" (the oldest of them) to "Newest.25-GRP".
std::string newestName(int number);

}  // namespace zembra::test
