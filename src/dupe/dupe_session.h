#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"

namespace zembra {

// The connection and statements of one dupe request, shared by the dupe tab's worker and the
// command-line tools, so that both connect, search and report failures alike.

// Where and as whom a request connects: the settings dupeServer, dupeUser, dupePassword.
struct DupeAccount {
    // "host", "host:port", "[IPv6]:port", or several of them separated by commas, tried in
    // order until one takes the connection.
    std::string server;
    std::string user;
    std::string password;
    unsigned connectTimeoutSeconds = 10;
    unsigned readTimeoutSeconds = 30;
};

// The options of the account's first server, or of the one given.
ConnectionOptions connectionOptions(const DupeAccount& account);
ConnectionOptions connectionOptions(const DupeAccount& account, std::string_view server);

// One known release as a search lists it.
struct DupeHit {
    std::string date;  // YYYY-MM-DD, empty for none
    std::string name;
};

// Stops a statement running on a connection, from any thread: KILL QUERY sent on a second
// connection, so that the server stops working on it, not only the client waiting for it.
// A connection still being made is given up.
class StatementCanceller {
  public:
    StatementCanceller();
    ~StatementCanceller();  // waits for a kill under way
    StatementCanceller(const StatementCanceller&) = delete;
    StatementCanceller& operator=(const StatementCanceller&) = delete;

    // A statement of the connection with this id starts; false when cancel() came first, and
    // the statement is not to be sent at all.
    bool starting(const ConnectionOptions& options, unsigned long connectionId);
    // The statement has ended.
    void ended();
    // Kills the running statement, or keeps the next one from starting.
    void cancel();
    bool cancelled() const;
    // Readable once cancel() has been called, for a connect to watch.
    int cancelDescriptor() const { return cancelEvent_; }

  private:
    int cancelEvent_ = -1;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool running_ = false;
    ConnectionOptions options_;
    unsigned long connectionId_ = 0;
    std::thread killer_;
};

// A connection to the dupe database. Every failure gives the text the user sees, with the
// client library's or the server's reason; the password never appears in it.
class DupeSession {
  public:
    explicit DupeSession(DupeAccount account, StatementCanceller* canceller = nullptr);

    // Connects to the first of the account's servers that takes the connection and whose data
    // is current, all of them within the connection timeout; on failure "Server not
    // available. (reason)", the reason "not responding" when the server did not answer in
    // time. With several servers the reason names each one: "(host1:port: reason;
    // host2:port: reason)". A replica further behind its primary than the primary allows
    // (its heartbeat) is passed over with that reason.
    std::optional<std::string> open();
    // The server's one-line status text.
    std::string serverStatus();

    // The search for a trimmed mask, at most maxHits rows of DUPES_DATE, DUPES_DIR; none on
    // failure (failure() tells, "Dupe search failed: reason").
    std::optional<ResultSet> search(std::string_view trimmedMask, int maxHits);
    // The releases named exactly so (in the database's collation); none on failure.
    std::optional<std::vector<DupeHit>> findName(std::string_view name);
    // The NFO of a release: none when there is none (failure() empty) or on failure ("NFO
    // request failed: reason").
    std::optional<std::string> fetchNfo(std::string_view releaseName);

    // How searches are carried out: automatic picks per mask; the others force one way (for
    // comparing them). The index is used only where the server has a fresh one.
    enum class SearchPlan { automatic, scan, index };
    void setSearchPlan(SearchPlan plan) { plan_ = plan; }
    // How the last search ran: "scan", "bounded scan" or "index".
    const std::string& lastSearchWay() const { return lastSearchWay_; }

    const std::string& failure() const { return failure_; }
    bool cancelled() const { return canceller_ != nullptr && canceller_->cancelled(); }

  private:
    // Selects the dupe database once, then runs the statement; none on failure.
    std::optional<ResultSet> run(
        const std::string& failurePrefix,
        const std::function<std::string(const LiteralEscaper&)>& makeStatement);
    // Runs one statement of a request; none when it fails (connection_ tells why) or was
    // cancelled before it started (cancelled() tells).
    std::optional<ResultSet> attempt(
        const std::function<std::string(const LiteralEscaper&)>& makeStatement);
    // Whether this search can use the index: present and built at the current change.
    bool indexUsable(uint64_t& tableRows, uint64_t& otherRows);
    void fail(const std::string& prefix, const std::string& reason);
    // Why the server just connected to must not answer (a replica behind its primary), or
    // none.
    std::optional<std::string> notCurrent();
    std::string withoutPassword(std::string text) const;

    DupeAccount account_;
    ConnectionOptions options_;
    StatementCanceller* canceller_;
    std::unique_ptr<DatabaseConnection> connection_;
    bool databaseSelected_ = false;
    SearchPlan plan_ = SearchPlan::automatic;
    std::string lastSearchWay_;
    std::string failure_;
};

// A whole search on a connection of its own, as the command-line tools run it. A canceller
// (cancelled from another thread, on an interrupt) stops its statement on the server.
struct DupeSearchResult {
    std::vector<DupeHit> hits;
    std::string failure;  // empty when the search succeeded
    bool cancelled = false;
};
DupeSearchResult searchDupes(const DupeAccount& account, std::string_view mask, int maxHits,
                             StatementCanceller* canceller = nullptr);

// The releases named exactly name, newest first: the dupe check of a release about to be
// made. A failure says why, starting "Dupe check failed: " or "Server not available.".
DupeSearchResult checkReleaseName(const DupeAccount& account, std::string_view name,
                                  StatementCanceller* canceller = nullptr);

// The NFO of a release on a connection of its own: found is false when none is stored.
struct DupeNfoResult {
    bool found = false;
    std::string text;
    std::string failure;
    bool cancelled = false;
};
DupeNfoResult fetchReleaseNfo(const DupeAccount& account, std::string_view releaseName,
                              StatementCanceller* canceller = nullptr);

}  // namespace zembra
