#include "platform/text_case.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

TEST(TextCase, UnicodeLettersChangeAndOtherBytesStay) {
    EXPECT_EQ(utf8ToLower("VLT-\xC3\x9C\xC3\x84 \xCE\x95"), "vlt-\xC3\xBC\xC3\xA4 \xCE\xB5");
    EXPECT_EQ(utf8ToUpper("abc-\xC3\xBC\xC3\xA4"), "ABC-\xC3\x9C\xC3\x84");
    // Bytes that are not UTF-8, digits and signs pass unchanged; a zero byte too.
    EXPECT_EQ(utf8ToLower(std::string("A\xFF"
                                      "B\0C1*",
                                      6)),
              std::string("a\xFF"
                          "b\0c1*",
                          6));
    EXPECT_EQ(utf8ToUpper(""), "");
}

TEST(TextCase, LengthCountsCharacters) {
    EXPECT_EQ(utf8Length("\xC3\xBC"
                         "bergr\xC3\xB6\xC3\x9F"),
              8u);
    EXPECT_EQ(utf8Length("\xE6\x97\xA5x"), 2u);
    EXPECT_EQ(utf8Length("a\xFF\xFE"), 3u);
    EXPECT_EQ(utf8CharacterLength("\xC3\xBC", 0), 2u);
    EXPECT_EQ(utf8CharacterLength("\xC3", 0), 1u);  // cut short
}

}  // namespace
}  // namespace zembra
