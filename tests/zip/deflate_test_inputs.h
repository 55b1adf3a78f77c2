/*
 * Builds test data from seeds and passes them to DeflateCompressor through streams held in memory.
 * The generators draw from mt19937, so a seed gives the same bytes each time; executableBytes,
 * headerText and, by default, mixed also take in files of the machine and differ between systems.
 * compressWith connects the parts: Streams supplies the input and collects the output, the entry
 * lets the compressor write into a Result, and the collected data are then moved there. Streams
 * keeps a reference to the input, which must live through the call.
 */
#pragma once

// Inputs for the deflate tests and a way to run the compressor on them, shared by
// deflate_test and deflate_golden (which writes deflate_test_golden.inc).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/deflate.h"

namespace zembra::deflate_test {

inline std::string randomBytes(size_t size, uint32_t seed) {
    // The standard fixes the sequence of mt19937. Using its raw values, not a std distribution
    // whose results vary by library, keeps the bytes equal everywhere, which the golden outputs
    // need.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Printable characters in random order: text that is nearly all literals.
inline std::string printableNoise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(size, ' ');
    for (auto& c : text) {
        // Gives 32 to 126, space to tilde, so no byte counts as binary.
        c = static_cast<char>(32 + random() % 95);
    }
    return text;
}

// English-like text: words from a small vocabulary with punctuation and line breaks.
inline std::string wordText(size_t size, uint32_t seed) {
    // Adding, removing or moving a word changes the text for a given seed, and with it golden
    // outputs built on this function.
    static const char* const kWords[] = {
        "the",      "release", "archive", "volume", "of",       "and",    "disk",  "install",
        "notes",    "a",       "to",      "is",     "compress", "window", "file",  "packaging",
        "folder",   "with",    "in",      "zip",    "nfo",      "date",   "tag",   "for",
        "level",    "block",   "tree",    "stored", "dynamic",  "static", "match", "length",
        "distance", "hash",    "chain",   "lazy",   "quickly",  "brown",  "fox",   "jumps"};
    std::mt19937 random(seed);
    std::string text;
    size_t column = 0;
    while (text.size() < size) {
        const std::string word = kWords[random() % std::size(kWords)];
        text += word;
        // Counts letters of words but not separators, so lines come out somewhat longer than 70
        // characters.
        column += word.size();
        const uint32_t r = random() % 16;
        if (r == 0) {
            text += ". ";
        } else if (r == 1) {
            text += ", ";
        } else {
            text += ' ';
        }
        if (column > 70) {
            text += '\n';
            column = 0;
        }
    }
    // Cuts the last word if need be. With the same seed, a shorter text is therefore the beginning
    // of a longer one.
    text.resize(size);
    return text;
}

// The first bytes of a file on this machine, or empty when none of the candidates exists.
inline std::string machineFile(std::initializer_list<const char*> candidates, size_t limit) {
    for (const char* path : candidates) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            continue;
        }
        std::string bytes(limit, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(limit));
        // A file shorter than limit makes the read fail at its end, but gcount still tells how
        // many bytes arrived.
        bytes.resize(static_cast<size_t>(in.gcount()));
        // A file that opens but yields nothing is passed over for the next candidate.
        if (!bytes.empty()) {
            return bytes;
        }
    }
    return {};
}

inline std::string executableBytes() {
    std::string bytes =
        machineFile({"/bin/bash", "/usr/bin/bash", "/bin/ls", "/proc/self/exe"}, 1 << 20);
    // The fallback is never empty, which mixed relies on when it takes a remainder by the size of
    // its source.
    return bytes.empty() ? randomBytes(1 << 16, 7) : bytes;
}

inline std::string headerText() {
    std::string text;
    for (const char* path :
         {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h",
          "/usr/include/unistd.h", "/usr/include/zlib.h"}) {
        // One path per call, so that all headers found are joined; a single list would stop at the
        // first.
        text += machineFile({path}, 1 << 20);
    }
    return text.empty() ? wordText(200000, 11) : text;
}

// Binary-like data: records of counters, small numbers and flags, as in tables and images.
inline std::string structuredBinary(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes;
    uint32_t counter = 0;
    while (bytes.size() < size) {
        // Each record has 16 bytes: a counter rising by 1 to 3, a value below 200, one of 0 to 7
        // in the top byte, and a constant.
        counter += 1 + random() % 3;
        const uint32_t fields[4] = {counter, static_cast<uint32_t>(random() % 200),
                                    static_cast<uint32_t>(random() % 8) << 24, 0xFFFF0000u};
        for (uint32_t field : fields) {
            for (int i = 0; i < 4; ++i) {
                // Lowest byte first by shifting, so the data do not depend on the byte order of
                // the machine. A counter of 5 becomes 05 00 00 00.
                bytes += static_cast<char>((field >> (8 * i)) & 0xFF);
            }
        }
    }
    bytes.resize(size);
    return bytes;
}

