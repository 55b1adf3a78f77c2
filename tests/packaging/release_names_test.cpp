/*
 * Pins down how release, file and folder names are made, refused and turned into paths. A release
 * name becomes proposals for an outer name, an inner name and a target folder. Typed names are
 * judged by refusal functions that return the reason as text, empty when there is none. Base and
 * target then join into an absolute directory ending in a slash. The final test works on disk, in
 * a temporary home folder that HOME points to.
 */
#include "packaging/release_names.h"
#include "packaging/release_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/defaults.h"
#include "support/test_support.h"

namespace zembra {
namespace {

struct ProposalCase {
    const char* releaseName;
    const char* outer;
    const char* inner;
    const char* target;
};

// Words are split at spaces, and their initials follow "vlt-": at most two for the outer name, at
// most four for the inner, so neither passes 8 characters. "One Two Three Four Five Six" gives
// "ot" and "ottf". The double space in "a  b" counts as an empty word whose initial is "-", hence
// "a-" and "a-b". The target folder keeps every word but drops "*".
TEST(ProposeNames, FromTheReleaseName) {
    const ProposalCase cases[] = {
        {"Some Great Tool Pro", "vlt-sg", "vlt-sgtp", "Some.Great.Tool.Pro-VLT"},
        {"X", "vlt-x", "vlt-x", "X-VLT"},
        {"a.*.b", "vlt-a", "vlt-a", "a..b-VLT"},
        {"A*B C", "vlt-ac", "vlt-ac", "AB.C-VLT"},
        {"*X", "vlt--", "vlt--", "X-VLT"},
        {"Tool ", "vlt-t", "vlt-t", "Tool.-VLT"},
        {"One Two Three Four Five Six", "vlt-ot", "vlt-ottf", "One.Two.Three.Four.Five.Six-VLT"},
        // Inner and outer names hold only a-z, 0-9, "-" and "_"; any other initial, a whole
        // character, becomes "-".
        {" ", "vlt--", "vlt--", ".-VLT"},
        {"a  b", "vlt-a-", "vlt-a-b", "a.b-VLT"},
        {"\xC3\x9c"
         "ber \xC3\x84pfel",
         "vlt---", "vlt---",
         "\xC3\x9c"
         "ber.\xC3\x84pfel-VLT"},
        {"Some Game [Proper]", "vlt-sg", "vlt-sg-", "Some.Game.-Proper--VLT"},
        {"9 lives_2", "vlt-9l", "vlt-9l", "9.lives_2-VLT"},
        // The target folder is one file name: no "/", control character, double quote or
        // wildcard.
        {"AC/DC Tool", "vlt-at", "vlt-at", "AC-DC.Tool-VLT"},
        {"Odd \"Names\" Tool", "vlt-o-", "vlt-o-t", "Odd.-Names-.Tool-VLT"},
        {"Tab\tName? x", "vlt-tx", "vlt-tx", "Tab-Name-.x-VLT"},
    };
    for (const ProposalCase& c : cases) {
        ProposedNames names;
        ASSERT_TRUE(proposeNames(c.releaseName, "VLT", names)) << c.releaseName;
        EXPECT_EQ(names.outerName, c.outer) << c.releaseName;
        EXPECT_EQ(names.innerName, c.inner) << c.releaseName;
        EXPECT_EQ(names.targetFolder, c.target) << c.releaseName;
    }
}

TEST(ProposeNames, ShortNameIsUpperCasedAndEmptyNameProposesNothing) {
    ProposedNames names;
    ASSERT_TRUE(proposeNames("Foo", "abc", names));
    EXPECT_EQ(names.targetFolder, "Foo-ABC");
    // names still holds the values from the call above, so the return value is what tells the
    // caller that nothing was proposed.
    EXPECT_FALSE(proposeNames("", "VLT", names));
}

// The date is written as month, day and two-digit year, each padded to two digits: 2007, 1, 5
// gives 010507. An empty release name is accepted here, unlike in proposeNames, and leaves two
// dots side by side.
TEST(DatedNfoFileName, DateAndCleanedReleaseName) {
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, "Some Great Tool Pro"),
              "122198.Some.Great.Tool.Pro.nfo");
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, ""), "122198..nfo");
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, "A. .B"), "122198.A.B.nfo");
    EXPECT_EQ(datedNfoFileName(2007, 1, 5, "x*y"), "010507.xy.nfo");
    EXPECT_EQ(datedNfoFileName(2026, 12, 23, "AC/DC Tool"), "122326.AC-DC.Tool.nfo");
    EXPECT_EQ(datedNfoFileName(2026, 12, 23, "a\"b\x01[c]?"), "122326.a-b--c--.nfo");
}

