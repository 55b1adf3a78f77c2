/*
 * Builds one sorted array of release records from several files and finds lines in it again. Each
 * file is cut into lines, which are checked and appended as records; one sort over all files
 * follows. Both lookups need that finished order, byName for its binary search and bySequence for
 * the table it makes at its first call, so read() comes first.
 */
#include "dupe/release_set.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <thread>

#include "dupe/dupe_query.h"
#include "dupe/import_progress.h"
#include "dupe/release_lines.h"
#include "platform/processors.h"

namespace zembra {

NearKeyOrder::NearKeyOrder() {
    // Control characters first, then blank, punctuation and digits in the collation's
    // order, then letters, then the bytes of other characters in their own order.
    uint8_t next = 1;
    // No weight is 0, as prefix() uses 0 for the end of a name; so "ab" sorts before "abc".
    for (int byte = 0; byte < 0x80; ++byte) {
        weight_[byte] = next;
    }
    for (char c : std::string_view(" _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789")) {
        weight_[static_cast<unsigned char>(c)] = ++next;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        weight_[static_cast<unsigned char>(c)] = ++next;
        weight_[static_cast<unsigned char>(c - 'a' + 'A')] = next;
    }
    // Letters end at 70, so these run from 71 to 134. Neighbours such as 0xC2 and 0xC3 share a
    // weight, so different names can compare as equal.
    for (int byte = 0x80; byte < 256; ++byte) {
        weight_[byte] = static_cast<uint8_t>(next + 1 + (byte - 0x80) / 2);
    }
}

void ReleaseSet::read(const std::vector<std::string>& paths, ImportProgress& progress) {
    progress.begin("reading the releases");
    for (const std::string& path : paths) {
        if (texts_.size() == UINT16_MAX) {
            throw ImportError("too many releases files");
        }
        texts_.push_back(readImportFile(path));
        paths_.push_back(path);
        split(texts_.size() - 1);
        progress.detail(std::to_string(records_.size()) + " lines");
    }
    progress.begin("sorting the releases");
    sortInParallel();
    progress.finish();
}

const ReleaseRecord& ReleaseSet::bySequence(uint64_t sequence) {
    // Inverts the sorted order once: records with sequences 2, 0, 1 give positions 1, 2, 0.
    // Without records any number is refused below.
    if (positions_.empty()) {
        positions_.resize(records_.size());
        for (uint32_t i = 0; i < records_.size(); ++i) {
            positions_[records_[i].sequence] = i;
        }
    }
    if (sequence >= positions_.size()) {
        throw ImportError("the database named a line that was not sent");
    }
    return records_[positions_[sequence]];
}

const ReleaseRecord* ReleaseSet::byName(std::string_view name) const {
    // Sequence 0 puts the probe no later than the first record of equal weights. The scan then
    // passes over other spellings, such as "ABC" for "abc"; ties lie in line order, so the
    // earliest match wins.
    ReleaseRecord probe{
        order_.prefix(name), name.data(), 0, 0, static_cast<uint16_t>(name.size()), 0, {}};
    for (auto at = std::lower_bound(records_.begin(), records_.end(), probe, order_);
         at != records_.end() && order_.compare(at->nameView(), name) == 0; ++at) {
        if (at->nameView() == name) {
            return &*at;
        }
    }
    return nullptr;
}

void ReleaseSet::sortInParallel() {
    // From a million lines on, half the processors, rounded down to a power of two so that pieces
    // pair evenly: 6 give 2, 16 give 4.
    const size_t pieces =
        records_.size() < 1'000'000
            ? 1
            : std::clamp(std::bit_floor(static_cast<unsigned>(processorCount()) / 2), 1u, 4u);
    std::vector<size_t> bounds;
    for (size_t i = 0; i <= pieces; ++i) {
        bounds.push_back(records_.size() * i / pieces);
    }
    const auto at = [&](size_t bound) { return records_.begin() + static_cast<long>(bound); };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < pieces; ++i) {
        // The sequence breaks ties, so neither the unstable std::sort nor the number of pieces
        // changes the result. std::cref avoids copying the weight table.
        threads.emplace_back(
            [&, i] { std::sort(at(bounds[i]), at(bounds[i + 1]), std::cref(order_)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four pieces merge as 0 with 1 and 2 with 3, then both halves; each round must be joined
    // before the next reads its ranges.
    for (size_t width = 1; width < pieces; width *= 2) {
        threads.clear();
        for (size_t i = 0; i + width < pieces; i += 2 * width) {
            const size_t end = std::min(i + 2 * width, pieces);
            threads.emplace_back([&, i, width, end] {
                std::inplace_merge(at(bounds[i]), at(bounds[i + width]), at(bounds[end]),
                                   std::cref(order_));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
}

void ReleaseSet::split(size_t file) {
    const std::string& text = texts_[file];
    const std::string& path = paths_[file];
    uint32_t lineNumber = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        // Blank lines count here but get no sequence number, so messages show the file's own line
        // numbers.
        ++lineNumber;
        if (trimBlanks(line).empty()) {
            continue;
        }
        if (records_.size() == UINT32_MAX) {
            throw ImportError("more than 4294967295 lines");
        }
        ReleaseLine release;
        try {
            release = parseReleaseLine(line);
        } catch (const ImportError& error) {
            throw ImportError(path + ":" + std::to_string(lineNumber) + ": " + error.what());
        }
        ReleaseRecord record{order_.prefix(release.name),
                             release.name.data(),
                             static_cast<uint32_t>(records_.size()),
                             lineNumber,
                             static_cast<uint16_t>(release.name.size()),
                             static_cast<uint16_t>(file),
                             {}};
        // A checked date is empty or exactly 10 bytes, filling the array without a terminator; an
        // empty one leaves the initializer's zeros.
        std::copy(release.date.begin(), release.date.end(), record.date);
        records_.push_back(record);
    }
}

}  // namespace zembra
