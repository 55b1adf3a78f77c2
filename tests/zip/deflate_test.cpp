/*
 * Runs the compressor on generated inputs and judges the result from two sides: zlib inflates the
 * stream back to the input, and a small decoder exposes blocks and tokens so that tests can
 * compare the choices behind the bytes. Round trips and match tests go through compress, which
 * builds a new compressor per call, while the reuse tests keep one compressor across files and
 * compare with a fresh one. The block tests feed literals straight to the block encoder. Golden
 * checksums pin the exact output, and the final tests compare the CRC-32 functions with zlib's.
 */
#include "zip/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "zip/crc32_paths.h"
#include "zip/deflate_block.h"

#include "deflate_test_inputs.h"
#include "zip/deflate_test_allocations.h"

namespace zembra {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// True under AddressSanitizer. It cuts the large round trips down to levels 1 and 6 and drops the
// odd levels from the golden test, because instrumented code runs much slower.
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check in the same condition.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

using namespace deflate_test;

// zlib's raw inflate, the independent reader of our streams.
std::string zlibInflate(const std::string& stream, size_t expectedSize) {
    // Zero initialisation matters: null zalloc, zfree and opaque make zlib use its own allocator.
    z_stream z{};
    // Negative window bits mean raw deflate without zlib header and checksum; 15 allows distances
    // up to 32,768.
    if (inflateInit2(&z, -15) != Z_OK) {
        throw std::runtime_error("inflateInit2");
    }
    // The spare byte exposes a stream that decodes to too much. One byte extra comes back and
    // fails the caller's comparison; with still more, inflate runs out of room and does not report
    // Z_STREAM_END. It also keeps the buffer from being empty when expectedSize is 0.
    std::string output(expectedSize + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    // One call has to finish the job, since all input and the whole output buffer are given at
    // once. Any status but Z_STREAM_END is therefore a failure.
    const int status = inflate(&z, Z_FINISH);
    // Bytes left over after the final block count as an error too, because the compressed size of
    // an entry must end where its stream ends.
    const bool allInputUsed = z.avail_in == 0;
    output.resize(z.total_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END || !allInputUsed) {
        throw std::runtime_error("inflate failed with " + std::to_string(status));
    }
    return output;
}

// What the entry's data decode to: stored bytes as they are, deflate through zlib.
std::string decodeEntry(const Result& result, size_t expectedSize) {
    return result.method == 0 ? result.output : zlibInflate(result.output, expectedSize);
}

// ---------------------------------------------------------------------------------------------
// A small RFC 1951 decoder that also reports the blocks and the symbols, so that tests can see
// which matches and block types the compressor chose.

struct Token {
    uint32_t length = 0;  // 0 for a literal
    uint32_t distance = 0;
    uint8_t literal = 0;
    // Compares all three fields, so a literal has to carry length and distance 0 and a match has
    // to carry literal 0, as lit, match and the decoder build them.
    bool operator==(const Token&) const = default;
};

Token lit(char c) {
    return Token{0, 0, static_cast<uint8_t>(c)};
}
Token match(uint32_t length, uint32_t distance) {
    return Token{length, distance, 0};
}

// One decoded block. The start of block n + 1 is also the end of block n, which the tests use to
// see how far a block reaches.
struct Block {
    int type = 0;  // 0 stored, 1 static, 2 dynamic
    bool last = false;
    size_t start = 0;  // offset of its first byte in the decoded data
    std::vector<Token> tokens;
};

struct Decoded {
    std::vector<Block> blocks;
    std::string data;
};

// Holds the stream by reference, so the string must outlive the decoder. The bit position is not
// reset, so one object serves for one run. Malformed input ends in a runtime_error.
class Decoder {
  public:
    explicit Decoder(const std::string& stream) : stream_(stream) {}

    Decoded run() {
        Decoded decoded;
        for (bool last = false; !last;) {
            Block block;
            // A block header is one bit for the last block, then two bits for the type. A first
            // byte of 0x05 thus reads as last = 1 and type = 2.
            block.last = last = bits(1) == 1;
            block.type = static_cast<int>(bits(2));
            block.start = decoded.data.size();
            if (block.type == 0) {
                stored(block, decoded.data);
            } else if (block.type == 1) {
                // The static code lengths: 288 for literals and lengths, then 30 for distances in
                // the same vector. Symbols 286 and 287 must be counted although they stand for no
                // length, because they take part in numbering the 8-bit and 9-bit codes. If one
                // turns up, codes rejects it.
                std::vector<uint8_t> lengths(288 + 30);
                std::fill(lengths.begin(), lengths.begin() + 144, 8);
                std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
                std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
                std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
                std::fill(lengths.begin() + 288, lengths.end(), 5);
                codes(Huffman(lengths.data(), 288), Huffman(lengths.data() + 288, 30), block,
                      decoded.data);
            } else if (block.type == 2) {
                dynamic(block, decoded.data);
            } else {
                throw std::runtime_error("block type 3");
            }
            decoded.blocks.push_back(std::move(block));
        }
        return decoded;
    }

  private:
    // Canonical code tables: how many codes each length has, and the symbols sorted by length,
    // then by value. Lengths {2, 1, 0, 2} give counts[1] = 1, counts[2] = 2 and symbols starting
    // 1, 0, 3, which stands for the codes 0, 10 and 11.
    struct Huffman {
        Huffman(const uint8_t* lengths, int count) : counts(16), symbols() {
            for (int n = 0; n < count; ++n) {
                ++counts[lengths[n]];
            }
            // Symbols of length 0 have no code. Leaving them counted would push the offsets of all
            // real codes back.
            counts[0] = 0;
            std::vector<int> offsets(16);
            for (int length = 1; length < 16; ++length) {
                offsets[length] = offsets[length - 1] + counts[length - 1];
            }
            symbols.resize(count);
            for (int n = 0; n < count; ++n) {
                if (lengths[n] != 0) {
                    // Walking n upwards keeps symbols of equal length in ascending order, as
                    // canonical numbering demands.
                    symbols[offsets[lengths[n]]++] = n;
                }
            }
        }
        std::vector<int> counts;
        std::vector<int> symbols;
    };

    // Reads a number whose first bit in the stream is its lowest, taking each byte from its low
    // end. A count of 0 gives 0 without touching the stream, which length and distance codes
    // without extra bits rely on.
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bitPosition_ / 8 >= stream_.size()) {
                throw std::runtime_error("stream ends early");
            }
            const auto byte = static_cast<uint8_t>(stream_[bitPosition_ / 8]);
            value |= static_cast<uint32_t>((byte >> (bitPosition_ % 8)) & 1) << i;
            ++bitPosition_;
        }
        return value;
    }

    // Canonical codes: codes of one length are consecutive, read most significant bit first.
    int decode(const Huffman& h) {
        // code is what was read so far, first the smallest code of the current length, and index
        // the place of that code's symbol. With the lengths {2, 1, 0, 2} and the bits 1, 1: at
        // length 1, 1 - 0 is not below 1, so index becomes 1 and first 2; at length 2, code is 3,
        // and 3 - 2 = 1 selects symbols[2], which is 3.
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length < 16; ++length) {
            code |= static_cast<int>(bits(1));
            const int count = h.counts[length];
            if (code - first < count) {
                return h.symbols[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        // Reached when the bits match no code of up to 15 bits, for example the two 5-bit patterns
        // that the static distance code leaves free.
        throw std::runtime_error("bad code");
    }

    // Its bytes count as literal tokens.
    void stored(Block& block, std::string& out) {
        // Stored data start at a byte boundary, so the rest of the current byte is skipped:
        // position 3 moves to 8, while 16 stays.
        bitPosition_ = (bitPosition_ + 7) / 8 * 8;
        const uint32_t length = bits(16);
        // The length is followed by its bitwise complement. The check catches a reader that has
        // lost its place in the stream before it copies wrong bytes.
        if ((bits(16) ^ 0xFFFF) != length) {
            throw std::runtime_error("stored length complement");
        }
        for (uint32_t i = 0; i < length; ++i) {
            out += static_cast<char>(bits(8));
            block.tokens.push_back(Token{0, 0, static_cast<uint8_t>(out.back())});
        }
    }

    void dynamic(Block& block, std::string& out) {
        // The three counts are sent less their minimum, so zero bits here still mean 257 literal
        // codes, one distance code and four code length codes.
        const int literalCodes = static_cast<int>(bits(5)) + 257;
        const int distanceCodes = static_cast<int>(bits(5)) + 1;
        const int lengthCodes = static_cast<int>(bits(4)) + 4;
        // The order in which the 3-bit lengths arrive. Entries beyond lengthCodes are not sent;
        // they keep the vector's 0 and so get no code.
        static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::vector<uint8_t> codeLengthLengths(19);
        for (int i = 0; i < lengthCodes; ++i) {
            codeLengthLengths[kOrder[i]] = static_cast<uint8_t>(bits(3));
        }
        const Huffman codeLengths(codeLengthLengths.data(), 19);
        // Literal and distance lengths form one sequence, and a repeat may run across the border
        // between them. They are split at literalCodes only after all have been read.
        std::vector<uint8_t> lengths;
        while (static_cast<int>(lengths.size()) < literalCodes + distanceCodes) {
            const int symbol = decode(codeLengths);
            if (symbol < 16) {
                lengths.push_back(static_cast<uint8_t>(symbol));
            } else if (symbol == 16) {
                // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
                if (lengths.empty()) {
                    throw std::runtime_error("repeat without a length");
                }
                lengths.insert(lengths.end(), 3 + bits(2), lengths.back());
            } else {
                // Both symbols write zeros: 17 gives 3 to 10 of them, 18 gives 11 to 138.
                lengths.insert(lengths.end(), symbol == 17 ? 3 + bits(3) : 11 + bits(7), 0);
            }
        }
        // The loop looks at the size only before each symbol, so a final repeat can overshoot.
        // That is an error of the stream, not something to trim.
        if (static_cast<int>(lengths.size()) != literalCodes + distanceCodes) {
            throw std::runtime_error("lengths run past the end");
        }
        codes(Huffman(lengths.data(), literalCodes),
              Huffman(lengths.data() + literalCodes, distanceCodes), block, out);
    }

    // Decodes symbols up to the end-of-block symbol 256, appending the bytes to out and one token
    // per literal or match. Each table pairs a base with a number of extra bits: symbol 265 is
    // code 8, base 11 with one extra bit, so length 11 or 12.
    void codes(const Huffman& literals, const Huffman& distances, Block& block, std::string& out) {
        static const uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t kDistanceBase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                   4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                   9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int symbol = decode(literals);
            if (symbol < 256) {
                out += static_cast<char>(symbol);
                block.tokens.push_back(Token{0, 0, static_cast<uint8_t>(symbol)});
            } else if (symbol == 256) {
                return;
            } else {
                const int code = symbol - 257;
                if (code >= 29) {
                    throw std::runtime_error("bad length code");
                }
                // The order of reads is fixed by the format: length extra bits, distance code,
                // distance extra bits. Changing it would shift all that follows.
                const uint32_t length = kLengthBase[code] + bits(kLengthExtra[code]);
                const int distanceCode = decode(distances);
                if (distanceCode >= 30) {
                    throw std::runtime_error("bad distance code");
                }
                const uint32_t distance =
                    kDistanceBase[distanceCode] + bits(kDistanceExtra[distanceCode]);
                // out holds the data of earlier blocks as well, so a match may reach back across a
                // block border but not before the start of the data.
                if (distance > out.size()) {
                    throw std::runtime_error("distance too far back");
                }
                // Copies byte by byte because source and target may overlap. With distance 1, each
                // step reads the byte just appended, which turns one byte into a run.
                for (uint32_t i = 0; i < length; ++i) {
                    out += out[out.size() - distance];
                }
                block.tokens.push_back(Token{length, distance, 0});
            }
        }
    }

    const std::string& stream_;
    size_t bitPosition_ = 0;
};