TEST(FileNameRefusal, InnerAndOuterNamesHoldOnlyPlainCharacters) {
    for (const char* name : {"vlt-sgtp", "a_b-9", "x"}) {
        EXPECT_EQ(innerNameRefusal(name), "") << name;
        EXPECT_EQ(outerNameRefusal(name), "") << name;
    }
    // An outer name may be left empty, an inner name may not.
    EXPECT_EQ(outerNameRefusal(""), "");
    const std::string rule =
        "it may hold only the letters a to z, the digits 0 to 9, \"-\" and \"_\", which every "
        "archiver and ZIP reader keeps as they are.";
    EXPECT_EQ(innerNameRefusal(""), "The inner file name is empty: " + rule);
    EXPECT_EQ(innerNameRefusal("vlt-sg[p"),
              "The inner file name \"vlt-sg[p\" cannot be used (it holds \"[\"): " + rule);
    // Each offending character is listed once, in order of first appearance and as a whole UTF-8
    // character, although the two-byte one occurs twice in the name.
    EXPECT_EQ(outerNameRefusal("vlt-\xC3\xBCt \xC3\xBC"),
              "The outer file name \"vlt-\xC3\xBCt \xC3\xBC\" cannot be used (it holds "
              "\"\xC3\xBC\", \" \"): " +
                  rule);
    EXPECT_EQ(innerNameRefusal("Ab*\"."),
              "The inner file name \"Ab*\".\" cannot be used (it holds \"A\", \"*\", \"\"\", "
              "\".\"): " +
                  rule);
    EXPECT_NE(outerNameRefusal("a\tb").find("(it holds a control character)"), std::string::npos);
}

struct TargetCase {
    const char* base;
    const char* target;
    const char* expected;
};

// A relative base is taken from the program folder and ".." is resolved, so "/prog" with "../rel"
// gives "/rel". An empty base means the program folder itself, but an empty base with an empty
// target gives an empty result.
TEST(TargetDirectory, JoinsBaseAndTargetUnderTheProgramFolder) {
    const TargetCase cases[] = {
        {"/rel", "Foo-VLT", "/rel/Foo-VLT/"},
        {"/rel/", "Foo-VLT", "/rel/Foo-VLT/"},
        {"output/", "Foo-VLT", "/prog/output/Foo-VLT/"},
        {"", "Foo-VLT", "/prog/Foo-VLT/"},
        {"/rel", "", "/rel/"},
        {"../rel", "a/../Foo", "/rel/Foo/"},
        {"", "", ""},
    };
    for (const TargetCase& c : cases) {
        EXPECT_EQ(targetDirectory("/prog", c.base, c.target), c.expected)
            << c.base << " + " << c.target;
    }
}

TEST(BaseDirectory, AbsoluteWithTrailingSlash) {
    EXPECT_EQ(baseDirectory("/prog", "/rel"), "/rel/");
    EXPECT_EQ(baseDirectory("/prog", "output/"), "/prog/output/");
    EXPECT_EQ(baseDirectory("/prog", ""), "/prog/");
    EXPECT_EQ(fileNamePart("clean/tolvane98.nfo"), "tolvane98.nfo");
    EXPECT_EQ(fileNamePart("file_id.diz"), "file_id.diz");
}

TEST(DefaultBaseFolder, LiesInTheHomeFolderAndIsMadeWhenFirstNeeded) {
    test::TempDir home;
    test::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    const std::string releases = (home / "Releases").string();
    EXPECT_EQ(expandHomeFolder("~"), home.path().string());
    EXPECT_EQ(expandHomeFolder("~/Releases"), releases);
    // Only a "~" that stands alone or before the first slash is replaced; another user's home is
    // left as typed.
    EXPECT_EQ(expandHomeFolder("~user/x"), "~user/x");
    EXPECT_EQ(expandHomeFolder("a/~/b"), "a/~/b");
    EXPECT_EQ(targetDirectory("/prog", setting::kOptionsDefaultPackagedFolder, "Foo-VLT"),
              releases + "/Foo-VLT/");
    // A relative folder the user stored still lies in the program's folder.
    EXPECT_EQ(targetDirectory("/prog", "output/", "Foo-VLT"), "/prog/output/Foo-VLT/");

    const std::string base = baseDirectory("/prog", setting::kOptionsDefaultPackagedFolder);
    EXPECT_EQ(base, releases + "/");
    EXPECT_EQ(createDefaultBaseFolder(setting::kOptionsDefaultPackagedFolder, base), "");
    EXPECT_TRUE(std::filesystem::is_directory(releases));
    EXPECT_EQ(createDefaultBaseFolder(setting::kOptionsDefaultPackagedFolder, base), "")
        << "made once";

    // Any other folder is the user's: a missing one is not made.
    const std::string typed = (home / "typo").string();
    // The empty result means no error, not that the folder exists, which the next check shows.
    EXPECT_EQ(createDefaultBaseFolder(typed, typed + "/"), "");
    EXPECT_FALSE(std::filesystem::exists(typed));

    // A regular file in place of the home folder makes creation fail for every user, root
    // included.
    test::writeFile(home / "file", "");
    test::ScopedEnvironmentVariable fileAsHome("HOME", (home / "file").string());
    const std::string blocked = baseDirectory("/prog", setting::kOptionsDefaultPackagedFolder);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the system's reason open.
    EXPECT_EQ(createDefaultBaseFolder(setting::kOptionsDefaultPackagedFolder, blocked)
                  .rfind("Cannot create the base folder " + blocked + " (", 0),
              0u);
}

}  // namespace
}  // namespace zembra
