#include "zip/deflate_trees.h"

#include <algorithm>

namespace zembra::deflate {

const TreeKind kLiteralLengthKind{kLiteralLengthCodes, kMaxBits, kLengthExtraBits.data(),
                                  kLiterals + 1, kTables.staticLiteral.data()};
const TreeKind kDistanceKind{kDistanceCodes, kMaxBits, kDistanceExtraBits.data(), 0,
                             kTables.staticDistance.data()};
const TreeKind kCodeLengthKind{kCodeLengthCodes, kMaxCodeLengthBits, kCodeLengthExtraBits.data(), 0,
                               nullptr};

// Moves the node at position towards the leaves until it is smaller than its smaller child.
void TreeBuilder::siftDown(const Tree& tree, int position) {
    const int node = heap_[position];
    int child = position << 1;
    while (child <= heapLength_) {
        if (child < heapLength_ && smaller(tree, heap_[child + 1], heap_[child])) {
            ++child;
        }
        if (smaller(tree, node, heap_[child])) {
            break;
        }
        heap_[position] = heap_[child];
        position = child;
        child <<= 1;
    }
    heap_[position] = node;
}

void TreeBuilder::build(Tree& tree, const TreeKind& kind, BlockBits& bits) {
    heapLength_ = 0;
    int maxCode = -1;
    for (int n = 0; n < kind.alphabetSize; ++n) {
        if (tree.frequency[n] != 0) {
            heap_[++heapLength_] = maxCode = n;
            depth_[n] = 0;
        } else {
            tree.length[n] = 0;
        }
    }
    // A code needs two symbols; the stand-ins are never sent, so their cost is taken back.
    while (heapLength_ < 2) {
        const int node = maxCode < 2 ? ++maxCode : 0;
        heap_[++heapLength_] = node;
        tree.frequency[node] = 1;
        depth_[node] = 0;
        bits.dynamic -= 1;
        if (kind.staticCodes != nullptr) {
            bits.fixed -= kind.staticCodes[node].length;
        }
    }
    tree.maxCode = maxCode;
    for (int n = heapLength_ / 2; n >= 1; --n) {
        siftDown(tree, n);
    }

    // Combine the two smallest nodes until one is left; the node list, filled from the end of
    // heap_, then runs from the root to the least frequent nodes.
    int next = kind.alphabetSize;
    nodeListStart_ = kMaxNodes;
    do {
        const int n = heap_[1];
        heap_[1] = heap_[heapLength_--];
        siftDown(tree, 1);
        const int m = heap_[1];
        heap_[--nodeListStart_] = n;
        heap_[--nodeListStart_] = m;
        tree.frequency[next] = tree.frequency[n] + tree.frequency[m];
        depth_[next] = static_cast<uint8_t>(std::max(depth_[n], depth_[m]) + 1);
        tree.parent[n] = tree.parent[m] = static_cast<uint16_t>(next);
        heap_[1] = next++;
        siftDown(tree, 1);
    } while (heapLength_ >= 2);
    heap_[--nodeListStart_] = heap_[1];

    assignLengths(tree, kind, bits);
    assignCodes(tree);
}

void TreeBuilder::assignLengths(Tree& tree, const TreeKind& kind, BlockBits& bits) {
    lengthCount_.fill(0);
    tree.length[heap_[nodeListStart_]] = 0;
    int overflow = 0;
    for (int h = nodeListStart_ + 1; h < kMaxNodes; ++h) {
        const int n = heap_[h];
        int length = tree.length[tree.parent[n]] + 1;
        if (length > kind.maxLength) {
            length = kind.maxLength;
            ++overflow;
        }
        tree.length[n] = static_cast<uint8_t>(length);
        if (n > tree.maxCode) {
            continue;  // an internal node
        }
        ++lengthCount_[length];
        const int extra = n >= kind.extraBase ? kind.extraBits[n - kind.extraBase] : 0;
        const int64_t frequency = tree.frequency[n];
        bits.dynamic += frequency * (length + extra);
        if (kind.staticCodes != nullptr) {
            bits.fixed += frequency * (kind.staticCodes[n].length + extra);
        }
    }
    if (overflow == 0) {
        return;
    }

    // Move codes down from the maximum: each step takes a leaf from the deepest level below
    // the maximum, puts it and a leaf from the maximum one level deeper under a new node.
    do {
        int length = kind.maxLength - 1;
        while (lengthCount_[length] == 0) {
            --length;
        }
        --lengthCount_[length];
        lengthCount_[length + 1] += 2;
        --lengthCount_[kind.maxLength];
        overflow -= 2;
    } while (overflow > 0);

    // Hand out the repaired lengths again, the longest to the least frequent symbols.
    int h = kMaxNodes;
    for (int length = kind.maxLength; length != 0; --length) {
        for (uint32_t left = lengthCount_[length]; left != 0;) {
            const int m = heap_[--h];
            if (m > tree.maxCode) {
                continue;
            }
            if (tree.length[m] != length) {
                bits.dynamic += (static_cast<int64_t>(length) - tree.length[m]) * tree.frequency[m];
                tree.length[m] = static_cast<uint8_t>(length);
            }
            --left;
        }
    }
}

// Canonical codes: the first code of each length follows the last of the previous length, and
// the symbols of one length take consecutive codes in symbol order.
void TreeBuilder::assignCodes(Tree& tree) const {
    std::array<uint32_t, kMaxBits + 1> next{};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        code = (code + lengthCount_[length - 1]) << 1;
        next[length] = code;
    }
    for (int n = 0; n <= tree.maxCode; ++n) {
        const int length = tree.length[n];
        if (length != 0) {
            tree.codes[n] = {static_cast<uint16_t>(reverseBits(next[length]++, length)),
                             static_cast<uint8_t>(length)};
        }
    }
}

}  // namespace zembra::deflate
