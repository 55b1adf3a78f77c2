// zembra-dupe and the dupe check before packing, against the fixture's server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dupe/database_connection.h"
#include "dupe/dupe_check.h"
#include "dupe/dupe_session.h"
#include "dupe_test_server.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

// An account that may read the NFOs but not the release names: every search fails.
void makeNfoOnlyAccount(const test::DupeServer& server) {
    // Two tests call this on the fixture's server, so creating the user must succeed when it
    // exists already. Both statements go in one call. A failed ASSERT here leaves this helper, not
    // the test that called it.
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.adminOptions())) << admin.error();
    ASSERT_TRUE(
        admin.execute("CREATE USER IF NOT EXISTS 'nfo_reader'@'%' IDENTIFIED BY 'nfo';"
                      "GRANT SELECT ON divadevira.NFO_DATA TO 'nfo_reader'@'%'"))
        << admin.error();
}

// Runs the built programs as a user would, with a settings file in a temporary folder of the test.
// The account is passed through that file alone, so a test switches accounts by calling useAccount
// before the next run.
class DupeCommandTest : public ::testing::Test {
  protected:
    // The members declared below are already built when this body runs, so the server's address
    // and the folder can be used.
    DupeCommandTest() { useAccount("zembra", server_.password); }

    // Overwrites the three values, so it may be called again within a test. The store is closed on
    // return, before a program opens the same file.
    void useAccount(const std::string& user, const std::string& password) {
        RegistryStore store(settingsFile());
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeString("dupeServer", server_.address());
        registry.writeString("dupeUser", user);
        registry.writeString("dupePassword", password);
    }

    std::string settingsFile() const { return (dir_ / "registry.sqlite").string(); }

    // stdout only unless withErrors.
    test::CommandResult dupe(const std::string& arguments, bool withErrors = true) {
        // Only the two paths are quoted here. The arguments reach the shell as given, so a search
        // of several words or with an apostrophe must bring its own quoting.
        return test::runCommand("'" + (test::programDir() / "zembra-dupe").string() +
                                "' --settings-file '" + settingsFile() + "' " + arguments +
                                (withErrors ? "" : " 2>/dev/null"));
    }

    test::DupeServer server_ = test::fixtureServer();
    test::TempDir dir_;
};

TEST_F(DupeCommandTest, SearchPrintsDateAndNameNewestFirst) {
    // The words match inside longer names, in either order and in either letter case, which is why
    // FOOLISH.BARGAIN is found by foo bar. A release without a date gets 12 spaces, the 10 of a
    // date and the 2 that separate it from the name, so that the names stay in one column.
    const struct {
        std::string arguments;
        std::string output;
    } cases[] = {
        {"foo bar",
         "1999-05-05  FOOLISH.BARGAIN-GRP\n1999-05-04  Bar.Before.Foo-GRP\n"
         "1999-05-01  Foo.Bar-GRP\n"},
        {"--max-hits 2 'foo bar'",
         "1999-05-05  FOOLISH.BARGAIN-GRP\n1999-05-04  Bar.Before.Foo-GRP\n"},
        {"undated", "            Undated.Release-GRP\n"},
        {"\"It's\"", "1997-01-01  It's.Quoted-GRP\n"},
        {"no.such.release", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::CommandResult result = dupe(c.arguments, false);
        // Finding nothing is a success too; status 1 is kept for failures.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST_F(DupeCommandTest, NfoIsPrintedAsUtf8OrRaw) {
    const std::string& stored = *test::knownNfos()[0].text;
    test::CommandResult result = dupe("--nfo Nfo.Present-GRP --raw", false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, stored);
    result = dupe("--nfo Nfo.Present-GRP", false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "╔════╗\r\n║ Nfo.Present-GRP ║\r\n\r\n╚════╝\r\n");
    // Control bytes print as the CP437 symbols the window draws; TAB and line ends stay.
    result = dupe("--nfo Nfo.Controls-GRP", false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "title\u2190]0;owned\u2022\r\nbell\u2022\ttab\r\n");
    result = dupe("--nfo Nfo.Controls-GRP --raw", false);
    EXPECT_EQ(result.output, "title\x1B]0;owned\x07\r\nbell\x07\ttab\r\n");
    result = dupe("--nfo Nfo.Missing-GRP");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "zembra-dupe: NFO not available.\n");
}

TEST_F(DupeCommandTest, FailuresExitWithOneAndTheReason) {
    makeNfoOnlyAccount(server_);
    // This account can log in but has no right to the release table, so the failure comes from the
    // search itself and not from the connection.
    useAccount("nfo_reader", "nfo");
    test::CommandResult result = dupe("foo");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.starts_with("zembra-dupe: Dupe search failed: SELECT command denied"))
        << result.output;

    // Now the login fails, which must be reported as an unavailable server together with the
    // server's own reason.
    useAccount("zembra", "not-the-password");
    result = dupe("foo");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.starts_with(
        "zembra-dupe: Server not available. (Access denied for user 'zembra'@"))
        << result.output;
    // The error text names the user, but the password must not turn up in it.
    EXPECT_EQ(result.output.find("not-the-password"), std::string::npos);
    result = dupe("--nfo Nfo.Present-GRP");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Access denied"), std::string::npos) << result.output;
}

