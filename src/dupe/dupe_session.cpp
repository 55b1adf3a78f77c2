#include "dupe/dupe_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "dupe/dupe_query.h"
#include "dupe/search_index.h"

namespace zembra {

namespace {

// The kill is a courtesy to the server; it must not hold the worker long.
constexpr unsigned kKillTimeoutSeconds = 5;

// How many of the newest rows the plain scan may read for a mask before the index is
// considered (about 3 ms with 20,000,000 releases: enough for a word in one name of a hundred,
// and little beside the searches that go on), and how many of the newest rows then tell how
// common its runs are.
constexpr uint64_t kQuickScanRows = 10'000;
constexpr uint64_t kSampleRows = 10'000;

std::string textOf(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

}  // namespace

ConnectionOptions connectionOptions(const DupeAccount& account) {
    return connectionOptions(account, splitServerList(account.server).front());
}

ConnectionOptions connectionOptions(const DupeAccount& account, std::string_view server) {
    const ServerAddress address = parseServerAddress(server);
    ConnectionOptions options;
    options.host = address.host;
    options.port = address.port;
    options.user = account.user;
    options.password = account.password;
    options.connectTimeoutSeconds = account.connectTimeoutSeconds;
    options.readTimeoutSeconds = account.readTimeoutSeconds;
    options.writeTimeoutSeconds = account.readTimeoutSeconds;
    return options;
}

StatementCanceller::StatementCanceller() : cancelEvent_(::eventfd(0, EFD_CLOEXEC)) {
    if (cancelEvent_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

StatementCanceller::~StatementCanceller() {
    std::lock_guard lock(mutex_);
    if (killer_.joinable()) {
        killer_.join();
    }
    ::close(cancelEvent_);
}

bool StatementCanceller::starting(const ConnectionOptions& options, unsigned long connectionId) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return false;
    }
    running_ = true;
    options_ = options;
    connectionId_ = connectionId;
    return true;
}

void StatementCanceller::ended() {
    std::thread killer;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        killer.swap(killer_);
    }
    if (killer.joinable()) {
        killer.join();
    }
}

void StatementCanceller::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    const uint64_t one = 1;
    // Cannot fail short of a broken descriptor: the counter is far from its limit.
    [[maybe_unused]] const ssize_t written = ::write(cancelEvent_, &one, sizeof one);
    if (!running_) {
        return;
    }
    ConnectionOptions options = options_;
    options.database.clear();
    options.multiStatements = false;
    options.connectTimeoutSeconds = std::min(options.connectTimeoutSeconds, kKillTimeoutSeconds);
    options.readTimeoutSeconds = kKillTimeoutSeconds;
    options.writeTimeoutSeconds = kKillTimeoutSeconds;
    const unsigned long id = connectionId_;
    // Not on the caller's thread: that is the user-interface thread, and a server that hangs
    // would freeze the window.
    killer_ = std::thread([options, id] {
        DatabaseConnection killer;
        if (killer.open(options)) {
            // A statement that has just ended makes this fail harmlessly.
            killer.execute("KILL QUERY " + std::to_string(id));
        }
    });
}

bool StatementCanceller::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

DupeSession::DupeSession(DupeAccount account, StatementCanceller* canceller)
    : account_(std::move(account)),
      options_(connectionOptions(account_)),
      canceller_(canceller),
      connection_(std::make_unique<DatabaseConnection>()) {}

std::optional<std::string> DupeSession::notCurrent() {
    // The kit's primary writes DUPES_HEARTBEAT every few seconds; its replicas receive the
    // writes. A server without the table (no primary, or a database of one's own) or without
    // a row yet has nothing to follow, and the primary itself is current by definition.
    std::optional<ResultSet> result = connection_->query(
        "SELECT TIMESTAMPDIFF(MICROSECOND, BEAT, UTC_TIMESTAMP(6)), SERVER_ID = @@server_id, "
        "LAG_LIMIT FROM " +
        std::string(kDupeDatabase) + ".DUPES_HEARTBEAT WHERE ID = 1");
    if (!result) {
        if (connection_->errorCode() >= 2000) {
            return withoutPassword(connection_->error());
        }
        return std::nullopt;
    }
    ResultSet::Row row;
    if (!result->fetchRow(row) || row.size() != 3 || !row[0] || !row[1] || !row[2] ||
        *row[1] == "1") {
        return std::nullopt;
    }
    const double age = std::stod(*row[0]) / 1e6;
    const double limit = std::stod(*row[2]);
    if (age <= limit) {
        return std::nullopt;
    }
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "its data is %.0f s behind its primary, more than the %.0f s allowed "
                  "(replication stopped or slow)",
                  std::floor(age), limit);
    return std::string(reason);
}

