/*
 * Runs dupeThread workers against live, dead, silent and paused servers and compares what they
 * hand to their view with the expected texts and hits. The fixture's run() configures a worker,
 * starts it and turns the event loop until it has ended and freed itself; RecordingView keeps what
 * arrived, in order, for the test to read afterwards. That record grows from run to run, so
 * search() and the tests that call run() themselves replace view_ first. Tests that pause a server
 * or lock its table start a private one, which leaves the shared server alone. The last two tests
 * call the address parsers directly.
 */
#include "dupe/dupe_thread.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>

#include "dupe/database_connection.h"
#include "dupe_test_server.h"

namespace zembra {
namespace {

using Hit = std::pair<std::string, std::string>;  // name, date

// Records what a worker hands over, and checks that it arrives on the creating thread.
class RecordingView : public DupeView {
  public:
    void showStatus(const std::string& text) override {
        record();
        statuses.push_back(text);
    }
    // The hook runs at the moment the stats arrive, which lets a test act on the server between
    // the connection and the statement that follows.
    void showStats(const std::string& text) override {
        record();
        stats.push_back(text);
        if (onStats) {
            onStats();
        }
    }
    // The hit is stored before the hook runs, so a hook that reads hits.size() counts this one
    // too.
    void addHit(const QString& name, const QString& date) override {
        record();
        hits.emplace_back(name.toStdString(), date.toStdString());
        if (onHit) {
            onHit();
        }
    }
    void showMessage(const QString& text) override {
        record();
        messages.push_back(text.toStdString());
    }

    std::vector<std::string> statuses;
    std::vector<std::string> stats;
    std::vector<Hit> hits;
    std::vector<std::string> messages;
    // Both hooks are empty unless set, and calling an empty std::function throws, hence the checks
    // before the calls. Replacing the view clears them as well.
    std::function<void()> onHit;
    std::function<void()> onStats;
    bool allOnCreatingThread = true;

  private:
    // The application object lives on the thread that runs the tests, which is also where the
    // views are made. The &= makes one call from another thread stick until the view is replaced.
    void record() { allOnCreatingThread &= QThread::currentThread() == qApp->thread(); }
};

std::vector<std::string> names(const std::vector<Hit>& hits) {
    std::vector<std::string> result;
    for (const Hit& hit : hits) {
        result.push_back(hit.first);
    }
    return result;
}

// GoogleTest makes a new fixture object for each test, so stopAtHit_ and view_ never carry over
// from one test to the next.
class DupeThreadTest : public ::testing::Test {
  protected:
    // Tests fill this by position, as in {"foo", 20, nfo, address, password, 30, 1}, so the order
    // of the fields matters; fields left out at the end keep their defaults.
    struct Request {
        std::string mask;
        int maxHits = 20;
        // Null asks for a search. A list turns the run into an NFO request, with mask as the
        // release name and the list as the place for the text.
        dupeThread::NfoList nfoList;
        std::string server;  // the fixture's server unless given
        // Empty stands for the fixture server's password, also when another server is given.
        std::string password;
        unsigned timeoutSeconds = 10;
        unsigned readTimeoutSeconds = 0;  // 0: timeoutSeconds
    };

    // Runs one worker to its end: its termination handler has run and it has freed itself.
    void run(const Request& request) {
        // Nothing here deletes the worker, since it frees itself; the QPointer turns null when
        // that has happened and so tells when it is gone.
        auto* worker = new dupeThread(view_);
        QPointer<dupeThread> alive(worker);
        bool terminated = false;
        // The mask is read in the handler because the worker still exists then; after the wait
        // below it has been deleted.
        worker->setOnTerminate([&](dupeThread& thread) {
            terminated = true;
            trimmedMask_ = thread.mask().toStdString();
        });
        // The mask is passed with its size, so one with a zero byte inside arrives whole instead
        // of ending there.
        worker->setParams(
            QString::fromStdString(request.server.empty() ? server_.address() : request.server),
            "zembra",
            QString::fromStdString(request.password.empty() ? server_.password : request.password),
            request.maxHits, QString::fromUtf8(request.mask.data(), request.mask.size()),
            request.nfoList);
        worker->setTimeouts(request.timeoutSeconds, request.readTimeoutSeconds != 0
                                                        ? request.readTimeoutSeconds
                                                        : request.timeoutSeconds);
        // Set anew for each run, as the hook holds this run's worker; onStats is left alone, so a
        // test can set it beforehand. The request goes out at exactly the hit numbered stopAtHit_,
        // and 0 means never.
        view_.onHit = [&, worker] {
            if (stopAtHit_ > 0 && static_cast<int>(view_.hits.size()) == stopAtHit_) {
                worker->requestTermination();
            }
        };
        worker->start();
        // Both conditions are needed: the handler must have run, and the deletion that comes after
        // it must be done as well.
        test::waitUntil([&] { return terminated && alive.isNull(); });
        EXPECT_TRUE(view_.allOnCreatingThread);
    }

