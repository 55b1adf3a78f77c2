#include "packaging/release_names.h"
#include "packaging/release_paths.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

struct ProposalCase {
    const char* releaseName;
    const char* outer;
    const char* inner;
    const char* target;
};

TEST(ProposeNames, FromTheReleaseName) {
    const ProposalCase cases[] = {
        {"Some Great Tool Pro", "vlt-sg", "vlt-sgtp", "Some.Great.Tool.Pro-VLT"},
        {"X", "vlt-x", "vlt-x", "X-VLT"},
        {"a.*.b", "vlt-a", "vlt-a", "a..b-VLT"},
        {"A*B C", "vlt-ac", "vlt-ac", "AB.C-VLT"},
        {"*X", "vlt--", "vlt--", "X-VLT"},
        {"Tool ", "vlt-t", "vlt-t", "Tool.-VLT"},
        {" ", "vlt- ", "vlt- ", ".-VLT"},
        {"a  b", "vlt-a ", "vlt-a b", "a.b-VLT"},
        {"One Two Three Four Five Six", "vlt-ot", "vlt-ottf", "One.Two.Three.Four.Five.Six-VLT"},
        // Initials are whole characters, lower-cased as the window's name fields do.
        {"\xC3\x9c"
         "ber \xC3\x84pfel",
         "vlt-\xC3\xBC\xC3\xA4", "vlt-\xC3\xBC\xC3\xA4",
         "\xC3\x9c"
         "ber.\xC3\x84pfel-VLT"},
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
    EXPECT_FALSE(proposeNames("", "VLT", names));
}

TEST(DatedNfoFileName, DateAndCleanedReleaseName) {
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, "Some Great Tool Pro"),
              "122198.Some.Great.Tool.Pro.nfo");
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, ""), "122198..nfo");
    EXPECT_EQ(datedNfoFileName(1998, 12, 21, "A. .B"), "122198.A.B.nfo");
    EXPECT_EQ(datedNfoFileName(2007, 1, 5, "x*y"), "010507.xy.nfo");
}

struct TargetCase {
    const char* base;
    const char* target;
    const char* expected;
};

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

}  // namespace
}  // namespace zembra
