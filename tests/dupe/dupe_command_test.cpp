// zembra-dupe and the dupe check before packing, against the fixture's server.
#include <gtest/gtest.h>

#include "dupe/database_connection.h"
#include "dupe/dupe_check.h"
#include "dupe_test_server.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

// An account that may read the NFOs but not the release names: every search fails.
void makeNfoOnlyAccount(const test::DupeServer& server) {
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.adminOptions())) << admin.error();
    ASSERT_TRUE(
        admin.execute("CREATE USER IF NOT EXISTS 'nfo_reader'@'%' IDENTIFIED BY 'nfo';"
                      "GRANT SELECT ON divadevira.NFO_DATA TO 'nfo_reader'@'%'"))
        << admin.error();
}

class DupeCommandTest : public ::testing::Test {
  protected:
    DupeCommandTest() { useAccount("zembra", server_.password); }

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
        return test::runCommand("'" + (test::programDir() / "zembra-dupe").string() +
                                "' --settings-file '" + settingsFile() + "' " + arguments +
                                (withErrors ? "" : " 2>/dev/null"));
    }

    test::DupeServer server_ = test::fixtureServer();
    test::TempDir dir_;
};

TEST_F(DupeCommandTest, SearchPrintsDateAndNameNewestFirst) {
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
    result = dupe("--nfo Nfo.Missing-GRP");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "zembra-dupe: NFO not available.\n");
}

TEST_F(DupeCommandTest, FailuresExitWithOneAndTheReason) {
    makeNfoOnlyAccount(server_);
    useAccount("nfo_reader", "nfo");
    test::CommandResult result = dupe("foo");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.starts_with("zembra-dupe: Dupe search failed: SELECT command denied"))
        << result.output;

    useAccount("zembra", "not-the-password");
    result = dupe("foo");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.starts_with(
        "zembra-dupe: Server not available. (Access denied for user 'zembra'@"))
        << result.output;
    EXPECT_EQ(result.output.find("not-the-password"), std::string::npos);
    result = dupe("--nfo Nfo.Present-GRP");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Access denied"), std::string::npos) << result.output;
}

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
        SCOPED_TRACE(name);
        report = checkBeforePacking(account, name, DupeCheckMode::Stop);
        EXPECT_FALSE(report.stop);
        EXPECT_TRUE(report.dupes.empty());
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
        ASSERT_FALSE(report.lines.empty());
        EXPECT_TRUE(report.lines[0].starts_with(c.reason)) << report.lines[0];
        report = checkBeforePacking(c.account, "Foo.Bar-GRP", DupeCheckMode::Warn);
        EXPECT_FALSE(report.stop);
        EXPECT_TRUE(report.failed);
    }
    EXPECT_EQ(parseDupeCheckMode(""), DupeCheckMode::Stop);
    EXPECT_EQ(parseDupeCheckMode("warn"), DupeCheckMode::Warn);
    EXPECT_EQ(parseDupeCheckMode("sometimes"), std::nullopt);
}

}  // namespace
}  // namespace zembra
