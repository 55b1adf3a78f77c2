#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
    EXPECT_EQ(utf8ToCp437Exact(cp437ToUtf8(all)), all);
}

TEST(Cp437, DrawingCharactersAndMissingOnes) {
    EXPECT_EQ(cp437ToCodePoint(0xC9), U'\u2554');  // box drawing double down and right
    EXPECT_EQ(cp437ToCodePoint(0xB0), U'\u2591');  // light shade
    EXPECT_EQ(utf8ToCp437("caf\xC3\xA9"), "caf\x82");
    // The euro sign and CJK text are not in CP437; malformed UTF-8 counts as missing too.
    EXPECT_EQ(utf8ToCp437("\xE2\x82\xAC x \xE6\x97\xA5"), "? x ?");
    EXPECT_EQ(utf8ToCp437("a\xFFz"), "a?z");
    EXPECT_FALSE(utf8ToCp437Exact("\xE2\x82\xAC"));
    EXPECT_FALSE(utf8ToCp437Exact("a\xC3"));
    EXPECT_TRUE(isValidUtf8("\xE6\x97\xA5 caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("caf\xE9"));
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
}  // namespace zembra
