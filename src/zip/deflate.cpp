#include "zip/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zip/deflate_block.h"
#include "zip/deflate_tables.h"
#include "zip/unaligned_load.h"

namespace zembra {

using namespace deflate;

// The buffers of one write operation, cleared once when they are allocated.
struct DeflateCompressor::State {
    std::array<uint8_t, kWindowSize + kWindowPadding> window{};
    // Per position: the four previous positions with the same hash, 16 bits each, the nearest
    // in the low bits, so that the match search follows the chain four links per load.
    std::array<uint64_t, kWindowHalf> links{};
    // Per hash: the four latest positions, as links (0 for none). A new position's links are
    // the heads of its hash as they were, so entering it loads nothing from the links.
    std::array<uint64_t, kHashSize> heads{};
    // The heads are all 0: a file that ended without sliding its window cleared the ones it
    // set, so the next file need not clear them all.
    bool headsClear = true;
    BlockEncoder blocks;
    // A file that ended by an error leaves its bytes in the window; they are cleared before
    // the next file so that its output does not depend on them.
    bool windowInUse = false;
};

namespace {

// The number of equal leading bytes of a and b, at most limit. Reads up to 7 bytes past limit
// (the window has room for them); bytes found equal there are not counted.
uint32_t equalBytes(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    for (uint32_t n = 0;; n += 8) {
        if (const uint64_t difference = load64(a + n) ^ load64(b + n); difference != 0) {
            uint32_t equal;
            if constexpr (std::endian::native == std::endian::little) {
                equal = n + static_cast<uint32_t>(std::countr_zero(difference) >> 3);
            } else {
                equal = n + static_cast<uint32_t>(std::countl_zero(difference) >> 3);
            }
            return std::min(equal, limit);
        }
        if (n + 8 >= limit) {
            return limit;
        }
    }
}

struct ChainSearch {
    const uint8_t* window;
    const uint64_t* chain;  // the links, as State::links
    uint32_t position;
    uint32_t limit;  // candidates must lie above it
    uint32_t links;  // at most this many candidates
    uint32_t niceLength;
};

struct Match {
    uint32_t length;
    uint32_t start;
};

// Makes the compiler compute value here rather than move it past the branches that follow.
inline void keepBeforeBranches(uint64_t& value) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(value));
#else
    (void)value;
#endif
}

// The link of four at index (0 nearest).
inline uint32_t linkAt(uint64_t links, int index) {
    return static_cast<uint32_t>(links >> (16 * index)) & 0xFFFF;
}

// Follows the chain whose first four candidates are heads (the first one within reach) and
// returns the longest match longer than best (or best).
inline Match walkChain(const ChainSearch& search, uint64_t heads, Match best) {
    const uint8_t* const window = search.window;
    const uint64_t* const chain = search.chain;
    const uint8_t* const scan = window + search.position;
    const uint32_t limit = search.limit;
    uint32_t chainLeft = search.links;
    // Most candidates fail on the two bytes that would make the match longer than best, so
    // the walk tests only those; ends points them out for any candidate.
    const uint8_t* ends = window + best.length - 1;
    uint16_t scanEnd = load16(scan + best.length - 1);
    // True when candidate gives a match of nice length or more.
    const auto longer = [&](uint32_t candidate) {
        const uint8_t* const match = window + candidate;
        // The third byte is equal when the first two and the hash are.
        if (load16(match) != load16(scan)) {
            return false;
        }
        const uint32_t length =
            kMinMatch + equalBytes(scan + kMinMatch, match + kMinMatch, kMaxMatch - kMinMatch);
        if (length <= best.length) {
            return false;
        }
        best = {length, candidate};
        if (length >= search.niceLength) {
            return true;
        }
        ends = window + length - 1;
        scanEnd = load16(scan + length - 1);
        return false;
    };
    // Tests one candidate; true when the walk ends after it (a nice match, the next candidate
    // out of reach, or no links left).
    const auto step = [&](uint32_t candidate, uint32_t next) {
        if (load16(ends + candidate) == scanEnd) [[unlikely]] {
            if (longer(candidate)) {
                return true;
            }
        }
        return next <= limit || --chainLeft == 0;
    };
    uint64_t group = heads;
    for (;;) {
        // The next four links and the next candidates' bytes are fetched before this group's
        // comparisons, so that a mispredicted comparison does not throw them away.
        const uint32_t first = linkAt(group, 0);
        const uint32_t second = linkAt(group, 1);
        const uint32_t third = linkAt(group, 2);
        const uint32_t fourth = linkAt(group, 3);
        uint64_t nextGroup = chain[fourth & kWindowMask];
        keepBeforeBranches(nextGroup);
        __builtin_prefetch(ends + second);
        __builtin_prefetch(ends + third);
        __builtin_prefetch(ends + fourth);
        if (step(first, second) || step(second, third) || step(third, fourth) ||
            step(fourth, linkAt(nextGroup, 0))) {
            break;
        }
        group = nextGroup;
    }
    return best;
}