// Status 2 marks a command line that cannot be used, in contrast to status 1 for a run that
// failed. Among the refused ones are a hit limit of 0, --raw without --nfo, and --nfo together
// with a search word.
TEST_F(DupeCommandTest, WrongCommandLinesExitWithTwo) {
    for (const char* arguments : {"", "--max-hits 0 foo", "--max-hits x foo", "--bogus foo",
                                  "--nfo Nfo.Present-GRP foo", "--raw foo", "--nfo"}) {
        SCOPED_TRACE(arguments);
        const test::CommandResult result = dupe(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find("zembra-dupe --help"), std::string::npos) << result.output;
    }
    const test::CommandResult help = dupe("--help", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--max-hits"), std::string::npos) << help.output;
}

TEST_F(DupeCommandTest, PackingChecksTheTargetFolderNameBeforeMakingAnything) {
    std::filesystem::create_directories(dir_ / "source");
    test::writeFile(dir_ / "source" / "file.txt", "content");
    std::filesystem::create_directories(dir_ / "base");
    auto pack = [&](const std::string& target, const std::string& arguments) {
        return test::runCommand(
            "'" + (test::programDir() / "zembra-pack").string() + "' --settings-file '" +
            settingsFile() + "' --source '" + (dir_ / "source").string() + "' --base '" +
            (dir_ / "base").string() + "' --archiver arj --release-name 'Foo Bar' --target " +
            target + " " + arguments);
    };
    const std::string dupe =
        "zembra-pack: Dupe check: \"foo.bar-grp\" is a dupe, released before as:\n"
        "zembra-pack:   1999-05-01  Foo.Bar-GRP\n";
    for (const char* arguments : {"--dupe-check --dry-run", "--dupe-check=warn"}) {
        SCOPED_TRACE(arguments);
        const test::CommandResult result = pack("foo.bar-grp", arguments);
        // Stopped by a dupe: a status of its own, apart from 1 (not made).
        EXPECT_EQ(result.status, 3);
        EXPECT_NE(result.output.find(dupe), std::string::npos) << result.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "base"));

    test::CommandResult result = pack("New.Release-GRP", "--dupe-check --dry-run");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Dupe check: \"New.Release-GRP\" is not in the dupe database."),
              std::string::npos)
        << result.output;

    useAccount("zembra", "not-the-password");
    result = pack("New.Release-GRP", "--dupe-check");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("zembra-pack: Dupe check failed: Server not available. (Access "
                                 "denied for user 'zembra'@"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("not-the-password"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "base"));
    result = pack("New.Release-GRP", "--dupe-check=warn --dry-run");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Going on without a dupe check"), std::string::npos)
        << result.output;

    EXPECT_EQ(pack("New.Release-GRP", "--dupe-check=sometimes").status, 2);
}

