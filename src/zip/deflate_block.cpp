/*
 * Collects the literals and matches of one deflate block and, when the block ends, sends it in
 * whichever form the computed sizes favour. startFile resets the per-file state, the tally methods
 * fill the symbol buffers and frequency counts, and flush turns those counts into Huffman trees,
 * compares the sizes, sends the block and begins the next one. bits_ gathers the predicted cost of
 * the current block while the trees are built, and totalBits_ adds up what the file has used so
 * far. The literal and distance trees must be built before the code-length tree, which describes
 * their lengths.
 */
#include "zip/deflate_block.h"

#include <algorithm>
#include <cstring>

namespace zembra::deflate {

void BlockEncoder::startFile(DeflateStreams& streams, const std::string& fileName,
                             bool estimateBlocks) {
    // Only the addresses of the streams and the name are kept, so both objects must outlive the
    // file's last flush.
    streams_ = &streams;
    fileName_ = &fileName;
    estimateBlocks_ = estimateBlocks;
    writer_.start(streams);
    totalBits_ = 0;
    startBlock();
}

void BlockEncoder::startBlock() {
    literalTree_.clearFrequencies();
    distanceTree_.clearFrequencies();
    codeLengthTree_.clearFrequencies();
    // The end-of-block symbol is sent once per block but never tallied, so it is counted here to
    // get a code and its share of the size.
    literalTree_.frequency[kEndOfBlock] = 1;
    bits_ = {};
    // Uses the old symbolCount_, so it must come before the reset below; 10 symbols clear 2 bytes.
    // tallyMatch only sets bits, so a leftover 1 would send a later literal as a match.
    std::memset(flags_.data(), 0, std::min<size_t>((symbolCount_ >> 3) + 1, flags_.size()));
    symbolCount_ = 0;
    matchCount_ = 0;
}

// A rough size of the block so far, literals at 8 bits and matches at 8 bits plus their
// distance code: many short distances mean the block compresses well and should end here.
bool BlockEncoder::worthEndingEarly(uint64_t inputLength) const {
    // For 4,096 symbols with 1,000 matches at distance code 10 (4 extra bits) this gives 32,768 +
    // 9,000 bits, or 5,221 bytes, so the block ends if it covers 10,444 input bytes or more.
    uint64_t outputBits = static_cast<uint64_t>(symbolCount_) * 8;
    for (int code = 0; code < kDistanceCodes; ++code) {
        outputBits +=
            static_cast<uint64_t>(distanceTree_.frequency[code]) * (5 + kDistanceExtraBits[code]);
    }
    return matchCount_ < symbolCount_ / 2 && outputBits / 8 < inputLength / 2;
}

// Text when the bytes 7..127 outnumber the others at least four to one.
void BlockEncoder::classifyText(DeflateEntry& entry) const {
    uint64_t text = 0;
    uint64_t binary = 0;
    for (int n = 0; n < kLiterals; ++n) {
        (n >= 7 && n < 128 ? text : binary) += literalTree_.frequency[n];
    }
    // The division drops the remainder: with 100 binary literals, 399 text ones give 0 and 400
    // give 1. A block without literals counts as text.
    entry.internalAttributes = text / 4 >= binary ? 1 : 0;
}

// Returns how many code-length codes are sent (in kCodeLengthOrder, at least 4).
int BlockEncoder::buildCodeLengthTree() {
    struct Counter {
        Tree& tree;
        void single(int length) { ++tree.frequency[length]; }
        void repeat(int) { ++tree.frequency[kRepeatPrevious]; }
        void zeros(int count) { ++tree.frequency[count <= 10 ? kRepeatZeros : kRepeatManyZeros]; }
    } counter{codeLengthTree_};
    // This pass only counts the run symbols. sendTreeDescription repeats the same walk to send
    // them, so the lengths must not change in between.
    describeLengths(literalTree_.length, literalTree_.maxCode, counter);
    describeLengths(distanceTree_.length, distanceTree_.maxCode, counter);
    builder_.build(codeLengthTree_, kCodeLengthKind, bits_);

    int last = kCodeLengthCodes - 1;
    while (last > 3 && codeLengthTree_.length[kCodeLengthOrder[last]] == 0) {
        --last;
    }
    // Three bits per length sent, plus the three count fields: last = 15 adds 48 + 14 = 62 bits.
    // build has already added the run symbols with their extra bits.
    bits_.dynamic += 3 * (last + 1) + 5 + 5 + 4;
    return last + 1;
}

void BlockEncoder::sendTreeDescription(int codeLengthCodes) {
    // End-of-block has a code in each block, so maxCode is at least 256 and the field runs from 0
    // to 29 (maxCode 285).
    writer_.send(literalTree_.maxCode + 1 - 257, 5);
    writer_.send(distanceTree_.maxCode + 1 - 1, 5);
    writer_.send(codeLengthCodes - 4, 4);
    for (int rank = 0; rank < codeLengthCodes; ++rank) {
        writer_.send(codeLengthTree_.length[kCodeLengthOrder[rank]], 3);
    }

    struct Sender {
        BlockEncoder& encoder;
        // Guards a state the tree building never produces: a length without a code.
        bool sendable(int symbol, const char* message) {
            const int length = encoder.codeLengthTree_.length[symbol];
            if (length == 0 || length > kMaxBits) {
                encoder.streams_->showMessage(message + *encoder.fileName_);
                return false;
            }
            return true;
        }
        void single(int length) {
            if (sendable(length, "Length out of range! - ")) {
                encoder.writer_.send(encoder.codeLengthTree_.codes[length]);
            }
        }
        void repeat(int count) {
            if (sendable(kRepeatPrevious, "Length out of range! -")) {
                encoder.writer_.send(encoder.codeLengthTree_.codes[kRepeatPrevious]);
            }
            // describeLengths reports 3 to 6 copies, which become 0 to 3 and fit two bits.
            encoder.writer_.send(count - 3, 2);
        }
        void zeros(int count) {
            if (count <= 10) {
                encoder.writer_.send(encoder.codeLengthTree_.codes[kRepeatZeros]);
                encoder.writer_.send(count - 3, 3);
            } else {
                encoder.writer_.send(encoder.codeLengthTree_.codes[kRepeatManyZeros]);
                encoder.writer_.send(count - 11, 7);
            }
        }
    } sender{*this};
    describeLengths(literalTree_.length, literalTree_.maxCode, sender);
    describeLengths(distanceTree_.length, distanceTree_.maxCode, sender);
}

// A symbol is at most 15 + 5 + 15 + 13 bits, so each goes out with one move of whole bytes.
void BlockEncoder::sendSymbols(const Code* literalCodes, const Code* distanceCodes) {
    const uint8_t* const literals = literals_.data();
    const uint16_t* distance = distances_.data();
    const uint8_t* flags = flags_.data();
    const uint32_t count = symbolCount_;
    uint32_t flag = 0;
    {
        // The inner scope ends the run before writer_ is used directly for the end-of-block code.
        BitWriter::Run run(writer_);
        for (uint32_t i = 0; i < count; ++i) {
            if ((i & 7) == 0) {
                // One flag byte serves eight symbols, lowest bit first, the order in which
                // tallyMatch sets them.
                flag = *flags++;
            }
            const uint32_t symbol = literals[i];
            if ((flag & 1) == 0) {
                run.add(literalCodes[symbol]);
            } else {
                // A match of length 20 at distance 300 is stored as 17 and 299. The length goes
                // out as code 269 with 17 - 16 = 1 in 2 bits, the distance as code 16 with 299 -
                // 256 = 43 in 7 bits.
                const uint32_t lengthCode = kTables.lengthCode[symbol];
                run.add(literalCodes[kLiterals + 1 + lengthCode]);
                run.add(symbol - kTables.lengthBase[lengthCode], kLengthExtraBits[lengthCode]);
                const uint32_t distanceMinus1 = *distance++;
                const uint32_t distanceCode = distanceCodeOf(distanceMinus1);
                run.add(distanceCodes[distanceCode]);
                run.add(distanceMinus1 - kTables.distanceBase[distanceCode],
                        kDistanceExtraBits[distanceCode]);
            }
            run.moveWholeBytes();
            flag >>= 1;
        }
    }
    writer_.send(literalCodes[kEndOfBlock]);
}

void BlockEncoder::sendStoredBlock(const uint8_t* bytes, uint32_t length, bool last) {
    writer_.send(last ? 1 : 0, 3);
    writer_.alignToByte();
    // The length goes low byte first, then its complement: 1,000 (0x03E8) is sent as E8 03 17 FC.
    writer_.putByte(static_cast<uint8_t>(length));
    writer_.putByte(static_cast<uint8_t>(length >> 8));
    writer_.putByte(static_cast<uint8_t>(~length));
    writer_.putByte(static_cast<uint8_t>(~length >> 8));
    writer_.writeRaw(bytes, length);
}

uint64_t BlockEncoder::flush(const uint8_t* bytes, uint64_t storedLength, bool last,
                             DeflateEntry& entry) {
    if (entry.internalAttributes == 2) {
        classifyText(entry);
    }
    builder_.build(literalTree_, kLiteralLengthKind, bits_);
    builder_.build(distanceTree_, kDistanceKind, bits_);
    const int codeLengthCodes = buildCodeLengthTree();

    // Adds the 3 header bits and rounds up: 100 bits take 110 / 8 = 13 bytes.
    const int64_t dynamicBytes = (bits_.dynamic + 3 + 7) / 8;
    const int64_t fixedBytes = (bits_.fixed + 3 + 7) / 8;
    const int64_t bestBytes = std::min(dynamicBytes, fixedBytes);  // a tie goes to static
    const auto stored = static_cast<int64_t>(storedLength);
    // The type is preset to dynamic, which the last branch below keeps and the others overwrite.
    lastBlock_ = {BlockType::dynamic, storedLength, fixedBytes, dynamicBytes};

    if (stored <= bestBytes && last && totalBits_ == 0 && bytes != nullptr) {
        // Nothing sent yet and no gain: the file goes out as it is, without deflate framing.
        lastBlock_.type = BlockType::wholeFileStored;
        writer_.writeRaw(bytes, storedLength);
        totalBits_ = storedLength * 8;
        entry.method = 0;
    } else if (stored + 4 <= bestBytes && bytes != nullptr && storedLength <= 0xFFFF) {
        // A stored block's length field has 16 bits; bytes still in the window are never more
        // than 65,535 (the input ends before the window's last byte or the window slides).
        lastBlock_.type = BlockType::stored;
        sendStoredBlock(bytes, static_cast<uint32_t>(storedLength), last);
        // Follows the padding after the header: 13 bits used become 16, then 100 bytes with their
        // 4 length bytes add 832.
        totalBits_ = ((totalBits_ + 3 + 7) & ~uint64_t{7}) + (storedLength + 4) * 8;
    } else if (bestBytes == fixedBytes) {
        lastBlock_.type = BlockType::fixed;
        writer_.send((1 << 1) + (last ? 1 : 0), 3);
        sendSymbols(kTables.staticLiteral.data(), kTables.staticDistance.data());
        totalBits_ += 3 + bits_.fixed;
    } else {
        writer_.send((2 << 1) + (last ? 1 : 0), 3);
        sendTreeDescription(codeLengthCodes);
        sendSymbols(literalTree_.codes.data(), distanceTree_.codes.data());
        totalBits_ += 3 + bits_.dynamic;
    }
    // Must wait until here, because the branches above still read the symbol count and bits_.
    startBlock();
    if (!last) {
        return 0;
    }
    writer_.alignToByte();
    writer_.flushOutput();
    // Counts the padding of the last byte: 17 bits give 24 / 8 = 3 bytes, while 80 bits stay at
    // 10.
    totalBits_ += 7;
    return totalBits_ / 8;
}

}  // namespace zembra::deflate