uint32_t updateHash(uint32_t hash, uint8_t byte) {
    return ((hash << kHashShift) ^ byte) & kHashMask;
}

// One file's pass through the compressor.
class FileCompressor {
  public:
    FileCompressor(DeflateCompressor::State& state, DeflateStreams& streams, int level,
                   DeflateEntry& entry)
        : state_(state),
          window_(state.window.data()),
          streams_(streams),
          entry_(entry),
          row_(kLevels[level]) {}

    uint64_t run() {
        if (state_.windowInUse) {
            std::memset(window_, 0, kWindowSize);
        }
        state_.windowInUse = true;
        if (!state_.headsClear) {
            state_.heads.fill(0);
        }
        state_.headsClear = false;
        const size_t count = streams_.read(window_, kWindowHalf);
        if (count == 0) {
            endOfInput_ = true;
        } else {
            lookahead_ = static_cast<uint32_t>(count);
            if (lookahead_ < kMinLookahead) {
                fillWindow();
            }
        }
        hash_ = updateHash(updateHash(0, window_[0]), window_[1]);
        const uint64_t result = row_.lazy ? lazyLoop() : fastLoop();
        state_.windowInUse = false;
        return result;
    }

  private:
    // Enters the string at position into its hash chain; returns the chain's previous four
    // heads (as links).
    uint64_t insertString(uint32_t position) {
        hash_ = updateHash(hash_, window_[position + 2]);
        const uint64_t heads = state_.heads[hash_];
        state_.links[position & kWindowMask] = heads;
        state_.heads[hash_] = (heads << 16) | position;
        return heads;
    }

    // Clears the heads this file set, from the hashes of its positions, when they are all
    // still in the window; false when the window slid.
    bool clearOwnHeads() {
        if (slid_) {
            return false;
        }
        uint32_t hash = updateHash(updateHash(0, window_[0]), window_[1]);
        for (uint32_t position = 0; position < position_; ++position) {
            hash = updateHash(hash, window_[position + 2]);
            state_.heads[hash] = 0;
        }
        return true;
    }

    void slideWindow() {
        slid_ = true;
        std::memcpy(window_, window_ + kWindowHalf, kWindowHalf);
        matchStart_ -= kWindowHalf;
        position_ -= kWindowHalf;
        blockStart_ -= kWindowHalf;
        slideLinks(state_.heads.data(), sizeof state_.heads);
        slideLinks(state_.links.data(), sizeof state_.links);
    }

    // Moves every 16-bit link of the array at links (size bytes) down by half a window; links
    // into the half that slides out become 0.
    static void slideLinks(void* links, size_t size) {
        auto* bytes = static_cast<uint8_t*>(links);
#if defined(__SSE2__)
        const __m128i half = _mm_set1_epi16(static_cast<int16_t>(kWindowHalf));
        for (size_t offset = 0; offset < size; offset += sizeof(__m128i)) {
            auto* lanes = reinterpret_cast<__m128i*>(bytes + offset);
            _mm_storeu_si128(lanes, _mm_subs_epu16(_mm_loadu_si128(lanes), half));
        }
#else
        for (size_t offset = 0; offset < size; offset += 2) {
            uint16_t link;
            std::memcpy(&link, bytes + offset, 2);
            link = static_cast<uint16_t>(link >= kWindowHalf ? link - kWindowHalf : 0);
            std::memcpy(bytes + offset, &link, 2);
        }
#endif
    }