// Calls the check directly, to see the report's flags as well as its text: stop tells whether
// packing must end, failed whether the check could be made at all.
TEST(DupeCheckTest, ExactNameHitsStopAndFailuresStopUnlessWarned) {
    const test::DupeServer server = test::fixtureServer();
    DupeAccount account;
    account.server = server.address();
    account.user = "zembra";
    account.password = server.password;

    DupeCheckReport report = checkBeforePacking(account, "foo.bar-grp", DupeCheckMode::Stop);
    EXPECT_TRUE(report.stop);
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(report.lines, (std::vector<std::string>{
                                "Dupe check: \"foo.bar-grp\" is a dupe, released before as:",
                                "  1999-05-01  Foo.Bar-GRP"}));
    // The whole name, not a pattern.
    for (const char* name : {"Foo.Bar", "Foo.%", "Foo.Bar-GRP' OR ''='"}) {
        // A part of the name, a name with the SQL wildcard % and one that tries to close the
        // quotes must each be compared literally. As a pattern, Foo.% would have matched
        // Foo.Bar-GRP.
        SCOPED_TRACE(name);
        report = checkBeforePacking(account, name, DupeCheckMode::Stop);
        EXPECT_FALSE(report.stop);
        EXPECT_TRUE(report.dupes.empty());
        // One line for a name that is not found, against a heading and a line for the hit above.
        EXPECT_EQ(report.lines.size(), 1u);
    }

    makeNfoOnlyAccount(server);
    DupeAccount nfoOnly = account;
    nfoOnly.user = "nfo_reader";
    nfoOnly.password = "nfo";
    DupeAccount wrongPassword = account;
    wrongPassword.password = "not-the-password";
    const struct {
        DupeAccount account;
        std::string reason;
    } failures[] = {
        {nfoOnly, "Dupe check failed: SELECT command denied"},
        {wrongPassword, "Dupe check failed: Server not available. (Access denied"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.reason);
        report = checkBeforePacking(c.account, "Foo.Bar-GRP", DupeCheckMode::Stop);
        EXPECT_TRUE(report.stop);
        EXPECT_TRUE(report.failed);
        // The next line reads the first entry, so an empty list has to end the test here.
        ASSERT_FALSE(report.lines.empty());
        EXPECT_TRUE(report.lines[0].starts_with(c.reason)) << report.lines[0];
        // The mode changes stop alone; failed stays true, so a caller can still tell that no check
        // took place.
        report = checkBeforePacking(c.account, "Foo.Bar-GRP", DupeCheckMode::Warn);
        EXPECT_FALSE(report.stop);
        EXPECT_TRUE(report.failed);
    }
    EXPECT_EQ(parseDupeCheckMode(""), DupeCheckMode::Stop);
    EXPECT_EQ(parseDupeCheckMode("warn"), DupeCheckMode::Warn);
    EXPECT_EQ(parseDupeCheckMode("sometimes"), std::nullopt);
}

// A program started in the background, its standard output and error going to a file.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& output)
        : output_(output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~BackgroundProgram() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    void signal(int number) { ASSERT_EQ(::kill(pid_, number), 0); }
    // The exit status, or -1 when it did not exit (a signal ended it).
    int wait() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return test::readFile(output_); }

  private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A settings store whose dupe account is the one given.
void writeDupeAccount(const std::string& settingsFile, const std::string& server,
                      const std::string& user, const std::string& password) {
    RegistryStore store(settingsFile);
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettingsKey, true));
    registry.writeString("dupeServer", server);
    if (!user.empty()) {
        registry.writeString("dupeUser", user);
    }
    registry.writeString("dupePassword", password);
}

// How many statements of the account zembra meet the condition on the server's process list.
std::string statementsOfZembra(DatabaseConnection& admin, const std::string& condition) {
    std::optional<ResultSet> result = admin.query(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'zembra' AND "
        "COMMAND = 'Query' AND " +
        condition);
    ResultSet::Row row;
    EXPECT_TRUE(result && result->fetchRow(row)) << admin.error();
    return row.empty() ? std::string("?") : row[0].value_or("?");
}

// Waits until a statement of zembra's waits for a table that another connection has locked.
bool waitForALockedStatement(DatabaseConnection& admin) {
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (statementsOfZembra(admin, "STATE LIKE 'Waiting for table metadata lock%'") == "1") {
            return true;
        }
        ::usleep(100'000);
    }
    return false;
}