// Throws on a malformed stream. Unlike zlibInflate it does not look at bytes after the last block,
// so a test that cares about them has to use zlib as well.
Decoded decodeBlocks(const std::string& stream) {
    return Decoder(stream).run();
}

std::vector<Token> literals(const std::string& text) {
    std::vector<Token> tokens;
    for (char c : text) {
        tokens.push_back(lit(c));
    }
    return tokens;
}

// The left side is a copy that gets extended, so a shared prefix can be the start of several
// expected lists without being changed.
std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------------
// Round trips at every level

struct RoundTripCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // A function instead of a finished string, so that an input, up to 10 MB here, is built just
    // for the test that runs it.
    std::function<std::string()> make;
    bool large;  // in the sanitizer build only at a few levels
};

const std::vector<RoundTripCase>& roundTripCases() {
    // Several sizes sit around limits of the format: 258 is the longest match, 32,768 the farthest
    // distance and 65,535 the longest stored block. Random65540 therefore cannot fit into one
    // stored block.
    static const std::vector<RoundTripCase> cases = {
        {"Empty", [] { return std::string(); }, false},
        {"OneByte", [] { return std::string("x"); }, false},
        {"Run258", [] { return std::string(258, 'a'); }, false},
        {"Run259", [] { return std::string(259, 'a'); }, false},
        {"Run259AfterByte", [] { return "b" + std::string(259, 'a'); }, false},
        {"Text32767", [] { return wordText(32767, 1); }, false},
        {"Text32768", [] { return wordText(32768, 1); }, false},
        {"Text32769", [] { return wordText(32769, 1); }, false},
        {"Text65535", [] { return wordText(65535, 1); }, false},
        {"Mixed65536", [] { return mixed(65536); }, false},
        {"Mixed65537", [] { return mixed(65537); }, false},
        {"Random65540", [] { return randomBytes(65540, 2); }, false},
        {"Text300k", [] { return wordText(300000, 4); }, false},
        {"Headers", [] { return headerText(); }, false},
        {"Executable", [] { return executableBytes(); }, true},
        {"Random200k", [] { return randomBytes(200000, 6); }, false},
        {"Repetitive", [] { return repetitive(600000); }, false},
        {"Mixed10MB", [] { return mixed(10 << 20); }, true},
    };
    return cases;
}

