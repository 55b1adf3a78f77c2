#pragma once

// The symbols of one block and how the block is sent: whole file stored, stored block, static
// or dynamic Huffman codes, whichever the sizes decide.

#include <array>
#include <cstdint>
#include <string>

#include "zip/deflate.h"
#include "zip/deflate_bit_writer.h"
#include "zip/deflate_tables.h"
#include "zip/deflate_trees.h"

namespace zembra::deflate {

// Block types as sent in the block header.
enum class BlockType : uint8_t { stored = 0, fixed = 1, dynamic = 2, wholeFileStored = 3 };

// How the last flushed block was sent, and the sizes in bytes that decided it.
struct BlockChoice {
    BlockType type = BlockType::stored;
    uint64_t storedBytes = 0;
    int64_t fixedBytes = 0;
    int64_t dynamicBytes = 0;
};

class BlockEncoder {
  public:
    // Prepares a new file: output empty, total 0, a new block. estimateBlocks: end blocks
    // early when their matches suggest it (levels above 2).
    void startFile(DeflateStreams& streams, const std::string& fileName, bool estimateBlocks);

    // Record one symbol. inputLength: bytes since the block start. True when the block is full.
    bool tallyLiteral(uint8_t literal, uint64_t inputLength) {
        literals_[symbolCount_] = literal;
        ++literalTree_.frequency[literal];
        return nextSymbol(inputLength);
    }
    bool tallyMatch(uint32_t distance, uint32_t length, uint64_t inputLength) {
        const uint32_t lengthMinus3 = length - kMinMatch;
        const uint32_t distanceMinus1 = distance - 1;
        literals_[symbolCount_] = static_cast<uint8_t>(lengthMinus3);
        distances_[matchCount_++] = static_cast<uint16_t>(distanceMinus1);
        ++literalTree_.frequency[kLiterals + 1 + kTables.lengthCode[lengthMinus3]];
        ++distanceTree_.frequency[distanceCodeOf(distanceMinus1)];
        flags_[symbolCount_ >> 3] |= static_cast<uint8_t>(1u << (symbolCount_ & 7));
        return nextSymbol(inputLength) || matchCount_ == kDistanceBufferSize;
    }

    // Sends the current block. bytes: the block's input, or null when it has slid out of the
    // window. For the last block the output is flushed and the result is the number of
    // compressed bytes of the file; otherwise 0.
    uint64_t flush(const uint8_t* bytes, uint64_t storedLength, bool last, DeflateEntry& entry);

    const BlockChoice& lastBlock() const { return lastBlock_; }

  private:
    // Counts the symbol just stored (only a match can fill the distance buffer, so the caller
    // tests that one).
    bool nextSymbol(uint64_t inputLength) {
        ++symbolCount_;
        if (estimateBlocks_ && (symbolCount_ & 0xFFF) == 0 && worthEndingEarly(inputLength))
            [[unlikely]] {
            return true;
        }
        return symbolCount_ == kLiteralBufferSize - 1;
    }
    bool worthEndingEarly(uint64_t inputLength) const;
    void startBlock();
    void classifyText(DeflateEntry& entry) const;
    int buildCodeLengthTree();
    void sendTreeDescription(int codeLengthCodes);
    void sendSymbols(const Code* literalCodes, const Code* distanceCodes);
    void sendStoredBlock(const uint8_t* bytes, uint32_t length, bool last);

    std::array<uint8_t, kLiteralBufferSize> literals_{};     // literal bytes or match lengths − 3
    std::array<uint16_t, kDistanceBufferSize> distances_{};  // match distances − 1
    // One bit per symbol, 1 for a match (bit i % 8 of byte i / 8); the bytes in use are
    // cleared when a block starts.
    std::array<uint8_t, kFlagBufferSize> flags_{};
    uint32_t symbolCount_ = 0;
    uint32_t matchCount_ = 0;

    Tree literalTree_;
    Tree distanceTree_;
    Tree codeLengthTree_;
    TreeBuilder builder_;
    BlockBits bits_;
    uint64_t totalBits_ = 0;
    BitWriter writer_;
    DeflateStreams* streams_ = nullptr;
    const std::string* fileName_ = nullptr;
    bool estimateBlocks_ = false;
    BlockChoice lastBlock_;
};

}  // namespace zembra::deflate