// SIGINT or SIGTERM stop the statement on the server, not only the program: otherwise each
// interrupted search holds one of the account's few connections until its time limit.
TEST(DupeInterruptTest, SearchAndPackingCheckStopTheirStatementOnTheServer) {
    // A server of its own, whose tables the test locks: a request then waits on the server until
    // it is stopped.
    const test::PrivateDupeServer server({"Locked.Release-GRP"}, false);
    test::TempDir dir;
    const std::string settingsFile = (dir / "registry.sqlite").string();
    writeDupeAccount(settingsFile, server.server().address(), "zembra", server.server().password);
    std::filesystem::create_directories(dir / "source");
    test::writeFile(dir / "source" / "file.txt", "content");
    std::filesystem::create_directories(dir / "base");
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
    DatabaseConnection locker;
    ASSERT_TRUE(locker.open(server.server().adminOptions("divadevira"))) << locker.error();
    ASSERT_TRUE(locker.execute("LOCK TABLES DUPES WRITE, NFO_DATA WRITE")) << locker.error();
    auto killsSent = [&] {
        std::optional<ResultSet> result = admin.query("SHOW GLOBAL STATUS LIKE 'Com_kill'");
        ResultSet::Row row;
        EXPECT_TRUE(result && result->fetchRow(row) && row.size() == 2 && row[1]) << admin.error();
        return row.size() == 2 && row[1] ? std::stol(*row[1]) : -1L;
    };

    const std::string dupe = (test::programDir() / "zembra-dupe").string();
    const std::string pack = (test::programDir() / "zembra-pack").string();
    const struct {
        std::vector<std::string> arguments;
        int signal;
        std::string message;
    } cases[] = {
        {{dupe, "--settings-file", settingsFile, "Locked"}, SIGINT, "zembra-dupe: interrupted\n"},
        {{dupe, "--settings-file", settingsFile, "--nfo", "Locked.Release-GRP"},
         SIGTERM,
         "zembra-dupe: interrupted\n"},
        {{dupe, "--settings-file", settingsFile, "Locked"}, SIGTERM, "zembra-dupe: interrupted\n"},
        {{pack, "--settings-file", settingsFile, "--source", (dir / "source").string(), "--base",
          (dir / "base").string(), "--archiver", "arj", "--release-name", "Locked Release",
          "--target", "Locked.Release-GRP", "--dupe-check"},
         SIGINT,
         "zembra-pack: interrupted during the dupe check; nothing was made\n"},
        {{pack, "--settings-file", settingsFile, "--source", (dir / "source").string(), "--base",
          (dir / "base").string(), "--archiver", "arj", "--release-name", "Locked Release",
          "--target", "Locked.Release-GRP", "--dupe-check=warn"},
         SIGTERM,
         "zembra-pack: interrupted during the dupe check; nothing was made\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back() + " signal " +
                     std::to_string(c.signal));
        BackgroundProgram program(c.arguments, dir / "output.txt");
        // Until its statement waits for the lock on the server.
        ASSERT_TRUE(waitForALockedStatement(admin)) << program.output();
        const long killsBefore = killsSent();
        program.signal(c.signal);
        EXPECT_EQ(program.wait(), 1);
        EXPECT_EQ(program.output(), c.message);
        // The program asked the server to stop the statement before it ended (a program that
        // only closed its connection would leave it to the server to notice, much later).
        EXPECT_EQ(killsSent(), killsBefore + 1);
        // The server stopped the statement. It sends the error before it marks the connection
        // idle, so the program may end a moment before the list shows it; without the kill
        // the statement would wait on the lock for as long as the test holds it.
        std::string left = statementsOfZembra(admin, "TRUE");
        for (int attempt = 0; attempt < 50 && left != "0"; ++attempt) {
            ::usleep(100'000);
            left = statementsOfZembra(admin, "TRUE");
        }
        EXPECT_EQ(left, "0");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "base"));
}

// A program still connecting to a server that takes the connection and never answers ends
// on the first signal: there is no statement to stop yet, so the attempt is given up.
TEST(DupeInterruptTest, ASignalEndsAProgramStillConnecting) {
    test::TempDir dir;
    const std::string settingsFile = (dir / "registry.sqlite").string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // A server of its own each time: the last one's connection is still in the queue.
        const test::SilentServer silent;
        writeDupeAccount(settingsFile, silent.address(), "", "secret");
        BackgroundProgram program({(test::programDir() / "zembra-dupe").string(), "--settings-file",
                                   settingsFile, "mask"},
                                  dir / "output.txt");
        // Until its connection waits in the queue.
        ASSERT_TRUE(silent.waitForConnection()) << program.output();
        program.signal(signal);
        EXPECT_EQ(program.wait(), 1);
        EXPECT_EQ(program.output(), "zembra-dupe: interrupted\n");
    }
}

// A second signal ends a program whose server stopped answering in the middle of a statement:
// the first asks the server to stop the statement, and that request waits on it too.
TEST(DupeInterruptTest, ASecondSignalEndsAProgramWhoseServerStoppedAnswering) {
    test::PrivateDupeServer server({"Frozen.Release-GRP"}, false);
    test::TempDir dir;
    const std::string settingsFile = (dir / "registry.sqlite").string();
    writeDupeAccount(settingsFile, server.server().address(), "zembra", server.server().password);
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
    DatabaseConnection locker;
    ASSERT_TRUE(locker.open(server.server().adminOptions("divadevira"))) << locker.error();
    ASSERT_TRUE(locker.execute("LOCK TABLES DUPES WRITE")) << locker.error();
    BackgroundProgram program(
        {(test::programDir() / "zembra-dupe").string(), "--settings-file", settingsFile, "Frozen"},
        dir / "output.txt");
    ASSERT_TRUE(waitForALockedStatement(admin)) << program.output();
    // The server stops answering anyone.
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    program.signal(SIGINT);
    ::usleep(200'000);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 128 + SIGTERM) << program.output();
    ::kill(server.pid(), SIGCONT);
}

}  // namespace
}  // namespace zembra