// The parameters are an index into roundTripCases and a level. An index keeps the parameter small
// and printable.
class RoundTrip : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(RoundTrip, ZlibInflatesToTheInput) {
    const auto [index, level] = GetParam();
    const RoundTripCase& c = roundTripCases()[index];
    if (kSanitizerBuild && c.large && level != 1 && level != 6) {
        GTEST_SKIP() << "large input only at levels 1 and 6 in the sanitizer build";
    }
    const std::string input = c.make();
    const Result result = compress(input, level);
    EXPECT_EQ(result.count, result.output.size());
    EXPECT_TRUE(result.method == 0 || result.method == 8);
    // Result starts this field at 2, so a 0 or 1 shows that the compressor has set it.
    EXPECT_TRUE(result.internalAttributes == 0 || result.internalAttributes == 1);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(decodeEntry(result, input.size()), input);
    if (result.method == 0) {
        EXPECT_LE(input.size(), 65536u) << "a whole stored file fits the window";
    }
}

// Makes 18 times 10 tests with names such as Text32767_Level6. The 18 must equal the size of the
// case table, as an index beyond it would read past the end.
INSTANTIATE_TEST_SUITE_P(EveryLevel, RoundTrip,
                         ::testing::Combine(::testing::Range<size_t>(0, 18),
                                            ::testing::Range(0, 10)),
                         [](const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
                             return std::string(roundTripCases()[std::get<0>(info.param)].name) +
                                    "_Level" + std::to_string(std::get<1>(info.param));
                         });