    void fillWindow() {
        while (lookahead_ < kMinLookahead && !endOfInput_) {
            uint32_t free = static_cast<uint16_t>(kWindowSize - lookahead_ - position_);
            if (free == 0xFFFF) {
                free = 0xFFFE;
            } else if (position_ >= kWindowHalf + kMaxDistance) {
                slideWindow();
                free += kWindowHalf;
            }
            const uint32_t end = position_ + lookahead_;
            if (end > 0xFFFF) {
                streams_.showMessage("out of range for window! - " + entry_.fileName);
            }
            free = std::min(free, end < kWindowSize ? kWindowSize - end : 0);
            const size_t count = streams_.read(window_ + end, free);
            if (count == 0) {
                endOfInput_ = true;
            } else {
                lookahead_ += static_cast<uint32_t>(std::min<size_t>(count, free));
            }
        }
    }

    // False when the chain from head certainly holds no match longer than the previous
    // length (or head is none or too far): the first three candidates fail the walk's first
    // test and there is no fourth. Tested without branches, since on data with few matches
    // whether a candidate is there is a coin toss that the processor would often mispredict.
    bool mayFindLonger(uint64_t heads) const {
        const uint32_t limit = position_ > kMaxDistance ? position_ - kMaxDistance : 0;
        const uint8_t* const ends = window_ + previousLength_ - 1;
        const uint16_t scanEnd = load16(window_ + position_ + previousLength_ - 1);
        const uint32_t head = linkAt(heads, 0);
        const uint32_t next = linkAt(heads, 1);
        const uint32_t afterNext = linkAt(heads, 2);
        const uint32_t fourth = linkAt(heads, 3);
        // Truth values as 0 or 1, combined with & and | so that no test branches.
        const auto bit = [](bool value) { return static_cast<unsigned>(value); };
        const unsigned first = bit(head != 0) & bit(position_ - head <= kMaxDistance);
        const unsigned second = first & bit(next > limit);
        const unsigned third = second & bit(afterNext > limit);
        const unsigned more = third & bit(fourth > limit);
        const unsigned hit = (first & bit(load16(ends + head) == scanEnd)) |
                             (second & bit(load16(ends + next) == scanEnd)) |
                             (third & bit(load16(ends + afterNext) == scanEnd));
        return (hit | more) != 0;
    }

    // The longest match for the current position along the chain of heads, not shorter than
    // the previous length; sets matchStart_ when it finds a longer one.
    uint32_t longestMatch(uint64_t heads) {
        // A 16-bit count: a limit of 0 wraps and allows 65,536 links.
        uint32_t chainLeft = row_.chainLimit;
        if (previousLength_ >= row_.goodLength) {
            chainLeft >>= 2;
        }
        if (chainLeft == 0) {
            chainLeft = 0x10000;
        }
        const ChainSearch search{window_,   state_.links.data(),
                                 position_, position_ > kMaxDistance ? position_ - kMaxDistance : 0,
                                 chainLeft, row_.niceLength};
        const Match found = walkChain(search, heads, {previousLength_, matchStart_});
        matchStart_ = found.start;
        return found.length;
    }

    uint64_t inputLength() const {
        return static_cast<uint64_t>(position_ - blockStart_);
    }

    uint64_t flushBlock(bool last) {
        const uint8_t* bytes = blockStart_ >= 0 ? window_ + blockStart_ : nullptr;
        const uint64_t result = state_.blocks.flush(bytes, inputLength(), last, entry_);
        if (last) {
            // Only the bytes read are not 0 when the window never slid.
            state_.headsClear = clearOwnHeads();
            std::memset(window_, 0, slid_ ? kWindowSize : position_);
        }
        return result;
    }

    void endBlock() {
        flushBlock(false);
        blockStart_ = position_;
    }