std::optional<std::string> DupeSession::open() {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> servers = splitServerList(account_.server);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(account_.connectTimeoutSeconds);
    std::string reasons;
    for (size_t i = 0; i < servers.size(); ++i) {
        if (cancelled()) {
            reasons += std::string(reasons.empty() ? "" : "; ") + "cancelled";
            break;
        }
        ConnectionOptions options = connectionOptions(account_, servers[i]);
        // The connection timeout bounds the whole attempt: each server has an equal share of
        // the time left, so that one that does not answer leaves time for the next.
        const std::chrono::duration<double> left = deadline - Clock::now();
        options.connectTimeoutSeconds =
            std::max(1u, static_cast<unsigned>(std::lround(left.count())) /
                             static_cast<unsigned>(servers.size() - i));
        const Clock::time_point start = Clock::now();
        if (connection_->open(options,
                              canceller_ != nullptr ? canceller_->cancelDescriptor() : -1)) {
            std::optional<std::string> stale;
            try {
                stale = notCurrent();
            } catch (const std::exception&) {
                stale.reset();  // an answer that is no number: not a heartbeat to go by
            }
            if (!stale) {
                options_ = options;
                return std::nullopt;
            }
            // Not to be asked: the next server gets a connection of its own.
            connection_ = std::make_unique<DatabaseConnection>();
            reasons += (reasons.empty() ? "" : "; ") +
                       (servers.size() > 1 ? servers[i] + ": " : std::string()) + *stale;
            continue;
        }
        if (connection_->stopped()) {
            reasons += std::string(reasons.empty() ? "" : "; ") + "cancelled";
            break;
        }
        const std::chrono::duration<double> waited = Clock::now() - start;
        // A server that takes the connection but never answers gives a lost connection or a
        // timeout; either way it did not respond within the time it had.
        // The server's own refusals (numbers below 2000) always come with their reason.
        const bool timedOut = connection_->errorCode() >= 2000 &&
                              waited.count() + 0.05 >= options.connectTimeoutSeconds;
        const std::string reason =
            timedOut ? std::string("not responding") : withoutPassword(connection_->error());
        // With several servers each failure names its server.
        reasons += (reasons.empty() ? "" : "; ") +
                   (servers.size() > 1 ? servers[i] + ": " : std::string()) + reason;
    }
    failure_ = "Server not available. (" + reasons + ")";
    return failure_;
}

std::string DupeSession::serverStatus() {
    return connection_->serverStatus();
}

std::string DupeSession::withoutPassword(std::string text) const {
    // The client library does not quote passwords, but a text that does must not show it.
    const std::string& secret = account_.password;
    if (secret.size() >= 3) {
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 8)) {
            text.replace(at, secret.size(), "(hidden)");
        }
    }
    return text;
}

void DupeSession::fail(const std::string& prefix, const std::string& reason) {
    failure_ = prefix + withoutPassword(reason.empty() ? "no reason given" : reason);
}

std::optional<ResultSet> DupeSession::attempt(
    const std::function<std::string(const LiteralEscaper&)>& makeStatement) {
    if (!databaseSelected_) {
        if (!connection_->selectDatabase(kDupeDatabase)) {
            return std::nullopt;
        }
        databaseSelected_ = true;
    }
    const std::string statement =
        makeStatement([&](std::string_view text) { return connection_->escape(text); });
    if (canceller_ != nullptr && !canceller_->starting(options_, connection_->connectionId())) {
        return std::nullopt;
    }
    std::optional<ResultSet> result = connection_->query(statement);
    if (canceller_ != nullptr) {
        canceller_->ended();
    }
    return result;
}

