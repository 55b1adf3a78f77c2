// Names refused before anything runs: a double quote anywhere in a folder or name of the
// archiver's command line, inner and outer names outside a-z, 0-9, "-", "_".
#include "packaging/command_line_names.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

// Feeds sets of names to releaseRunNamesRefusal, which answers with an empty string for usable
// names and otherwise with a message naming the bad field. Each test starts from a copy of this
// usable set and spoils one field, so a refusal points at that field alone. Six fields are tried
// with a quote, the inner and outer name also with other characters.
const ReleaseRunNames kUsable = {"/src/tool",      "/rel",  "Tool-VLT",
                                 "/rel/Tool-VLT/", "vlt-t", "vlt-t"};

TEST(CommandLineNames, DoubleQuoteInAnyFolderOrNameIsRefusedByName) {
    EXPECT_EQ(releaseRunNamesRefusal(kUsable), "");
    struct QuoteCase {
        std::string ReleaseRunNames::*field;
        std::string what;
    };
    const QuoteCase cases[] = {
        {&ReleaseRunNames::sourceFolder, "source folder"},
        {&ReleaseRunNames::baseFolder, "base folder"},
        {&ReleaseRunNames::targetFolder, "target folder"},
        {&ReleaseRunNames::targetDirectory, "target directory"},
        {&ReleaseRunNames::innerName, "inner file name"},
        {&ReleaseRunNames::outerName, "outer file name"},
    };
    for (const QuoteCase& c : cases) {
        // A fresh copy per case keeps the quote of the case before out of this one, so the message
        // has to name the field under test.
        ReleaseRunNames names = kUsable;
        names.*c.field = "Evil\" -d \"X";
        EXPECT_EQ(releaseRunNamesRefusal(names),
                  "The " + c.what +
                      " cannot hold a double quote (\"), which would break the archiver's "
                      "command line: Evil\" -d \"X\nChoose a name without it.");
    }
}

TEST(CommandLineNames, InnerAndOuterNamesFollowTheFileNameRule) {
    ReleaseRunNames names = kUsable;
    names.innerName = "vlt-sg[";
    // rfind from position 0 can match only at the start, so 0 means the message begins with this
    // text.
    EXPECT_EQ(
        releaseRunNamesRefusal(names).rfind("The inner file name \"vlt-sg[\" cannot be used", 0),
        0u);
    names = kUsable;
    names.outerName = "a b";
    EXPECT_EQ(releaseRunNamesRefusal(names).rfind("The outer file name \"a b\" cannot be used", 0),
              0u);
    // An empty outer name is accepted, an empty inner one is refused with a message of its own.
    names.outerName = "";
    EXPECT_EQ(releaseRunNamesRefusal(names), "");
    names.innerName = "";
    EXPECT_EQ(releaseRunNamesRefusal(names).rfind("The inner file name is empty", 0), 0u);
}

}  // namespace
}  // namespace zembra
