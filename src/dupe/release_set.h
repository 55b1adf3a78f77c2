#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zembra {

class ImportProgress;

// One release line of the import, pointing into its file's text, which stays in memory.
struct ReleaseRecord {
    uint64_t prefix;  // NearKeyOrder's weights of the name's first 8 bytes, for sorting
    const char* name;
    uint32_t sequence;  // the line's number among all lines of the import, from 0
    uint32_t line;      // its line number in its file
    uint16_t nameLength;
    uint16_t file;
    char date[10];  // YYYY-MM-DD, or a zero byte first for none

    std::string_view nameView() const { return {name, nameLength}; }
};

// An order of names close to the database's (letters without regard to case, punctuation
// before digits before letters, as the collation orders them), cheap to compare: rows sent in
// it land next to each other in the table's key, which makes loading several times faster.
// It need not be exact; the database puts every row where it belongs anyway.
class NearKeyOrder {
  public:
    NearKeyOrder();

    // The weights of the first 8 bytes, the first in the highest byte, 0 after the end.
    uint64_t prefix(std::string_view name) const {
        uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i) {
            key = (key << 8) | (i < name.size() ? weight_[static_cast<unsigned char>(name[i])] : 0);
        }
        return key;
    }

    // Compares the names; equal ones by their sequence, so that equal names keep the order
    // of the lines.
    bool operator()(const ReleaseRecord& a, const ReleaseRecord& b) const {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        // Equal prefixes: both names are shorter than 8 bytes and equal, or both longer.
        const int order =
            a.nameLength < 8 ? 0 : compare(a.nameView().substr(8), b.nameView().substr(8));
        return order != 0 ? order < 0 : a.sequence < b.sequence;
    }
    int compare(std::string_view a, std::string_view b) const {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i) {
            const uint8_t wa = weight_[static_cast<unsigned char>(a[i])];
            const uint8_t wb = weight_[static_cast<unsigned char>(b[i])];
            if (wa != wb) {
                return wa < wb ? -1 : 1;
            }
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

  private:
    uint8_t weight_[256];
};

// Every release line of the import, read and checked before anything is sent, and kept in
// the order of the names (NearKeyOrder).
class ReleaseSet {
  public:
    void read(const std::vector<std::string>& paths, ImportProgress& progress);

    const std::vector<ReleaseRecord>& records() const { return records_; }
    // "file:line" of a line.
    std::string place(const ReleaseRecord& record) const {
        return paths_[record.file] + ":" + std::to_string(record.line);
    }
    // The line of the given sequence number.
    const ReleaseRecord& bySequence(uint64_t sequence);
    // The first line whose name is exactly these bytes.
    const ReleaseRecord* byName(std::string_view name) const;

  private:
    // Sorts pieces on threads of their own, then merges them, two pieces a thread.
    void sortInParallel();

    void split(size_t file);

    std::vector<std::string> texts_;
    std::vector<std::string> paths_;
    std::vector<ReleaseRecord> records_;
    std::vector<uint32_t> positions_;
    NearKeyOrder order_;
};

}  // namespace zembra