    // For searches that are meant to succeed: a message from the worker fails the test. The record
    // is fresh, so view_ afterwards describes this search alone.
    std::vector<std::string> search(const std::string& mask, int maxHits = 20) {
        view_ = RecordingView();
        run({mask, maxHits, nullptr, "", "", 10});
        EXPECT_TRUE(view_.messages.empty());
        return names(view_.hits);
    }

    test::DupeServer server_ = test::fixtureServer();
    RecordingView view_;
    int stopAtHit_ = 0;
    std::string trimmedMask_;
};

// Both ends count: (25, 6) gives the 20 names from Newest.25-GRP down to Newest.06-GRP, as many as
// the default limit of search().
std::vector<std::string> newestFirst(int from, int to) {
    std::vector<std::string> result;
    for (int number = from; number >= to; --number) {
        result.push_back(test::newestName(number));
    }
    return result;
}

TEST_F(DupeThreadTest, MasksFindTheNamesThatContainEveryBlankSeparatedPattern) {
    // Newest first: 5, 4 and 1 May 1999. Case does not matter, nor does the order of the patterns
    // in the name, while Only.Foo-GRP and Only.Bar-GRP each lack one of the two.
    const std::vector<std::string> fooAndBar = {"FOOLISH.BARGAIN-GRP", "Bar.Before.Foo-GRP",
                                                "Foo.Bar-GRP"};
    // The third member is the mask as the worker reports it: blanks and tabs go at the ends, but
    // the double blank inside "foo  bar" stays.
    const struct {
        std::string mask;
        std::vector<std::string> expected;
        std::string trimmed;
    } cases[] = {
        {"foo bar", fooAndBar, "foo bar"},
        {"  foo \t",
         {"FOOLISH.BARGAIN-GRP", "Bar.Before.Foo-GRP", "Only.Foo-GRP", "Foo.Bar-GRP"},
         "foo"},
        // The empty pattern between the two blanks is met by every name.
        {"foo  bar", fooAndBar, "foo  bar"},
        // Only blanks: one empty pattern, so the newest releases up to the limit.
        {"    ", newestFirst(25, 6), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask \"" + c.mask + "\"");
        // The search has to come first, since it is what sets trimmedMask_.
        EXPECT_EQ(search(c.mask), c.expected);
        EXPECT_EQ(trimmedMask_, c.trimmed);
    }
}

TEST_F(DupeThreadTest, MasksAreSearchedLiterallyExceptForTheLikeWildcards) {
    // % and _ keep their LIKE meaning, so "100%.Pure" also finds 100x.Pure-GRP, the newer of the
    // two and thus first. A backslash stands for itself. "Zero\0Bytes" must find nothing: a mask
    // cut at the zero byte would be "Zero" and find two releases. "ärger" matches across case but
    // not Arger.Im.Buro-GRP, which has no accents.
    const struct {
        std::string mask;
        std::vector<std::string> expected;
    } cases[] = {
        {"It's", {"It's.Quoted-GRP"}},
        {"\"Hello\"", {"Say.\"Hello\"-GRP"}},
        {"Back\\Slash", {"Back\\Slash-GRP"}},
        {"Back\\", {"Back\\Slash-GRP"}},
        {"backslash", {"BackSlash-GRP"}},
        {"100%.Pure", {"100x.Pure-GRP", "100%.Pure-GRP"}},
        {"Under_Score", {"UnderXScore-GRP", "Under_Score-GRP"}},
        {std::string("Zero\0Byte", 9), {std::string("Zero\0Byte-GRP", 13)}},
        {std::string("Zero\0Bytes", 10), {}},
        {"ZeroByte", {}},
        {"Zero_Byte", {"Zero.Byte-GRP", std::string("Zero\0Byte-GRP", 13)}},
        {"ärger", {"Ärger.Im.Büro-GRP"}},
        {"Büro", {"Ärger.Im.Büro-GRP"}},
        {"日本語", {"日本語.Release-GRP"}},
        // Text that would change the query if it were not escaped.
        {"It's' OR 'a'='a", {}},
        {"%' OR '1'='1", {}},
        {"\\' OR 1=1 -- x", {}},
        {"Back\\' OR ''='", {}},
        {"\" OR \"\"=\"", {}},
        {"x'; DELETE FROM DUPES; --", {}},
        {std::string("Zero\0' OR 'a'='a", 16), {}},
        {"' UNION SELECT NFO_DATA_DIR, NFO_DATA_DIR FROM NFO_DATA -- x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask \"" + c.mask + "\"");
        EXPECT_EQ(search(c.mask), c.expected);
        // A statement broken by the mask would end in "search failed..." instead, so an empty
        // result alone is not enough.
        EXPECT_EQ(view_.statuses.back(), "ready...");
    }

    // And nothing was changed.
    DatabaseConnection admin;
    // Counted over a connection of its own, not through the worker. The expected number is 83: 23
    // releases listed by name, 35 for the order check and 25 newest.
    ASSERT_TRUE(admin.open(server_.adminOptions("divadevira"))) << admin.error();
    std::optional<ResultSet> count = admin.query("SELECT COUNT(*) FROM DUPES");
    ASSERT_TRUE(count);
    ResultSet::Row row;
    ASSERT_TRUE(count->fetchRow(row));
    EXPECT_EQ(row[0], std::to_string(test::knownReleases().size()));
}

TEST_F(DupeThreadTest, TwentyOfThirtyFiveHitsArriveNewestFirstWithEqualDatesByDescendingName) {
    // All 35 Order.Check releases match, so the limit of 20 is what ends the list.
    search("order.check", 20);

    std::vector<Hit> expectedHits;
    std::vector<std::string> expectedStatuses = {"connecting to dupeserver..."};
    for (int hit = 1; hit <= 20; ++hit) {
        // Two releases a date, the dates falling as the numbers rise: 02 01 04 03 ...
        const int number = hit % 2 == 1 ? hit + 1 : hit - 1;
        char date[16];
        // The same formula as in the data set. Hits 1 and 2 are numbers 2 and 1, both on day 28;
        // hit 20 is number 19, on day 19.
        std::snprintf(date, sizeof date, "2001-03-%02d", 28 - (number - 1) / 2);
        expectedHits.emplace_back(test::orderCheckName(number), date);
        // The total in the status is the number of hits delivered, 20, and not the 35 that match.
        expectedStatuses.push_back("retrieving hit " + std::to_string(hit) + " of 20 (" +
                                   test::orderCheckName(number) + ")");
    }
    expectedStatuses.push_back("ready...");
    EXPECT_EQ(view_.hits, expectedHits);
    EXPECT_EQ(view_.statuses, expectedStatuses);
    ASSERT_EQ(view_.stats.size(), 1u);
    // The figures change from run to run, so only the beginning is compared.
    EXPECT_TRUE(view_.stats[0].starts_with("    Uptime: ")) << view_.stats[0];
}

TEST_F(DupeThreadTest, SearchWithoutMatchesAndAReleaseWithoutDate) {
    // Without a match the statuses go straight from connecting to ready, with no "retrieving"
    // between them.
    EXPECT_EQ(search("no.such.release"), std::vector<std::string>{});
    EXPECT_EQ(view_.statuses,
              (std::vector<std::string>{"connecting to dupeserver...", "ready..."}));

    search("undated");
    // A release without a date is still found, and its date arrives as an empty text.
    EXPECT_EQ(view_.hits, (std::vector<Hit>{{"Undated.Release-GRP", ""}}));
}

TEST_F(DupeThreadTest, NfoRequestAppendsTheStoredTextAsOneItem) {
    // An empty NFO and a NULL one both give one empty item and the "retrieving NFO..." status. A
    // release without an NFO gives no item and skips that status, which is how the two outcomes
    // differ.
    const struct {
        std::string release;
        std::vector<std::string> expected;
        std::vector<std::string> statuses;
    } cases[] = {
        {"Nfo.Present-GRP",
         {*test::knownNfos()[0].text},
         {"connecting to dupeserver...", "asking for NFO...", "retrieving NFO...", "ready..."}},
        {"Nfo.Empty-GRP",
         {""},
         {"connecting to dupeserver...", "asking for NFO...", "retrieving NFO...", "ready..."}},
        {"Nfo.Null-GRP",
         {""},
         {"connecting to dupeserver...", "asking for NFO...", "retrieving NFO...", "ready..."}},
        {"Nfo.Missing-GRP", {}, {"connecting to dupeserver...", "asking for NFO...", "ready..."}},
        {"It's.Quoted-GRP",
         {"quoted\n"},
         {"connecting to dupeserver...", "asking for NFO...", "retrieving NFO...", "ready..."}},
        // The name is matched whole, not as a pattern.
        {"Nfo.%", {}, {"connecting to dupeserver...", "asking for NFO...", "ready..."}},
        {"Nfo.Present-GRP' OR ''='",
         {},
         {"connecting to dupeserver...", "asking for NFO...", "ready..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        view_ = RecordingView();
        // Shared with the worker, so the list can still be read after the worker has freed itself.
        auto nfo = std::make_shared<std::vector<std::string>>();
        // The hit limit is 0 here, and the stored text has to arrive all the same.
        run({c.release, 0, nfo, "", "", 10});
        EXPECT_EQ(*nfo, c.expected);
        EXPECT_EQ(view_.statuses, c.statuses);
        EXPECT_TRUE(view_.hits.empty());
        EXPECT_EQ(view_.stats.size(), 1u);
    }
}

TEST_F(DupeThreadTest, TerminationRequestStopsFurtherHitsAndTheWorkerStillEnds) {
    stopAtHit_ = 5;
    search("order.check", 20);
    EXPECT_EQ(view_.hits.size(), 5u);
    // Guards the index below: with fewer than two statuses size() - 2 would wrap around.
    ASSERT_GE(view_.statuses.size(), 2u);
    // Hits come in pairs with the higher number first, 02 01 04 03 06, so the fifth is number 6.
    EXPECT_EQ(view_.statuses[view_.statuses.size() - 2],
              "retrieving hit 5 of 20 (" + test::orderCheckName(6) + ")");
    EXPECT_EQ(view_.statuses.back(), "ready...");
}

TEST_F(DupeThreadTest, UnavailableServerIsReportedOnceWithTheReasonAndTheWorkerEnds) {
    test::SilentServer silent;
    // An empty server or password falls back to the fixture's, so the last case reaches the real
    // server and fails only at the login. Messages are compared by their beginning, as the rest
    // may vary.
    const struct {
        const char* what;
        std::string server;
        std::string password;
        std::string message;
    } cases[] = {
        {"nothing listens", test::closedServerAddress(), "",
         "Server not available. (Can't connect to server on '127.0.0.1'"},
        {"unknown host", "no-such-host.invalid", "",
         "Server not available. (Unknown server host 'no-such-host.invalid'"},
        {"no answer in time", silent.address(), "", "Server not available. (not responding)"},
        {"wrong password", "", "not-the-password",
         "Server not available. (Access denied for user 'zembra'@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both kinds of request must fail in the same way, since the failure comes before any
        // statement is sent.
        for (bool nfoRequest : {false, true}) {
            view_ = RecordingView();
            auto nfo = nfoRequest ? std::make_shared<std::vector<std::string>>() : nullptr;
            // One second is the whole time limit, which keeps the case with the silent server
            // short.
            run({"foo", 20, nfo, c.server, c.password, 1});
            ASSERT_EQ(view_.messages.size(), 1u);
            EXPECT_TRUE(view_.messages[0].starts_with(c.message)) << view_.messages[0];
            // The message is shown to the user, so it must not contain the password that was
            // tried.
            EXPECT_EQ(view_.messages[0].find("not-the-password"), std::string::npos);
            EXPECT_EQ(view_.statuses,
                      (std::vector<std::string>{"connecting to dupeserver...", "ready..."}));
            EXPECT_TRUE(view_.stats.empty());
            EXPECT_TRUE(view_.hits.empty());
            if (nfo) {
                EXPECT_TRUE(nfo->empty());
            }
        }
    }
}

TEST_F(DupeThreadTest, SeveralServersAreTriedInOrderAndEveryFailureNamesItsServer) {
    test::SilentServer silent;
    const std::string dead = test::closedServerAddress();
    const std::string otherDead = test::closedServerAddress();
    // The reference comes from the fixture's server alone. Asserting 20 names keeps the later
    // comparisons from passing on two empty lists.
    const std::vector<std::string> expected = search("Order.Check");
    ASSERT_EQ(expected.size(), 20u);
    // With several servers each reason follows the name of its server, hence the leading colon.
    const std::string refused = ": Can't connect to server on '127.0.0.1'";
    const struct {
        const char* what;
        std::string servers;
        unsigned timeoutSeconds;
        std::vector<std::string> messageParts;  // none: the search succeeds
    } cases[] = {
        {"a dead one, then a live one", dead + "," + server_.address(), 10, {}},
        {"blanks around the names", " " + dead + " , " + server_.address() + " ", 10, {}},
        // Each has a share of the time: the silent one leaves the next its second.
        {"one that does not answer, then a live one",
         silent.address() + "," + server_.address(),
         2,
         {}},
        {"all dead",
         dead + "," + otherDead,
         10,
         {"Server not available. (" + dead + refused, "; " + otherDead + refused}},
        {"silent and dead",
         silent.address() + "," + dead,
         2,
         {"Server not available. (" + silent.address() + ": not responding; " + dead + refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = RecordingView();
        run({"Order.Check", 20, nullptr, c.servers, "", c.timeoutSeconds});
        if (c.messageParts.empty()) {
            // The text after << is evaluated only when the expectation fails, and then there is a
            // message to index.
            EXPECT_TRUE(view_.messages.empty()) << view_.messages[0];
            EXPECT_EQ(names(view_.hits), expected);
            continue;
        }
        ASSERT_EQ(view_.messages.size(), 1u);
        // The parts are looked for one by one because the text between them, the rest of the first
        // server's reason, is not fixed.
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(view_.messages[0].find(part), std::string::npos) << view_.messages[0];
        }
        EXPECT_TRUE(view_.hits.empty());
        EXPECT_EQ(view_.statuses.back(), "ready...");
    }
}

TEST_F(DupeThreadTest, ServerThatStopsAnsweringMidRequestIsAFailureWithItsReason) {
    test::PrivateDupeServer paused({"Foo.Paused-GRP"});
    // view_ still holds the search's message when the NFO request starts, so the condition round
    // == 0 in the loop below is what makes the second kind run at all.
    for (bool nfoRequest : {false, true}) {
        SCOPED_TRACE(nfoRequest ? "NFO request" : "search");
        // Connected: the server stops before the statement reaches it, until the read times out.
        // On a loaded machine the statement can beat the stop and simply succeed; such a round
        // proves nothing and is run again.
        for (int round = 0; round < 5 && (round == 0 || view_.messages.empty()); ++round) {
            view_ = RecordingView();
            // Set after the view is replaced, which would clear it, and before run(), which does
            // not touch it.
            view_.onStats = [&] { ::kill(paused.pid(), SIGSTOP); };
            auto nfo = nfoRequest ? std::make_shared<std::vector<std::string>>() : nullptr;
            // Connecting may take 30 seconds, so a slow machine does not fail there, while a read
            // gives up after one and ends the wait for the stopped server.
            run({"foo", 20, nfo, paused.server().address(), paused.server().password, 30, 1});
            ::kill(paused.pid(), SIGCONT);
        }
        // Also fails when the statement beat the stop in all five rounds.
        ASSERT_EQ(view_.messages.size(), 1u);
        const std::string expected = nfoRequest ? "NFO request failed: " : "Dupe search failed: ";
        EXPECT_TRUE(view_.messages[0].starts_with(expected + "Lost connection"))
            << view_.messages[0];
        EXPECT_EQ(view_.statuses.back(), nfoRequest ? "NFO request failed..." : "search failed...");
        EXPECT_TRUE(view_.hits.empty());
    }
    // The server answers again afterwards.
    view_ = RecordingView();
    // The fresh view has no onStats hook, so this run does not stop the server again.
    run({"foo", 20, nullptr, paused.server().address(), paused.server().password, 10});
    EXPECT_EQ(names(view_.hits), std::vector<std::string>{"Foo.Paused-GRP"});
}

TEST_F(DupeThreadTest, TerminationStopsTheStatementOnTheServer) {
    test::PrivateDupeServer busy({"Foo.Busy-GRP"});
    // The lock belongs to this connection's session and lasts until UNLOCK TABLES or its end, so
    // admin has to stay open for the whole test.
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(busy.server().adminOptions("divadevira"))) << admin.error();
    // The search waits on the server for the table until the lock goes, far longer than the
    // test waits for the worker.
    ASSERT_TRUE(admin.execute("LOCK TABLES DUPES WRITE")) << admin.error();
    // A second session does the watching, so the one with the lock is left alone until the end.
    DatabaseConnection watcher;
    ASSERT_TRUE(watcher.open(busy.server().adminOptions())) << watcher.error();
    // The condition is appended to the WHERE clause, so it is empty or starts with " AND". A
    // failed look-up gives -1, which equals neither count waited for, so the wait goes on instead
    // of ending by mistake.
    auto statementsWhere = [&](const std::string& condition) {
        std::optional<ResultSet> result = watcher.query(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST"
            " WHERE USER = 'zembra' AND COMMAND = 'Query'" +
            condition);
        ResultSet::Row row;
        return result && result->fetchRow(row) ? std::stoi(row[0].value_or("0")) : -1;
    };
    auto runningStatements = [&] { return statementsWhere(""); };
    // The search itself, not one of the short look-ups before it.
    auto waitingSearches = [&] { return statementsWhere(" AND STATE LIKE 'Waiting for table%'"); };

    // Started by hand because run() returns only after the end, and this test has to act while the
    // search is waiting.
    auto* worker = new dupeThread(view_);
    QPointer<dupeThread> alive(worker);
    worker->setParams(QString::fromStdString(busy.server().address()), "zembra",
                      QString::fromStdString(busy.server().password), 20, "foo", nullptr);
    // Twice the minute that waitUntil allows, so a timeout of the worker cannot pass for the
    // effect of the termination.
    worker->setTimeouts(120, 120);
    worker->start();
    // Asking for termination earlier could stop the worker before its search reaches the server,
    // and then there would be no statement to kill.
    test::waitUntil([&] { return waitingSearches() == 1; });
    worker->requestTermination();
    test::waitUntil([&] { return alive.isNull(); });
    // The killed statement leaves the process list a moment after the kill; without the kill
    // it would stay there as long as the lock is held.
    test::waitUntil([&] { return runningStatements() == 0; });
    EXPECT_TRUE(view_.hits.empty());
    // Aborted: no failure message.
    EXPECT_TRUE(view_.messages.empty());
    // Only now: had the lock gone earlier, the search could have finished by itself and left the
    // process list without a kill.
    admin.execute("UNLOCK TABLES");
}

TEST(ServerAddressTest, HostWithAnOptionalPort) {
    // Port 0 means that none was given. A suffix counts as a port only when it is a number from 1
    // to 65535; otherwise the whole text stays the host, as with "host:65536" and "host:33x".
    // Brackets separate an IPv6 address from its port and are removed; without them "::1" is all
    // host.
    const struct {
        std::string text;
        std::string host;
        unsigned port;
    } cases[] = {
        {"localhost", "localhost", 0},
        {"dupes.example.org:3307", "dupes.example.org", 3307},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[::1]:3307", "::1", 3307},
        {"[::1]", "::1", 0},
        {"::1", "::1", 0},
        {"host:", "host:", 0},
        {"host:0", "host:0", 0},
        {"host:65536", "host:65536", 0},
        {"host:33x", "host:33x", 0},
    };
    for (const auto& c : cases) {
        const ServerAddress address = parseServerAddress(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(ServerAddressTest, ASettingMayListSeveralServers) {
    // Blanks around the names and empty entries are dropped, so "a,,b," gives two servers. When
    // nothing is left the result is one empty name and not an empty list, so a caller always has
    // an entry to try.
    const struct {
        std::string text;
        std::vector<std::string> servers;
    } cases[] = {
        {"localhost", {"localhost"}},
        {"a.example:3307,b.example:3308", {"a.example:3307", "b.example:3308"}},
        {" a.example , [::1]:3307 ,::1", {"a.example", "[::1]:3307", "::1"}},
        {"a,,b,", {"a", "b"}},
        {"", {""}},
        {" , ", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitServerList(c.text), c.servers) << c.text;
    }
}

}  // namespace
}  // namespace zembra