inline std::string repetitive(size_t size) {
    std::string bytes;
    while (bytes.size() < size / 2) {
        bytes += "abcabcabd";
    }
    // The first half repeats nine letters, the rest is zero bytes. For an odd size the zeros get
    // the extra byte.
    bytes.resize(size / 2);
    bytes.append(size - bytes.size(), '\0');
    return bytes;
}

// Text, binary records, random and repetitive pieces of varying sizes, one after the other;
// with machineCode also pieces of an executable of this machine (not for golden outputs).
inline std::string mixed(size_t size, bool machineCode = true) {
    const std::string text = wordText(1 << 20, 3);
    const std::string records = structuredBinary(1 << 20, 4);
    const std::string noise = randomBytes(1 << 20, 5);
    const std::string runs = repetitive(1 << 20);
    // Without machine code the records fill the fifth place, so there are still five sources to
    // draw from.
    const std::string code = machineCode ? executableBytes() : records;
    const std::string* sources[] = {&text, &records, &noise, &runs, &code};
    std::mt19937 random(9);
    std::string bytes;
    while (bytes.size() < size) {
        const std::string& source = *sources[random() % 5];
        // Pieces are 1,000 to 300,999 bytes long, limited to the source, which may be a small
        // executable.
        const size_t length = std::min<size_t>(1000 + random() % 300000, source.size());
        // The + 1 allows a piece that ends exactly at the end of the source and keeps the divisor
        // from being 0 when the piece is the whole source.
        const size_t start = random() % (source.size() - length + 1);
        bytes.append(source, start, length);
    }
    bytes.resize(size);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Running the compressor

struct Streams : DeflateStreams {
    explicit Streams(const std::string& input, size_t maxRead = SIZE_MAX)
        : input(input), maxRead(maxRead) {}

    size_t read(uint8_t* data, size_t size) override {
        // Gives the smallest of the request, the rest of the input and maxRead. At the end of the
        // input this is 0, which tells the caller that nothing is left.
        size = std::min({size, input.size() - position, maxRead});
        std::memcpy(data, input.data() + position, size);
        position += size;
        ++reads;
        return size;
    }
    void write(const uint8_t* data, size_t size) override {
        // Checked before appending, so a failing write leaves the output as it was. Reaching the
        // limit exactly is still allowed, and SIZE_MAX turns the check off.
        if (failAfterBytes != SIZE_MAX && output.size() + size > failAfterBytes) {
            throw std::runtime_error("disk full");
        }
        output.append(reinterpret_cast<const char*>(data), size);
        largestWrite = std::max(largestWrite, size);
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }

    const std::string& input;
    size_t maxRead;
    size_t position = 0;
    size_t reads = 0;
    size_t failAfterBytes = SIZE_MAX;
    size_t largestWrite = 0;
    std::string output;
    std::vector<std::string> messages;
};

struct Result {
    std::string output;
    uint64_t count = 0;
    uint16_t flags = 0;
    uint16_t method = 8;
    // 2 is neither of the values the tests accept, so a field that was not written shows up.
    uint16_t internalAttributes = 2;
    std::vector<std::string> messages;
    size_t largestWrite = 0;
};

inline Result compressWith(DeflateCompressor& compressor, const std::string& input, int level,
                           uint16_t flags = 0, size_t maxRead = SIZE_MAX) {
    Streams streams(input, maxRead);
    // Leaves room for input that does not shrink: 1,000 bytes reserve 1,000 + 125 + 64 = 1,189.
    streams.output.reserve(input.size() + input.size() / 8 + 64);
    Result result;
    result.flags = flags;
    const std::string name = "file.bin";
    // The entry refers to fields of result, so result must exist before the call, and the
    // compressor's changes are in it afterwards.
    result.count = compressor.compress(
        streams, level, DeflateEntry{result.flags, result.method, result.internalAttributes, name});
    // EXPECT instead of ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns a Result.
    EXPECT_EQ(streams.position, input.size()) << "not all input was read";
    result.output = std::move(streams.output);
    result.messages = std::move(streams.messages);
    result.largestWrite = streams.largestWrite;
    return result;
}

inline Result compress(const std::string& input, int level, uint16_t flags = 0,
                       size_t maxRead = SIZE_MAX) {
    // A new compressor for each call makes this the reference that reused compressors are compared
    // with.
    DeflateCompressor compressor;
    return compressWith(compressor, input, level, flags, maxRead);
}

// The fixed inputs of the golden outputs, by name. No pieces of this machine's files in them.
inline std::map<std::string, std::function<std::string()>> goldenInputs() {
    // The names are the keys by which the golden table finds its input. Changing a size, a seed or
    // a generator calls for a new table.
    return {
        {"Text100k", [] { return wordText(100000, 21); }},
        {"Random70k", [] { return randomBytes(70000, 22); }},
        {"Binary120k", [] { return structuredBinary(120000, 23); }},
        {"Repetitive200k", [] { return repetitive(200000); }},
        {"Mixed150k", [] { return mixed(150000, false); }},
    };
}

}  // namespace zembra::deflate_test
