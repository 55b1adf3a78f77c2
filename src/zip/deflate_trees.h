#pragma once

// Huffman trees of one block: building the code lengths from the symbol frequencies (with the
// repair of lengths above the maximum), the canonical codes, and the run-length description of
// the code lengths that a dynamic block starts with.

#include <array>
#include <cstdint>

#include "zip/deflate_tables.h"

namespace zembra::deflate {

// Room for the leaves of the largest alphabet and the internal nodes above them.
inline constexpr int kMaxNodes = 2 * kLiteralLengthCodes + 1;

// What differs between the literal/length, distance and code-length trees.
struct TreeKind {
    int alphabetSize;
    int maxLength;
    const uint8_t* extraBits;  // extra bits of the symbols from extraBase on
    int extraBase;
    const Code* staticCodes;  // null for the code-length tree
};

extern const TreeKind kLiteralLengthKind;
extern const TreeKind kDistanceKind;
extern const TreeKind kCodeLengthKind;

struct Tree {
    std::array<uint32_t, kMaxNodes> frequency{};  // leaves, then the internal nodes
    std::array<uint16_t, kMaxNodes> parent{};
    std::array<uint8_t, kMaxNodes> length{};  // code lengths of the leaves (0: unused)
    std::array<Code, kStaticLiteralLengthCodes> codes{};
    int maxCode = 0;  // largest symbol with a code

    void clearFrequencies() { frequency.fill(0); }
};

// Bits a block needs with the dynamic trees and with the static trees.
struct BlockBits {
    int64_t dynamic = 0;
    int64_t fixed = 0;
};

class TreeBuilder {
  public:
    // Gives every used symbol of tree its length and code, adding their cost to bits.
    void build(Tree& tree, const TreeKind& kind, BlockBits& bits);

  private:
    bool smaller(const Tree& tree, int a, int b) const {
        return tree.frequency[a] < tree.frequency[b] ||
               (tree.frequency[a] == tree.frequency[b] && depth_[a] <= depth_[b]);
    }
    void siftDown(const Tree& tree, int position);
    void assignLengths(Tree& tree, const TreeKind& kind, BlockBits& bits);
    void assignCodes(Tree& tree) const;

    std::array<int, kMaxNodes> heap_{};  // 1-based heap; the node list fills it from the end
    int heapLength_ = 0;
    int nodeListStart_ = 0;
    std::array<uint8_t, kMaxNodes> depth_{};
    std::array<uint32_t, kMaxBits + 1> lengthCount_{};
};

// Walks the code lengths 0..maxCode in runs and reports how each run is described:
// single(length) for a length sent on its own, repeat(count) for code 16 (after the length
// itself when it differs from the previous run's), zeros(count) for codes 17 and 18.
template <class Sink>
void describeLengths(const std::array<uint8_t, kMaxNodes>& lengths, int maxCode, Sink& sink) {
    int previous = -1;
    int next = lengths[0];
    int count = 0;
    int maxCount = next == 0 ? 138 : 7;
    int minCount = next == 0 ? 3 : 4;
    for (int n = 0; n <= maxCode; ++n) {
        const int current = next;
        next = n < maxCode ? lengths[n + 1] : -1;
        if (++count < maxCount && current == next) {
            continue;
        }
        if (count < minCount) {
            for (int i = 0; i < count; ++i) {
                sink.single(current);
            }
        } else if (current != 0) {
            if (current != previous) {
                sink.single(current);
                --count;
            }
            sink.repeat(count);
        } else {
            sink.zeros(count);
        }
        count = 0;
        previous = current;
        if (next == 0) {
            maxCount = 138, minCount = 3;
        } else if (current == next) {
            maxCount = 6, minCount = 3;
        } else {
            maxCount = 7, minCount = 4;
        }
    }
}

}  // namespace zembra::deflate