    // Greedy matching (levels 0 to 3).
    uint64_t fastLoop() {
        previousLength_ = kMinMatch - 1;
        while (lookahead_ != 0) {
            const uint64_t heads = insertString(position_);
            if (mayFindLonger(heads)) {
                matchLength_ = std::min(longestMatch(heads), lookahead_);
            }
            bool full;
            if (matchLength_ >= kMinMatch) {
                full =
                    state_.blocks.tallyMatch(position_ - matchStart_, matchLength_, inputLength());
                lookahead_ -= matchLength_;
                if (matchLength_ <= row_.lazyLimit) {
                    while (--matchLength_ != 0) {
                        insertString(++position_);
                    }
                    ++position_;
                } else {
                    position_ += matchLength_;
                    matchLength_ = 0;
                    hash_ = updateHash(window_[position_], window_[position_ + 1]);
                }
            } else {
                full = state_.blocks.tallyLiteral(window_[position_], inputLength());
                --lookahead_;
                ++position_;
            }
            if (full) {
                endBlock();
            }
            if (lookahead_ < kMinLookahead) {
                fillWindow();
            }
        }
        return flushBlock(true);
    }

    // Lazy matching (levels 4 to 9): a match is taken only when the next position does not
    // offer a longer one.
    uint64_t lazyLoop() {
        matchLength_ = kMinMatch - 1;
        bool literalPending = false;
        while (lookahead_ != 0) {
            const uint64_t heads = insertString(position_);
            previousLength_ = matchLength_;
            previousStart_ = matchStart_;
            matchLength_ = kMinMatch - 1;
            if (previousLength_ < row_.lazyLimit && mayFindLonger(heads)) {
                matchLength_ = std::min(longestMatch(heads), lookahead_);
                if (matchLength_ == kMinMatch && position_ - matchStart_ > kTooFar) {
                    matchLength_ = kMinMatch - 1;
                }
            }
            if (previousLength_ >= kMinMatch && matchLength_ <= previousLength_) {
                const bool full = state_.blocks.tallyMatch(position_ - 1 - previousStart_,
                                                           previousLength_, inputLength());
                lookahead_ -= previousLength_ - 1;
                for (uint32_t left = previousLength_ - 2; left != 0; --left) {
                    insertString(++position_);
                }
                literalPending = false;
                matchLength_ = kMinMatch - 1;
                ++position_;
                if (full) {
                    endBlock();
                }
            } else {
                if (literalPending) {
                    if (state_.blocks.tallyLiteral(window_[position_ - 1], inputLength())) {
                        endBlock();
                    }
                } else {
                    literalPending = true;
                }
                ++position_;
                --lookahead_;
            }
            if (lookahead_ < kMinLookahead) {
                fillWindow();
            }
        }
        if (literalPending) {
            state_.blocks.tallyLiteral(window_[position_ - 1], inputLength());
        }
        return flushBlock(true);
    }

    DeflateCompressor::State& state_;
    uint8_t* const window_;
    DeflateStreams& streams_;
    DeflateEntry& entry_;
    const LevelRow& row_;

    uint32_t position_ = 0;   // the current position in the window
    int64_t blockStart_ = 0;  // negative once the block's first bytes have slid out
    uint32_t lookahead_ = 0;
    bool endOfInput_ = false;
    bool slid_ = false;  // the window slid: bytes of the file left it
    uint32_t hash_ = 0;
    uint32_t matchStart_ = 0;
    uint32_t matchLength_ = 0;
    uint32_t previousLength_ = 0;
    uint32_t previousStart_ = 0;
};

}  // namespace

DeflateCompressor::DeflateCompressor() : state_(std::make_unique<State>()) {}
DeflateCompressor::~DeflateCompressor() = default;

uint64_t DeflateCompressor::compress(DeflateStreams& streams, int packLevel, DeflateEntry entry) {
    const int level = std::clamp(packLevel, 0, 9);
    if (level <= 2) {
        entry.flags = static_cast<uint16_t>(entry.flags | 4);
    }
    if (level >= 8) {
        entry.flags = static_cast<uint16_t>(entry.flags | 2);
    }
    state_->blocks.startFile(streams, entry.fileName, level > 2);
    return FileCompressor(*state_, streams, level, entry).run();
}

}  // namespace zembra