std::optional<ResultSet> DupeSession::run(
    const std::string& failurePrefix,
    const std::function<std::string(const LiteralEscaper&)>& makeStatement) {
    try {
        std::optional<ResultSet> result = attempt(makeStatement);
        if (!result) {
            if (cancelled() && connection_->errorCode() == 0) {
                fail(failurePrefix, "cancelled");
            } else {
                fail(failurePrefix, connection_->errorCode() != 0 ? connection_->error()
                                                                  : "the server sent no rows");
            }
        }
        return result;
    } catch (const std::exception& error) {
        fail(failurePrefix, error.what());
        return std::nullopt;
    }
}

bool DupeSession::indexUsable(uint64_t& tableRows, uint64_t& otherRows) {
    if (!databaseSelected_) {
        if (!connection_->selectDatabase(kDupeDatabase)) {
            return false;
        }
        databaseSelected_ = true;
    }
    const SearchIndexState state = readSearchIndexState(*connection_);
    tableRows = state.rows;
    otherRows = state.otherRows;
    return state.fresh;
}

std::optional<ResultSet> DupeSession::search(std::string_view trimmedMask, int maxHits) {
    const std::string failurePrefix = "Dupe search failed: ";
    auto plainScan = [&] {
        lastSearchWay_ = "scan";
        return run(failurePrefix, [&](const LiteralEscaper& escape) {
            return searchStatement(trimmedMask, maxHits, escape);
        });
    };
    // Errors of the client library (2000 and up: the connection lost, a timeout) end the
    // search with their reason; the server's refusals of the index's statements only make it
    // scan instead.
    const auto connectionFailed = [&] { return connection_->errorCode() >= 2000; };
    const std::vector<std::string> runs = fullTextRuns(trimmedMask);
    if (plan_ == SearchPlan::scan || runs.empty()) {
        return plainScan();
    }
    uint64_t tableRows = 0;
    uint64_t otherRows = 0;
    bool usable = false;
    try {
        usable = indexUsable(tableRows, otherRows);
    } catch (const std::exception&) {
        usable = false;
    }
    if (!usable) {
        if (connectionFailed()) {
            fail(failurePrefix, connection_->error());
            return std::nullopt;
        }
        return plainScan();
    }
    // Hits among the newest rows, when the quick scan counted them.
    std::optional<uint64_t> quickHits;
    if (plan_ == SearchPlan::automatic) {
        // Common words fill the hit list from the newest rows at once: the plain scan, given
        // a few rows, is the fastest way to them.
        lastSearchWay_ = "bounded scan";
        std::optional<ResultSet> quick = run(failurePrefix, [&](const LiteralEscaper& escape) {
            return boundedSearchStatement(trimmedMask, maxHits, kQuickScanRows, escape);
        });
        // The server warns when it stopped at the row limit; otherwise the list is complete.
        if (!quick || cancelled() || connection_->warningCount() == 0 ||
            quick->rowCount() >= static_cast<uint64_t>(maxHits)) {
            return quick;
        }
        // What the quick scan found tells how far the whole scan has to read; when the index
        // cannot cost less even at best, the sample of its runs is not worth taking.
        quickHits = quick->rowCount();
        if (!indexMayCostLess(*quickHits, kQuickScanRows, tableRows, otherRows, maxHits)) {
            return plainScan();
        }
    }
    // How common the mask's hits and its runs are among the newest rows decides between the
    // index (all runs, or the rarest alone) and the rest of the scan.
    const uint64_t sampleRows = std::min<uint64_t>(kSampleRows, tableRows);
    std::optional<ResultSet> sample = run(failurePrefix, [&](const LiteralEscaper& escape) {
        return sampleStatement(trimmedMask, runs, sampleRows, escape);
    });
    ResultSet::Row row;
    std::optional<std::vector<std::string>> chosen;
    try {
        if (!sample || !sample->fetchRow(row) || row.size() != runs.size() + 1) {
            throw std::runtime_error("no sample");
        }
        std::vector<uint64_t> runHits;
        for (size_t i = 1; i < row.size(); ++i) {
            runHits.push_back(std::stoull(row[i].value_or("0")));
        }
        uint64_t maskHits = std::stoull(row[0].value_or("0"));
        // A mask the quick scan found is no new name, even when the sample holds none.
        if (quickHits && *quickHits > 0) {
            maskHits = std::max<uint64_t>(maskHits, 1);
        }
        chosen = chooseIndexRuns(runs, maskHits, runHits, sampleRows, tableRows, otherRows, maxHits,
                                 plan_ == SearchPlan::index);
    } catch (const std::exception&) {
        if (cancelled() || connectionFailed()) {
            return std::nullopt;
        }
        failure_.clear();
        return plainScan();
    }
    if (!chosen) {
        return plainScan();
    }
    lastSearchWay_ = "index";
    const std::string fullText = fullTextQuery(*chosen);
    std::optional<ResultSet> result = run(failurePrefix, [&](const LiteralEscaper& escape) {
        return indexedSearchStatement(trimmedMask, fullText, maxHits, escape);
    });
    // An index the server cannot use (its plugin gone since) must not fail the search.
    if (!result && !cancelled() && !connectionFailed()) {
        failure_.clear();
        return plainScan();
    }
    return result;
}