// The range above is a plain number. Without this check, a case added to the table would silently
// not run.
TEST(Deflate, RoundTripCaseTableMatchesTheInstantiation) {
    EXPECT_EQ(roundTripCases().size(), 18u);
}

TEST(Deflate, ShortReadsStillGiveAValidStream) {
    const std::string input = mixed(300000);
    for (int level : {0, 3, 6, 9}) {
        SCOPED_TRACE(level);
        // The stream hands out at most 777 bytes per read. A read shorter than requested must not
        // be taken for the end of the input.
        const Result result = compress(input, level, 0, 777);
        EXPECT_EQ(decodeEntry(result, input.size()), input);
    }
}

// ---------------------------------------------------------------------------------------------
// The entry fields and the whole-file store

TEST(Deflate, EmptyFileIsStoredAsTextWithNoBytes) {
    // Text is the expected answer even without any byte; the rule text / 4 >= binary, used further
    // down, agrees, as 0 >= 0 holds.
    for (int level = 0; level <= 9; ++level) {
        const Result result = compress("", level);
        EXPECT_EQ(result.count, 0u);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.method, 0);
        EXPECT_EQ(result.internalAttributes, 1);
    }
}

// Random bytes leave nothing to gain, so the output has to be the input itself without any block
// header. About 473 of 1,000 such bytes lie in 7 to 127, and 473 / 4 = 118 is below the 527
// others, hence attribute 0.
TEST(Deflate, SmallRandomFileIsStoredWholeUnchanged) {
    const std::string input = randomBytes(1000, 42);
    for (int level : {0, 6, 9}) {
        const Result result = compress(input, level);
        EXPECT_EQ(result.method, 0);
        EXPECT_EQ(result.output, input);
        EXPECT_EQ(result.count, input.size());
        EXPECT_EQ(result.internalAttributes, 0);
    }
}

TEST(Deflate, CompressibleFileIsDeflated) {
    const std::string input = wordText(5000, 8);
    const Result result = compress(input, 6);
    EXPECT_EQ(result.method, 8);
    EXPECT_LT(result.output.size(), input.size() / 2);
    EXPECT_EQ(result.internalAttributes, 1);
    EXPECT_LE(result.largestWrite, 1024u) << "compressed output leaves in pieces of 1,024 bytes";
}

TEST(Deflate, LevelBitsOfFlags) {
    struct Case {
        int level;
        uint16_t flagsBefore;
        uint16_t flagsAfter;
    };
    // Levels 0 to 2 add 4, levels 3 to 7 add nothing, and 8 and 9 add 2. Bits that were set before
    // must survive, as when 0x0800 becomes 0x0804 at level 2.
    const Case cases[] = {
        {0, 0, 4},           {1, 0, 4},  {2, 0, 4},           {3, 0, 0},
        {4, 0, 0},           {5, 0, 0},  {6, 0, 0},           {7, 0, 0},
        {8, 0, 2},           {9, 0, 2},  {6, 0x0808, 0x0808}, {2, 0x0800, 0x0804},
        {9, 0x0001, 0x0003}, {-1, 0, 4}, {10, 0, 2},  // out of range: the nearest level
    };
    const std::string input = wordText(3000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const Result result = compress(input, c.level, c.flagsBefore);
        EXPECT_EQ(result.flags, c.flagsAfter);
        EXPECT_EQ(decodeEntry(result, input.size()), input);
    }
}

// ---------------------------------------------------------------------------------------------
// Matching

TEST(Deflate, LevelZeroTakesTheFirstMatchOnTheChain) {
    // At the last "abc" the chain offers "abcQ" (3 bytes) before "abcdefgh" (8 bytes).
    const std::string input = "_abcdefgh#abcQ%abcdefgh";
    // The first "abcdefgh" starts at offset 1, "abcQ" at 10 and the last "abcdefgh" at 15. The
    // distances follow from that: 10 - 1 = 9 here, then 15 - 10 = 5 or 15 - 1 = 14.
    const std::vector<Token> prefix = literals("_abcdefgh#") + std::vector{match(3, 9)};
    struct Case {
        int level;
        std::vector<Token> tokens;
    };
    const Case cases[] = {
        // Positions inside the first match were not entered, so "defgh" finds only offset 4.
        {0, prefix + literals("Q%") + std::vector{match(3, 5), match(5, 14)}},
        {1, prefix + literals("Q%") + std::vector{match(8, 14)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The output is read as deflate blocks, so the test also depends on this short input not
        // being stored whole.
        const Decoded decoded = decodeBlocks(compress(input, c.level).output);
        ASSERT_EQ(decoded.blocks.size(), 1u);
        EXPECT_EQ(decoded.blocks[0].tokens, c.tokens);
        EXPECT_EQ(decoded.data, input);
    }
}

TEST(Deflate, PositionsInsideAMatchEnterTheChainsUpToTheInsertLimit) {
    // "bcd" at the end finds offset 2, or offset 7 when the match "abcd" was entered.
    const std::string input = "_abcd-abcd+bcd";
    const std::vector<Token> prefix = literals("_abcd-") + std::vector{match(4, 5), lit('+')};
    struct Case {
        int level;
        Token last;
    };
    // The last "bcd" starts at offset 11, so the distance is 11 - 2 = 9 or 11 - 7 = 4. Level 0
    // leaves out the positions inside the 4-byte match; levels 1 and 3 enter them.
    const Case cases[] = {{0, match(3, 9)}, {1, match(3, 4)}, {3, match(3, 4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const Decoded decoded = decodeBlocks(compress(input, c.level).output);
        ASSERT_EQ(decoded.blocks.size(), 1u);
        EXPECT_EQ(decoded.blocks[0].tokens, prefix + std::vector{c.last});
    }
}

TEST(Deflate, LazyLevelsPreferTheLongerMatchOneByteLater) {
    // At "abcdefgh" the greedy loop takes "abc" (from "abc!"); the lazy loop finds the longer
    // "bcdefgh" one position later and sends the "a" as a literal.
    const std::string input = "_bcdefgh_abc!abcdefgh";
    const Decoded fast = decodeBlocks(compress(input, 3).output);
    const Decoded lazy = decodeBlocks(compress(input, 6).output);
    // The last "abcdefgh" starts at offset 13. The greedy way matches "abc" at 9 and then "defgh"
    // from 16 back to 3; the lazy way needs a single match, from 14 back to 1.
    const std::vector<Token> greedy =
        literals("_bcdefgh_abc!") + std::vector{match(3, 4), match(5, 13)};
    EXPECT_EQ(fast.blocks[0].tokens, greedy);
    EXPECT_EQ(lazy.blocks[0].tokens, literals("_bcdefgh_abc!a") + std::vector{match(7, 13)});
}

TEST(Deflate, ThreeByteMatchesFartherThan4096AreNotUsedByTheLazyLoop) {
    // "qrs" occurs again 5,004 bytes later; nothing in between repeats it.
    std::string filler;
    while (filler.size() < 5000) {
        // Capital and small letters alternate, so no two small letters are neighbours and "qrs"
        // cannot arise inside the filler.
        filler += static_cast<char>('A' + filler.size() % 23);
        filler += static_cast<char>('a' + filler.size() % 19);
    }
    filler.resize(5000);
    // The first "qrs" is at offset 1 and the last at 4 + 5000 + 1 = 5005, which gives the distance
    // 5,004.
    const std::string input = "_qrs" + filler + "#qrs";
    auto tokensEndingInput = [&](int level) {
        const Decoded decoded = decodeBlocks(compress(input, level).output);
        EXPECT_EQ(decoded.data, input);
        std::vector<Token> all;
        // The input may be split into several blocks, so the tokens are joined before the end is
        // cut off.
        for (const Block& block : decoded.blocks) {
            all = all + block.tokens;
        }
        // The minimum keeps the start iterator inside the vector if there are fewer than three
        // tokens.
        return std::vector<Token>(all.end() - std::min<size_t>(3, all.size()), all.end());
    };
    const std::vector<Token> lazyEnd = tokensEndingInput(6);
    const std::vector<Token> fastEnd = tokensEndingInput(1);
    EXPECT_EQ(lazyEnd, literals("qrs"));
    EXPECT_EQ(fastEnd.back(), match(3, 5004));
}

// ---------------------------------------------------------------------------------------------
// Blocks

// Drives a block encoder with literals only, as the compressor does for data without repeats.
struct LiteralBlocks {
    LiteralBlocks() { encoder->startFile(streams, name, false); }

    // Sends bytes as one block; inWindow: the encoder may store them.
    uint64_t send(const std::string& bytes, bool inWindow, bool last) {
        for (char byte : bytes) {
            encoder->tallyLiteral(static_cast<uint8_t>(byte), bytes.size());
        }
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // A null pointer takes storing out of the choice, as for bytes that have left the window.
        // After the last block, the returned count has to cover the output of all blocks, not of
        // this one alone.
        return encoder->flush(inWindow ? data : nullptr, bytes.size(), last, entry);
    }

    // Order matters below: streams refers to noInput, and entry is built from the fields above it.
    // The object has to stay where it was made, as a copy's stream would still refer to the old
    // one's input.
    std::unique_ptr<deflate::BlockEncoder> encoder = std::make_unique<deflate::BlockEncoder>();
    const std::string noInput;
    Streams streams{noInput};
    const std::string name = "x";
    uint16_t flags = 0;
    // Starts as deflate; a whole-file store is recognised by its change to 0.
    uint16_t method = 8;
    uint16_t attributes = 2;
    DeflateEntry entry{flags, method, attributes, name};
};

TEST(Deflate, BlockTypeFollowsTheSizes) {
    using deflate::BlockType;
    const std::string noise = randomBytes(600, 3);
    struct Case {
        const char* what;
        bool inWindow;
        bool last;
        bool blockBefore;
        BlockType type;
    };
    // Random bytes make storing the cheapest way, and the cases differ in whether it is allowed.
    // Only a block that is both first and last can become a whole stored file; without the bytes,
    // the static codes win because trees would cost more than they save.
    const Case cases[] = {
        {"first and last block, in the window", true, true, false, BlockType::wholeFileStored},
        {"last block after another", true, true, true, BlockType::stored},
        {"not the last block", true, false, false, BlockType::stored},
        {"bytes slid out of the window", false, true, false, BlockType::fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiteralBlocks blocks;
        if (c.blockBefore) {
            // Once a block is out, the entry is committed to deflate and the next one can no
            // longer be stored whole.
            blocks.send("a", false, false);
        }
        uint64_t count = blocks.send(noise, c.inWindow, c.last);
        // Taken by value before the "z" block below makes a choice of its own.
        const deflate::BlockChoice choice = blocks.encoder->lastBlock();
        if (!c.last) {
            // Without a last block the stream has no end, and zlib could not finish reading it.
            count = blocks.send("z", false, true);
        }
        EXPECT_EQ(choice.type, c.type);
        EXPECT_EQ(count, blocks.streams.output.size());
        if (c.type == BlockType::wholeFileStored) {
            EXPECT_EQ(blocks.method, 0);
            EXPECT_EQ(blocks.streams.output, noise);
        } else {
            const std::string expected = (c.blockBefore ? "a" : "") + noise + (c.last ? "" : "z");
            EXPECT_EQ(blocks.method, 8);
            EXPECT_EQ(zlibInflate(blocks.streams.output, expected.size()), expected);
        }
    }
}

TEST(Deflate, EqualStaticAndDynamicSizesSendStatic) {
    // Random literal blocks near the size where the dynamic trees' cost equals the static
    // codes' extra bits; take the first whose sizes tie.
    bool found = false;
    // Sizes run from 900 to 1,099 bytes. The seeds are fixed, so the search meets the same
    // candidates on each run.
    for (uint32_t seed = 0; seed < 2000 && !found; ++seed) {
        const std::string bytes = randomBytes(900 + seed % 200, seed);
        LiteralBlocks blocks;
        // Storing is ruled out by the missing window; otherwise it would win for random bytes and
        // hide the comparison of the two codes.
        blocks.send(bytes, false, true);
        const deflate::BlockChoice& choice = blocks.encoder->lastBlock();
        // Candidates without a tie are not wasted: they check that the smaller size wins.
        if (choice.fixedBytes != choice.dynamicBytes) {
            EXPECT_EQ(choice.type, choice.fixedBytes < choice.dynamicBytes
                                       ? deflate::BlockType::fixed
                                       : deflate::BlockType::dynamic);
            continue;
        }
        found = true;
        EXPECT_EQ(choice.type, deflate::BlockType::fixed);
        const Decoded decoded = decodeBlocks(blocks.streams.output);
        ASSERT_EQ(decoded.blocks.size(), 1u);
        EXPECT_EQ(decoded.blocks[0].type, 1);
        EXPECT_EQ(decoded.data, bytes);
        // The file is this single block, so the size predicted by the encoder must be the size of
        // the whole output.
        EXPECT_EQ(static_cast<int64_t>(blocks.streams.output.size()), choice.fixedBytes);
    }
    EXPECT_TRUE(found) << "no block with equal sizes among the candidates";
}

TEST(Deflate, IncompressibleDataInsideAFileIsAStoredBlock) {
    const std::string input = wordText(100000, 1) + randomBytes(100000, 2) + wordText(100000, 3);
    for (int level : {1, 6}) {
        SCOPED_TRACE(level);
        const Result result = compress(input, level);
        ASSERT_EQ(result.method, 8);
        const Decoded decoded = decodeBlocks(result.output);
        EXPECT_EQ(decoded.data, input);
        EXPECT_EQ(zlibInflate(result.output, input.size()), input);
        size_t storedInside = 0;
        // Looks at inner blocks, leaving out the first and the last. Written as i + 1 < size so
        // that nothing is subtracted from an unsigned size.
        for (size_t i = 1; i + 1 < decoded.blocks.size(); ++i) {
            const Block& block = decoded.blocks[i];
            if (block.type == 0) {
                ++storedInside;
                // The random part covers offsets 100,000 to 200,000. A stored block starting
                // outside it would hold text, which compresses well.
                EXPECT_GE(block.start, 100000u);
                EXPECT_LE(block.start, 200000u);
            }
        }
        EXPECT_GE(storedInside, 1u);
        EXPECT_NE(decoded.blocks.front().type, 0);
        EXPECT_NE(decoded.blocks.back().type, 0);
    }
}

TEST(Deflate, TextOrBinaryIsJudgedFromTheFirstBlockOnly) {
    struct Case {
        const char* what;
        std::string first;
        std::string rest;
        uint16_t attributes;
    };
    const Case cases[] = {
        {"text, then much binary", printableNoise(100000, 1), randomBytes(600000, 2), 1},
        {"binary, then much text", randomBytes(60000, 3), printableNoise(600000, 4), 0},
    };
    for (const Case& c : cases) {
        for (int level : {1, 6}) {
            SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
            const std::string input = c.first + c.rest;
            const Result result = compress(input, level);
            EXPECT_EQ(result.internalAttributes, c.attributes);
            const Decoded decoded = decodeBlocks(result.output);
            ASSERT_GE(decoded.blocks.size(), 2u);
            // The second block starts where the first ends, so this proves that the first block
            // saw nothing of the second part.
            EXPECT_LE(decoded.blocks[1].start, c.first.size()) << "first block within part one";
            EXPECT_EQ(decoded.data, input);
            // The literals of the whole file would have given the other answer.
            size_t text = 0;
            size_t binary = 0;
            for (const Block& block : decoded.blocks) {
                for (const Token& token : block.tokens) {
                    if (token.length == 0) {
                        ++(token.literal >= 7 && token.literal < 128 ? text : binary);
                    }
                }
            }
            // Case one over the whole file: about 383,600 text and 316,400 binary bytes, and
            // 383,600 / 4 is less than 316,400, so 0 instead of 1. Case two: about 628,400 and
            // 31,600, which gives 1 instead of 0. The check keeps the inputs suited to tell the
            // two ways of judging apart.
            EXPECT_NE(text / 4 >= binary ? 1 : 0, c.attributes);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One compressor for many files

TEST(Deflate, OutputDoesNotDependOnEarlierFiles) {
    const std::string earlier = mixed(200000);
    const std::string input = wordText(70000, 5) + randomBytes(300, 1);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        const std::string fresh = compress(input, level).output;

        DeflateCompressor used;
        // The earlier file is far longer than 32 KB and leaves window and hash chains full of
        // foreign data. A match against them would change the second output.
        compressWith(used, earlier, level);
        EXPECT_EQ(compressWith(used, input, level).output, fresh);

        // A file that failed halfway leaves its bytes in the window.
        DeflateCompressor failed;
        Streams streams(earlier);
        // The write that would pass 5,000 bytes throws out of compress. The earlier file must
        // compress to more than that, or nothing fails and the test reports it.
        streams.failAfterBytes = 5000;
        uint16_t flags = 0, method = 8, attributes = 2;
        const std::string name = "x";
        EXPECT_THROW(failed.compress(streams, level, DeflateEntry{flags, method, attributes, name}),
                     std::runtime_error);
        EXPECT_EQ(compressWith(failed, input, level).output, fresh);
    }
}

// Small files after one another: each clears only what it left behind, and the next one must
// still come out as from a fresh compressor (also after a file that slid the window).
TEST(Deflate, SmallFilesInARowCompressAsFromAFreshCompressor) {
    // The text of 3,000 bytes comes first, after random bytes and after an empty file, so one
    // input meets three different pasts. The 2-byte file is shorter than the shortest match, which
    // is 3.
    const std::vector<std::string> files = {
        wordText(3000, 7),   wordText(20000, 8),   repetitive(40000), mixed(200000),
        wordText(5000, 9),   randomBytes(700, 10), wordText(3000, 7), structuredBinary(60000, 11),
        wordText(64000, 12), wordText(2, 13),      std::string(),     wordText(3000, 7)};
    for (int level : {1, 3, 6, 9}) {
        SCOPED_TRACE(level);
        DeflateCompressor used;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(compressWith(used, files[i], level).output, compress(files[i], level).output);
        }
    }
}

TEST(Deflate, CompressingAllocatesNothing) {
    const std::string input = mixed(1 << 20);
    // Built before the counting starts, so memory taken by its construction is not charged to
    // compress.
    DeflateCompressor compressor;
    for (int level : {1, 6}) {
        Streams streams(input);
        // Room for twice the input, so that appending in write does not allocate and blur the
        // count.
        streams.output.reserve(input.size() * 2);
        uint16_t flags = 0, method = 8, attributes = 2;
        const std::string name = "x";
        // Read after all set-up of this round, directly before the call that is measured.
        const long before = test::allocationCount();
        compressor.compress(streams, level, DeflateEntry{flags, method, attributes, name});
        EXPECT_EQ(test::allocationCount(), before) << "level " << level;
    }
}

// Our own bytes for fixed inputs, so that work on speed cannot change the output unnoticed.
// After a deliberate change of the output, deflate_golden writes the table anew.
TEST(Deflate, GoldenOutputs) {
    const std::map<std::string, std::function<std::string()>> inputs = goldenInputs();
    struct Golden {
        const char* input;
        int level;
        uint32_t crc;
        size_t size;
    };
    const std::vector<Golden> golden = {
#include "deflate_test_golden.inc"
    };
    // Ten levels for each input. An input added without writing the table anew fails here.
    ASSERT_EQ(golden.size(), inputs.size() * 10);
    for (const Golden& g : golden) {
        if (kSanitizerBuild && g.level % 2 == 1) {
            continue;  // the same code; half the levels suffice there
        }
        const std::string output = compress(inputs.at(g.input)(), g.level).output;
        // Uses our own crc32, so a fault there fails this test too; the CRC tests below tell the
        // two apart.
        EXPECT_EQ(crc32(0, output.data(), output.size()), g.crc) << g.input << " level " << g.level;
        EXPECT_EQ(output.size(), g.size) << g.input << " level " << g.level;
    }
}

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST(Crc32, MatchesZlibOnRandomSizesAndAlignments) {
    const std::string data = randomBytes(1 << 18, 77);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    struct Path {
        const char* name;
        uint32_t (*function)(uint32_t, const void*, size_t);
    };
    std::vector<Path> paths = {{"crc32", crc32}, {"plain", crc32_paths::plain}};
    // The carryless function is called only where it is reported as available; elsewhere the other
    // two are compared.
    if (crc32_paths::carrylessAvailable()) {
        paths.push_back({"carryless", crc32_paths::carryless});
    }
    std::mt19937 random(5);
    // Sizes sit just around 8, 16, 64, 80, 128 and 256, where code working in blocks turns to its
    // leftovers. The largest leaves 64 bytes free, so adding an offset of up to 63 stays inside
    // the data.
    std::vector<size_t> sizes = {
        0,  1,  3,   7,   8,   15,  16,  17,   63,   64,    65,
        79, 80, 127, 128, 129, 255, 256, 1000, 4099, 65536, (1 << 18) - 64};
    for (int i = 0; i < 300; ++i) {
        sizes.push_back(random() % 5000);
    }
    for (const Path& path : paths) {
        for (size_t size : sizes) {
            const size_t offset = random() % 64;
            // About a quarter start at 0 like a new checksum; the others continue from an
            // arbitrary value. The generator runs on from path to path, so each gets other offsets
            // and starts.
            const uint32_t start = (random() % 4 == 0) ? 0 : random();
            // The leading :: selects zlib's function; a bare crc32 in this namespace is our own.
            const uint32_t expected =
                static_cast<uint32_t>(::crc32(start, bytes + offset, static_cast<uInt>(size)));
            ASSERT_EQ(path.function(start, bytes + offset, size), expected)
                << path.name << " size " << size << " offset " << offset;
        }
    }
}

TEST(Crc32, ContinuesAcrossPieces) {
    const std::string data = randomBytes(100000, 1);
    const uint32_t whole = crc32(0, data.data(), data.size());
    uint32_t pieces = 0;
    // Pieces of 1, 4, 13, 40 and so on, the last cut to what remains. Position moves by the old
    // step before the step grows; swapping the two would skip bytes.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
        const size_t size = std::min(step, data.size() - at);
        pieces = crc32(pieces, data.data() + at, size);
    }
    EXPECT_EQ(pieces, whole);
    // The published check value of CRC-32 pins the result itself, while the comparison above only
    // shows that pieces and whole agree.
    EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace
}  // namespace zembra