std::optional<std::vector<DupeHit>> DupeSession::findName(std::string_view name) {
    std::optional<ResultSet> result = run("Dupe check failed: ", [&](const LiteralEscaper& escape) {
        return exactNameStatement(name, escape);
    });
    if (!result) {
        return std::nullopt;
    }
    std::vector<DupeHit> hits;
    ResultSet::Row row;
    while (result->fetchRow(row)) {
        hits.push_back({textOf(row[0]), textOf(row[1])});
    }
    return hits;
}

std::optional<std::string> DupeSession::fetchNfo(std::string_view releaseName) {
    std::optional<ResultSet> result =
        run("NFO request failed: ",
            [&](const LiteralEscaper& escape) { return nfoStatement(releaseName, escape); });
    ResultSet::Row row;
    if (!result || !result->fetchRow(row)) {
        return std::nullopt;
    }
    return textOf(row[0]);
}

DupeSearchResult searchDupes(const DupeAccount& account, std::string_view mask, int maxHits,
                             StatementCanceller* canceller) {
    DupeSession session(account, canceller);
    DupeSearchResult outcome;
    if (std::optional<std::string> failure = session.open()) {
        outcome.failure = *failure;
        outcome.cancelled = session.cancelled();
        return outcome;
    }
    std::optional<ResultSet> result = session.search(trimMask(mask), maxHits);
    outcome.cancelled = session.cancelled();
    if (!result) {
        outcome.failure = session.failure();
        return outcome;
    }
    ResultSet::Row row;
    while (result->fetchRow(row)) {
        outcome.hits.push_back({textOf(row[0]), textOf(row[1])});
    }
    return outcome;
}

DupeSearchResult checkReleaseName(const DupeAccount& account, std::string_view name,
                                  StatementCanceller* canceller) {
    DupeSession session(account, canceller);
    DupeSearchResult outcome;
    if (std::optional<std::string> failure = session.open()) {
        outcome.failure = *failure;
        outcome.cancelled = session.cancelled();
        return outcome;
    }
    if (std::optional<std::vector<DupeHit>> hits = session.findName(name)) {
        outcome.hits = std::move(*hits);
    } else {
        outcome.failure = session.failure();
    }
    outcome.cancelled = session.cancelled();
    return outcome;
}

DupeNfoResult fetchReleaseNfo(const DupeAccount& account, std::string_view releaseName,
                              StatementCanceller* canceller) {
    DupeSession session(account, canceller);
    DupeNfoResult outcome;
    if (std::optional<std::string> failure = session.open()) {
        outcome.failure = *failure;
        outcome.cancelled = session.cancelled();
        return outcome;
    }
    std::optional<std::string> text = session.fetchNfo(releaseName);
    outcome.cancelled = session.cancelled();
    outcome.failure = session.failure();
    outcome.found = text.has_value();
    outcome.text = text.value_or(std::string());
    return outcome;
}

}  // namespace zembra
