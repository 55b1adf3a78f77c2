// zembra-dupe-import: loads known releases and their NFO files into a dupe database.
//
//   zembra-dupe-import [--socket PATH | --host HOST [--port N]] [--user NAME]
//                      [--password-file FILE] [--database NAME]
//                      [--strict] [--releases FILE]... [--nfo FILE-OR-FOLDER]...
//
// A releases file holds one release a line: "name, date", the date as YYYY-MM-DD or empty
// for none; blank lines are skipped. An NFO file is named after its release, with the
// extension ".nfo"; a folder gives every such file in it. A release or NFO already in the
// database is replaced. A bad line or file loads nothing. Names that the database takes for
// one release (letter case, control characters), within the import or with a stored release
// of another spelling, are reported with their lines; they become one release, and --strict
// refuses them instead.
//
// Large imports: the lines are streamed to the server (LOAD DATA LOCAL, from this program's
// memory, never a file the server names) into a scratch table, and go into DUPES sorted by
// its key. An import of many rows builds a new table beside DUPES without its secondary
// indexes, adds them afterwards, and swaps it in with one RENAME TABLE, so searches see the
// old table until the new one is complete and a failure leaves the old one as it was.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"
#include "dupe/search_index.h"
#include "platform/processors.h"
#include "platform/text_case.h"

namespace {

using zembra::ConnectionOptions;
using zembra::DatabaseConnection;

constexpr size_t kMaxNameCharacters = 255;
constexpr size_t kMaxNfoBytes = 4 * 1024 * 1024;
// An import of at least this many lines, and at least a quarter of the stored rows, builds
// a new table; a smaller one changes DUPES in one transaction.
constexpr uint64_t kRebuildLines = 100'000;
// A new table is loaded over up to this many connections, each taking at least so many lines.
constexpr unsigned kMaxLoaders = 4;
constexpr size_t kLinesPerLoader = 50'000;

// The tables an import makes beside DUPES; a killed import may leave them, the next one
// removes them first.
constexpr const char* kScratchTable = "DUPES_import_lines";
constexpr const char* kNewTable = "DUPES_import";
constexpr const char* kOldTable = "DUPES_replaced";

class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A release as its line gives it; both views point into the file's text.
struct Release {
    std::string_view name;
    std::string_view date;  // empty: none
};

std::string_view trimmed(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

struct Nfo {
    std::string name;
    std::string text;
};

// The number of characters of valid UTF-8 text, or none when it is not valid UTF-8.
std::optional<size_t> utf8Length(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        i += length;
    }
    return characters;
}

void checkName(std::string_view name) {
    if (name.empty()) {
        throw ImportError("the release name is empty");
    }
    const std::optional<size_t> length = utf8Length(name);
    if (!length) {
        throw ImportError("the release name is not UTF-8 text");
    }
    if (*length > kMaxNameCharacters) {
        throw ImportError("the release name is longer than 255 characters");
    }
    // The database compares whole names ignoring control characters but searches them
    // byte for byte: "A", TAB, "B" would hide from the mask "AB" and yet be "AB" itself.
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        unsigned code = byte;
        if (byte == 0xC2 && i + 1 < name.size()) {
            code = static_cast<unsigned char>(name[i + 1]);  // U+0080 to U+00BF
        } else if (byte >= 0x80) {
            continue;
        }
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", code);
            throw ImportError(std::string("the release name holds the control character ") + hex);
        }
    }
}

bool isDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    auto number = [&](size_t at, size_t digits) {
        return std::stoi(std::string(text.substr(at, digits)));
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// One line of a releases file: the name, a comma, the date. The name may hold commas itself.
Release parseReleaseLine(std::string_view line) {
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) {
        throw ImportError("expected \"name, date\"");
    }
    Release release;
    release.name = trimmed(line.substr(0, comma));
    checkName(release.name);
    release.date = trimmed(line.substr(comma + 1));
    if (!release.date.empty() && !isDate(release.date)) {
        throw ImportError("\"" + std::string(release.date) +
                          "\" is not a date of the form YYYY-MM-DD");
    }
    return release;
}

std::string readAll(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ImportError(path.string() + ": not a file");
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path, error), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (error || !in || in.gcount() != static_cast<std::streamsize>(bytes.size()) ||
        in.peek() != std::char_traits<char>::eof()) {
        throw ImportError(path.string() + ": cannot be read");
    }
    return bytes;
}

bool hasNfoExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".nfo";
}

void readNfo(const std::filesystem::path& path, std::vector<Nfo>& nfos) {
    Nfo nfo;
    nfo.name = hasNfoExtension(path) ? path.stem().string() : path.filename().string();
    try {
        checkName(nfo.name);
        if (std::filesystem::file_size(path) > kMaxNfoBytes) {
            throw ImportError("larger than 4 MiB");
        }
    } catch (const ImportError& error) {
        throw ImportError(path.string() + ": " + error.what());
    } catch (const std::filesystem::filesystem_error&) {
        throw ImportError(path.string() + ": cannot be read");
    }
    nfo.text = readAll(path);
    nfos.push_back(std::move(nfo));
}

void readNfos(const std::filesystem::path& path, std::vector<Nfo>& nfos) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        readNfo(path, nfos);
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && hasNfoExtension(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        readNfo(file, nfos);
    }
}

// What the import is doing, for a person watching: on a terminal one line rewritten in
// place, with a figure of how far it has come and the seconds it has taken; elsewhere (a
// log, a test) one plain line per step once it is done.
class Progress {
  public:
    Progress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    // A step still under way is one that failed.
    ~Progress() { finish(false); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void begin(const std::string& step) {
        finish();
        std::lock_guard lock(mutex_);
        step_ = step;
        detail_.clear();
        started_ = std::chrono::steady_clock::now();
        running_ = true;
        if (terminal_) {
            ticker_ = std::thread([this] { tick(); });
        }
    }
    void detail(std::string text) {
        std::lock_guard lock(mutex_);
        detail_ = std::move(text);
    }
    // Ends the step under way, if any.
    void finish(bool completed = true) {
        {
            std::lock_guard lock(mutex_);
            if (!running_) {
                return;
            }
            running_ = false;
        }
        wake_.notify_all();
        if (ticker_.joinable()) {
            ticker_.join();
        }
        std::lock_guard lock(mutex_);
        if (!completed) {
            step_ += ": stopped";
            detail_.clear();
        }
        if (terminal_) {
            draw();
            out_ << "\n";
        } else {
            out_ << "zembra-dupe-import: " << step_ << " (" << seconds() << " s)\n";
        }
        out_.flush();
    }

  private:
    void tick() {
        std::unique_lock lock(mutex_);
        while (running_) {
            draw();
            out_.flush();
            wake_.wait_for(lock, std::chrono::milliseconds(250));
        }
    }
    // With the mutex held.
    void draw() {
        out_ << "\r\033[K" << step_ << (detail_.empty() ? "" : ": " + detail_) << " (" << seconds()
             << " s)";
    }
    std::string seconds() const {
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started_;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", taken.count());
        return text;
    }

    std::ostream& out_;
    const bool terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    std::string step_;
    std::string detail_;
    std::chrono::steady_clock::time_point started_;
    bool running_ = false;
};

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
    NearKeyOrder() {
        // Control characters first, then blank, punctuation and digits in the collation's
        // order, then letters, then the bytes of other characters in their own order.
        uint8_t next = 1;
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
        for (int byte = 0x80; byte < 256; ++byte) {
            weight_[byte] = static_cast<uint8_t>(next + 1 + (byte - 0x80) / 2);
        }
    }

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
    void read(const std::vector<std::string>& paths, Progress& progress) {
        progress.begin("reading the releases");
        for (const std::string& path : paths) {
            if (texts_.size() == UINT16_MAX) {
                throw ImportError("too many releases files");
            }
            texts_.push_back(readAll(path));
            paths_.push_back(path);
            split(texts_.size() - 1);
            progress.detail(std::to_string(records_.size()) + " lines");
        }
        progress.begin("sorting the releases");
        sortInParallel();
        progress.finish();
    }

    const std::vector<ReleaseRecord>& records() const { return records_; }
    // "file:line" of a line.
    std::string place(const ReleaseRecord& record) const {
        return paths_[record.file] + ":" + std::to_string(record.line);
    }
    // The line of the given sequence number.
    const ReleaseRecord& bySequence(uint64_t sequence) {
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
    // The first line whose name is exactly these bytes.
    const ReleaseRecord* byName(std::string_view name) const {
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

  private:
    // Sorts pieces on threads of their own, then merges them, two pieces a thread.
    void sortInParallel() {
        const size_t pieces =
            records_.size() < 1'000'000
                ? 1
                : std::clamp(std::bit_floor(static_cast<unsigned>(zembra::processorCount()) / 2),
                             1u, 4u);
        std::vector<size_t> bounds;
        for (size_t i = 0; i <= pieces; ++i) {
            bounds.push_back(records_.size() * i / pieces);
        }
        const auto at = [&](size_t bound) { return records_.begin() + static_cast<long>(bound); };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < pieces; ++i) {
            threads.emplace_back(
                [&, i] { std::sort(at(bounds[i]), at(bounds[i + 1]), std::cref(order_)); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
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

    void split(size_t file) {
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
            ++lineNumber;
            if (trimmed(line).empty()) {
                continue;
            }
            if (records_.size() == UINT32_MAX) {
                throw ImportError("more than 4294967295 lines");
            }
            Release release;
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
            std::copy(release.date.begin(), release.date.end(), record.date);
            records_.push_back(record);
        }
    }

    std::vector<std::string> texts_;
    std::vector<std::string> paths_;
    std::vector<ReleaseRecord> records_;
    std::vector<uint32_t> positions_;
    NearKeyOrder order_;
};

// A text as a field of LOAD DATA's lines.
void appendField(std::string& output, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                output += "\\\\";
                break;
            case '\t':
                output += "\\t";
                break;
            case '\n':
                output += "\\n";
                break;
            case '\0':
                output += "\\0";
                break;
            default:
                output += c;
        }
    }
}

// The lines as LOAD DATA reads them: "name TAB date" (or "sequence TAB name TAB date"), the
// name escaped, a missing date as \N, in the set's order. Several streams may share one count
// of the lines sent, for the progress shown.
// Lines made a batch at a time and handed out in the sizes the server asks for.
class LineBatchSource : public zembra::LocalDataSource {
  public:
    size_t read(char* buffer, size_t size) override {
        while (output_.size() - sent_ < size && produce(output_)) {
        }
        const size_t count = std::min(size, output_.size() - sent_);
        std::memcpy(buffer, output_.data() + sent_, count);
        sent_ += count;
        if (sent_ == output_.size()) {
            output_.clear();
            sent_ = 0;
        }
        return count;
    }

  protected:
    // Appends the next batch of lines to output; false when there are none left.
    virtual bool produce(std::string& output) = 0;

    static constexpr size_t kBatchRecords = 16384;

  private:
    std::string output_;
    size_t sent_ = 0;
};

class ReleaseStream : public LineBatchSource {
  public:
    ReleaseStream(std::span<const ReleaseRecord> records, bool withSequence,
                  std::atomic<size_t>& sentLines, size_t totalLines, Progress& progress)
        : records_(records),
          withSequence_(withSequence),
          sentLines_(sentLines),
          totalLines_(totalLines),
          progress_(progress) {}

  private:
    bool produce(std::string& output) override {
        if (next_ == records_.size()) {
            return false;
        }
        const size_t end = std::min(records_.size(), next_ + kBatchRecords);
        const size_t count = end - next_;
        for (; next_ < end; ++next_) {
            const ReleaseRecord& record = records_[next_];
            if (withSequence_) {
                output += std::to_string(record.sequence);
                output += '\t';
            }
            appendField(output, record.nameView());
            output += '\t';
            if (record.date[0] != '\0') {
                output.append(record.date, sizeof record.date);
            } else {
                output += "\\N";
            }
            output += '\n';
        }
        const size_t sent = sentLines_ += count;
        progress_.detail(std::to_string(sent) + " of " + std::to_string(totalLines_));
        return true;
    }

    const std::span<const ReleaseRecord> records_;
    const bool withSequence_;
    std::atomic<size_t>& sentLines_;
    const size_t totalLines_;
    Progress& progress_;
    size_t next_ = 0;
};

// The names of the set that belong in one table of the search index, one a line.
class ShardNameStream : public LineBatchSource {
  public:
    ShardNameStream(std::span<const ReleaseRecord> records, int shard)
        : records_(records), shard_(shard) {}

  private:
    bool produce(std::string& output) override {
        if (next_ == records_.size()) {
            return false;
        }
        const size_t end = std::min(records_.size(), next_ + kBatchRecords);
        for (; next_ < end; ++next_) {
            const std::string_view name = records_[next_].nameView();
            if (zembra::searchShardOf(name) == shard_) {
                appendField(output, name);
                output += '\n';
            }
        }
        return true;
    }

    const std::span<const ReleaseRecord> records_;
    const int shard_;
    size_t next_ = 0;
};

// The secondary indexes of a table as its own definition states them ("KEY `A` (...)",
// "FULLTEXT KEY `B` (...) COMMENT ..."): unique ones stay, as they decide what goes in.
struct IndexDefinition {
    std::string name;
    std::string definition;
};

std::vector<IndexDefinition> secondaryIndexes(const std::string& createTable) {
    std::vector<IndexDefinition> indexes;
    std::istringstream lines(createTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view text = line;
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        if (text.ends_with(',')) {
            text.remove_suffix(1);
        }
        if (!(text.starts_with("KEY `") || text.starts_with("FULLTEXT KEY `") ||
              text.starts_with("SPATIAL KEY `"))) {
            continue;
        }
        const size_t open = text.find('`');
        const size_t close = text.find('`', open + 1);
        if (close == std::string_view::npos) {
            throw ImportError("cannot read the index definition \"" + std::string(text) + "\"");
        }
        indexes.push_back({std::string(text.substr(open, close - open + 1)), std::string(text)});
    }
    return indexes;
}

class Importer {
  public:
    static constexpr unsigned kNoSuchTable = 1146;

    Importer(DatabaseConnection& connection, const ConnectionOptions& options, Progress& progress)
        : connection_(connection), options_(options), progress_(progress) {}

    // After run(): whether the import has brought the search index up to date (a large import
    // builds it with its new table), and why it could not.
    bool searchIndexDone() const { return searchIndexDone_ || searchFailure_.has_value(); }
    const std::optional<std::string>& searchIndexFailure() const { return searchFailure_; }

    // More connections like this one, for the search index.
    zembra::AdminConnector connector() const {
        return [options = options_] {
            auto connection = std::make_unique<DatabaseConnection>();
            if (!connection->open(options)) {
                throw ImportError("cannot connect to the database: " + connection->error());
            }
            return connection;
        };
    }

    // Loads everything; returns the number of releases as the database holds them.
    // Merged names are reported on notes; with strict they fail the import.
    size_t run(ReleaseSet& releases, const std::vector<Nfo>& nfos, bool strict,
               std::ostream& notes) {
        lock();
        if (releases.records().empty()) {
            execute("START TRANSACTION");
            try {
                importNfos(nfos);
                execute("COMMIT");
            } catch (...) {
                connection_.execute("ROLLBACK");
                throw;
            }
            return 0;
        }
        try {
            dropScratchTables();
            const size_t imported = importReleases(releases, nfos, strict, notes);
            dropScratchTables();
            return imported;
        } catch (...) {
            progress_.finish(false);
            connection_.execute("ROLLBACK");
            dropScratchTables();
            throw;
        }
    }

  private:
    // One import at a time into a database: they share the scratch tables. The wait lets
    // the server notice that a killed import's connection has gone.
    void lock() {
        std::optional<zembra::ResultSet> locked =
            query("SELECT GET_LOCK(CONCAT('zembra-dupe-import.', DATABASE()), 30)");
        zembra::ResultSet::Row row;
        if (!locked->fetchRow(row) || row[0] != "1") {
            throw ImportError("another import into this database is running (waited 30 s)");
        }
        // The scratch table of the lines never reaches a replica: the rows it gives are
        // logged as rows where they go in. Without the right to choose that, everything is
        // logged, which a replica takes as well.
        scratchUnlogged_ = connection_.execute("SET SESSION binlog_format = 'ROW'");
        connection_.execute("SET SESSION sort_buffer_size = 268435456");
    }

    void logged(bool on) {
        if (scratchUnlogged_) {
            execute(on ? "SET SESSION sql_log_bin = 1" : "SET SESSION sql_log_bin = 0");
        }
    }

    void dropScratchTables() {
        if (scratchUnlogged_) {
            connection_.execute("SET SESSION sql_log_bin = 0");
        }
        connection_.execute(std::string("DROP TABLE IF EXISTS ") + kScratchTable);
        if (scratchUnlogged_) {
            connection_.execute("SET SESSION sql_log_bin = 1");
        }
        // One at a time: one that cannot go must not keep the other.
        connection_.execute(std::string("DROP TABLE IF EXISTS ") + kNewTable);
        connection_.execute(std::string("DROP TABLE IF EXISTS ") + kOldTable);
    }

    size_t importReleases(ReleaseSet& releases, const std::vector<Nfo>& nfos, bool strict,
                          std::ostream& notes) {
        const uint64_t lines = releases.records().size();
        std::optional<zembra::ResultSet> table = query(
            "SELECT ENGINE, TABLE_ROWS, EXISTS (SELECT 1 FROM DUPES) FROM information_schema.TABLES"
            " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'DUPES'");
        zembra::ResultSet::Row row;
        if (!table->fetchRow(row)) {
            throw ImportError("the database has no table DUPES");
        }
        const uint64_t stored = std::stoull(row[1].value_or("0"));
        const bool storedAny = row[2] == "1";
        // Only InnoDB takes back a transaction of many rows; a large import is faster into
        // a table of its own.
        const bool rebuild = row[0] != "InnoDB" || (lines >= kRebuildLines && lines * 4 >= stored);
        size_t imported = lines;
        if (!rebuild) {
            // Each statement's result is looked at, so nothing goes in twice.
            loadScratchTable(releases);
            execute("START TRANSACTION");
            progress_.begin("putting the releases into the table");
            if (insertScratchLines("DUPES") > 0) {
                // The names are compared with the table as it was.
                execute("ROLLBACK");
                reportMerged(mergedNames(releases, imported), strict, notes);
                execute("START TRANSACTION");
                progress_.begin("putting the releases into the table");
                insertScratchLines("DUPES");
            }
            progress_.begin("storing the NFO files");
            importNfos(nfos);
            countChange();
            execute("COMMIT");
            progress_.finish();
            return imported;
        }

        std::optional<zembra::ResultSet> create = query("SHOW CREATE TABLE DUPES");
        if (!create->fetchRow(row) || row.size() < 2 || !row[1]) {
            throw ImportError("the database did not show the table DUPES");
        }
        const std::vector<IndexDefinition> indexes = secondaryIndexes(*row[1]);
        execute(std::string("CREATE TABLE ") + kNewTable + " LIKE DUPES");
        std::string drop;
        for (const IndexDefinition& index : indexes) {
            drop += (drop.empty() ? "" : ", ") + std::string("DROP INDEX ") + index.name;
        }
        if (!drop.empty()) {
            execute(std::string("ALTER TABLE ") + kNewTable + " " + drop);
        }

        // Into an empty table, the names go into the search index's new tables at the same
        // time, from memory.
        std::unique_ptr<zembra::SearchIndexBuild> search;
        if (!storedAny) {
            search = newSearchIndexBuild();
            if (search) {
                search->create();
            }
        }
        bool searchLoaded = false;
        const uint64_t taken = loadNewTable(releases, search.get(), searchLoaded);
        if (taken > 0 || !searchLoaded) {
            // Then it takes its names from the table.
            search.reset();
        }
        if (taken > 0) {
            // Names the database takes for one: the exact way, which keeps the first
            // spelling and the last date, and says which lines they are.
            execute(std::string("TRUNCATE TABLE ") + kNewTable);
            loadScratchTable(releases);
            reportMerged(mergedNames(releases, imported), strict, notes);
            progress_.begin("putting the releases into the table");
            insertScratchLines(kNewTable);
        } else if (storedAny) {
            progress_.begin("comparing the names with the stored ones");
            reportMerged(storedSpellings(releases), strict, notes);
        }
        if (storedAny) {
            // Stored releases the import does not name stay; those it names keep their
            // stored spelling and take the import's date.
            progress_.begin("adding the other stored releases");
            const std::vector<std::string> ranges = keyRanges(releases, "DUPES_DIR");
            inParallel(ranges.size(), [&](DatabaseConnection& connection, size_t part) {
                if (!connection.execute(std::string("INSERT IGNORE INTO ") + kNewTable +
                                        " SELECT * FROM DUPES WHERE " + ranges[part])) {
                    throw ImportError("the database refused the import: " + connection.error());
                }
            });
            if (storedSpellingsDiffer_) {
                execute(std::string("UPDATE ") + kNewTable +
                        " AS n JOIN DUPES AS d ON d.DUPES_DIR = n.DUPES_DIR"
                        " SET n.DUPES_DIR = d.DUPES_DIR"
                        " WHERE CAST(d.DUPES_DIR AS BINARY) <> CAST(n.DUPES_DIR AS BINARY)");
            }
        }

        bool searchFilled = false;
        if (search) {
            try {
                progress_.begin("sorting out the search index");
                search->sortOut(lines, kNewTable);
                searchFilled = true;
            } catch (const std::exception&) {
                // Once more from the table, which says why if it fails again.
                search.reset();
            }
        }
        // Otherwise the search index comes from the new table, whose names are copied before
        // its other indexes are built, as reading the table would hold up the end of their
        // build.
        if (!searchFilled) {
            search = newSearchIndexBuild();
            if (search) {
                progress_.begin("filling the search index");
                try {
                    search->fill(kNewTable);
                } catch (const std::exception& error) {
                    searchFailure_ =
                        std::string("the search index could not be built: ") + error.what();
                    search.reset();
                }
            }
        }
        // Then each index is built from its own tables, at the same time.
        std::string add;
        for (const IndexDefinition& index : indexes) {
            add += (add.empty() ? "" : ", ") + std::string("ADD ") + index.definition;
        }
        {
            std::thread searchIndexing;
            const struct Join {
                std::thread& thread;
                ~Join() {
                    if (thread.joinable()) {
                        thread.join();
                    }
                }
            } join{searchIndexing};
            if (search) {
                searchIndexing = std::thread([&] {
                    try {
                        search->index();
                    } catch (const std::exception& error) {
                        searchFailure_ =
                            std::string("the search index could not be built: ") + error.what();
                    }
                });
            }
            progress_.begin(search ? "building the indexes and the search index"
                                   : "building the indexes");
            if (!add.empty()) {
                execute(std::string("ALTER TABLE ") + kNewTable + " " + add);
            }
        }
        if (searchFailure_) {
            search.reset();
        }
        // The triggers of DUPES go with the old table; they are made again on the new one.
        const std::vector<std::string> triggers = triggerDefinitions();
        progress_.begin("storing the NFO files and swapping the tables");
        execute("START TRANSACTION");
        importNfos(nfos);
        execute("COMMIT");
        // Counted before the swap, so that no search trusts the index built for the old table,
        // and after it, so that no index built in between counts as current.
        countChange();
        execute(std::string("RENAME TABLE DUPES TO ") + kOldTable + ", " + kNewTable + " TO DUPES");
        const std::optional<std::string> version = countChange();
        if (!triggers.empty()) {
            execute(std::string("DROP TABLE ") + kOldTable);
            for (const std::string& trigger : triggers) {
                if (!connection_.execute(trigger)) {
                    throw ImportError(
                        "the releases went in, but a trigger of DUPES could not be "
                        "made again: " +
                        connection_.error() + " (" + trigger + ")");
                }
            }
        }
        if (search && version) {
            progress_.begin("putting the search index in use");
            try {
                // Not when DUPES has changed since the swap: then it is built anew.
                searchIndexDone_ = search->install(*version);
            } catch (const std::exception& error) {
                searchFailure_ =
                    std::string("the search index could not be built: ") + error.what();
            }
        }
        progress_.finish();
        return imported;
    }

    // A build of the search index on a connection of its own, if the server has the engine; a
    // database without the index's state table is noted as the failure.
    std::unique_ptr<zembra::SearchIndexBuild> newSearchIndexBuild() {
        try {
            if (!zembra::SearchIndexBuild::supported(connection_)) {
                return nullptr;
            }
            if (!searchConnection_) {
                searchConnection_ = connector()();
            }
            return std::make_unique<zembra::SearchIndexBuild>(*searchConnection_, connector());
        } catch (const std::exception& error) {
            searchFailure_ = std::string("the search index could not be built: ") + error.what();
            return nullptr;
        }
    }

    // One change of the releases for the search index; returns the count it made. A database
    // without the index's tables has nothing to count.
    std::optional<std::string> countChange() {
        if (!connection_.execute("UPDATE DUPES_INDEX_STATE SET VERSION = LAST_INSERT_ID(VERSION + "
                                 "1) WHERE ID = 1")) {
            if (connection_.errorCode() != kNoSuchTable) {
                throw ImportError("the database refused the import: " + connection_.error());
            }
            return std::nullopt;
        }
        if (connection_.affectedRows() != 1) {
            return std::nullopt;
        }
        zembra::ResultSet::Row row;
        if (!query("SELECT LAST_INSERT_ID()")->fetchRow(row) || !row.at(0)) {
            throw ImportError("the database did not say the count of changes");
        }
        return row[0];
    }

    // CREATE TRIGGER statements of the triggers of DUPES, in the order they run.
    std::vector<std::string> triggerDefinitions() {
        std::vector<std::string> names;
        std::optional<zembra::ResultSet> list = query(
            "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS"
            " WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'DUPES'"
            " ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER");
        zembra::ResultSet::Row row;
        while (list->fetchRow(row)) {
            names.push_back(row[0].value_or(""));
        }
        std::vector<std::string> definitions;
        for (std::string& name : names) {
            for (size_t at = 0; (at = name.find('`', at)) != std::string::npos; at += 2) {
                name.insert(at, 1, '`');
            }
            std::optional<zembra::ResultSet> shown = query("SHOW CREATE TRIGGER `" + name + "`");
            // Trigger, sql_mode, SQL Original Statement, ...
            if (!shown->fetchRow(row) || row.size() < 3 || !row[2]) {
                throw ImportError("the database did not show the trigger " + name);
            }
            definitions.push_back(*row[2]);
        }
        return definitions;
    }

    // Loads the lines into the new table over several connections at once, each a range of
    // the order: the server spends its time finding each row's place, and the ranges go
    // into different parts of the table. With a search index build, the names go into its
    // tables as well (a failure there fails only that build). Returns how many lines met a
    // name already there.
    uint64_t loadNewTable(const ReleaseSet& releases, const zembra::SearchIndexBuild* search,
                          bool& searchLoaded) {
        progress_.begin("loading the releases in order");
        const std::vector<ReleaseRecord>& records = releases.records();
        const size_t parts = workers(records.size());
        struct Part {
            std::unique_ptr<DatabaseConnection> own;
            DatabaseConnection* connection = nullptr;
            std::span<const ReleaseRecord> records;
            uint64_t skipped = 0;
            std::exception_ptr failure;
        };
        std::vector<Part> work(parts);
        for (size_t i = 0; i < parts; ++i) {
            work[i].records = std::span(records).subspan(
                records.size() * i / parts,
                records.size() * (i + 1) / parts - records.size() * i / parts);
            if (i == 0) {
                work[i].connection = &connection_;
                continue;
            }
            work[i].own = std::make_unique<DatabaseConnection>();
            if (!work[i].own->open(options_)) {
                throw ImportError("cannot connect to the database: " + work[i].own->error());
            }
            if (scratchUnlogged_) {
                work[i].own->execute("SET SESSION binlog_format = 'ROW'");
            }
            work[i].connection = work[i].own.get();
        }
        std::atomic<size_t> sent{0};
        auto load = [&](Part& part) {
            try {
                ReleaseStream stream(part.records, false, sent, records.size(), progress_);
                if (!part.connection->loadLocalData(
                        std::string("LOAD DATA LOCAL INFILE 'releases' INTO TABLE ") + kNewTable +
                            " " + kLoadFormat + " (DUPES_DIR, DUPES_DATE)",
                        stream)) {
                    throw ImportError("the database refused the import: " +
                                      part.connection->error());
                }
                part.skipped = onlyDuplicateWarnings(*part.connection, "the releases");
            } catch (...) {
                part.failure = std::current_exception();
            }
        };
        std::vector<std::unique_ptr<DatabaseConnection>> searchConnections;
        std::vector<char> shardLoaded(zembra::kSearchShards, 0);
        try {
            for (int shard = 0; search && shard < zembra::kSearchShards; ++shard) {
                searchConnections.push_back(connector()());
            }
        } catch (const std::exception&) {
            searchConnections.clear();
        }
        // A load that fails leaves the search index to be built from the table.
        auto loadShard = [&](int shard) {
            try {
                ShardNameStream stream(records, shard);
                DatabaseConnection& connection = *searchConnections[shard];
                shardLoaded[shard] = connection.loadLocalData(
                                         std::string("LOAD DATA LOCAL INFILE 'names' INTO TABLE ") +
                                             zembra::SearchIndexBuild::newTable(shard) + " " +
                                             kLoadFormat + " (DUPES_DIR)",
                                         stream) &&
                                     connection.warningCount() == 0;
            } catch (const std::exception&) {
                shardLoaded[shard] = 0;
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 1; i < parts; ++i) {
            threads.emplace_back(load, std::ref(work[i]));
        }
        for (size_t shard = 0; shard < searchConnections.size(); ++shard) {
            threads.emplace_back(loadShard, static_cast<int>(shard));
        }
        load(work[0]);
        for (std::thread& thread : threads) {
            thread.join();
        }
        searchLoaded = std::all_of(shardLoaded.begin(), shardLoaded.end(),
                                   [](char loaded) { return loaded != 0; });
        uint64_t skipped = 0;
        for (Part& part : work) {
            if (part.failure) {
                std::rethrow_exception(part.failure);
            }
            skipped += part.skipped;
        }
        return skipped;
    }

    // How many connections work on the new table at once.
    static size_t workers(size_t lines) {
        return std::clamp<size_t>(
            lines / kLinesPerLoader, 1,
            std::clamp(static_cast<unsigned>(zembra::processorCount()) / 2, 1u, kMaxLoaders));
    }

    // Runs work(connection, part) for parts 0 to parts - 1 at once, the first on this
    // connection, the others on connections of their own; rethrows the first failure.
    void inParallel(size_t parts, const std::function<void(DatabaseConnection&, size_t)>& work) {
        std::vector<std::unique_ptr<DatabaseConnection>> own;
        for (size_t i = 1; i < parts; ++i) {
            own.push_back(std::make_unique<DatabaseConnection>());
            if (!own.back()->open(options_)) {
                throw ImportError("cannot connect to the database: " + own.back()->error());
            }
            if (scratchUnlogged_) {
                own.back()->execute("SET SESSION binlog_format = 'ROW'");
            }
        }
        std::vector<std::exception_ptr> failures(parts);
        auto run = [&](size_t part) {
            try {
                work(part == 0 ? connection_ : *own[part - 1], part);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 1; i < parts; ++i) {
            threads.emplace_back(run, i);
        }
        run(0);
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

    // Conditions on a key column that split it into ranges of about equal size, from names
    // of the import put in the server's own order, so that the ranges never overlap.
    std::vector<std::string> keyRanges(const ReleaseSet& releases, const std::string& column) {
        const std::vector<ReleaseRecord>& records = releases.records();
        const size_t parts = workers(records.size());
        if (parts == 1) {
            return {"TRUE"};
        }
        std::string names;
        for (size_t i = 1; i < parts; ++i) {
            names += (names.empty() ? "" : ", ") +
                     literal(records[records.size() * i / parts].nameView());
        }
        std::optional<zembra::ResultSet> sorted =
            query(std::string("SELECT DISTINCT DUPES_DIR FROM ") + kNewTable +
                  " WHERE DUPES_DIR IN (" + names + ") ORDER BY DUPES_DIR");
        std::vector<std::string> bounds;
        zembra::ResultSet::Row row;
        while (sorted->fetchRow(row)) {
            bounds.push_back(literal(row[0].value_or("")));
        }
        std::vector<std::string> ranges;
        for (size_t i = 0; i <= bounds.size(); ++i) {
            std::string range;
            if (i > 0) {
                range = column + " >= " + bounds[i - 1];
            }
            if (i < bounds.size()) {
                range += (range.empty() ? "" : " AND ") + column + " < " + bounds[i];
            }
            ranges.push_back(range.empty() ? "TRUE" : range);
        }
        return ranges;
    }

    static constexpr const char* kLoadFormat =
        "CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\'"
        " LINES TERMINATED BY '\\n'";

    // Every line with its sequence number into the scratch table.
    void loadScratchTable(ReleaseSet& releases) {
        logged(false);
        // No index: the lines go in as they come, and are sorted once on the way out. The
        // columns are those of DUPES, so the name is held and compared exactly as there.
        execute(std::string("CREATE TABLE ") + kScratchTable +
                " (SEQ INT UNSIGNED NOT NULL DEFAULT 0) ENGINE = MyISAM"
                " SELECT DUPES_DIR AS NAME, DUPES_DATE AS DATE FROM DUPES WHERE FALSE");
        progress_.begin("sending the releases");
        std::atomic<size_t> sent{0};
        ReleaseStream stream(releases.records(), true, sent, releases.records().size(), progress_);
        if (!connection_.loadLocalData(
                std::string("LOAD DATA LOCAL INFILE 'releases' INTO TABLE ") + kScratchTable + " " +
                    kLoadFormat + " (SEQ, NAME, DATE)",
                stream)) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
        if (connection_.warningCount() > 0) {
            throw ImportError("the database changed the releases on the way in: " + warnings());
        }
        if (connection_.affectedRows() != releases.records().size()) {
            throw ImportError("the database took " + std::to_string(connection_.affectedRows()) +
                              " of " + std::to_string(releases.records().size()) + " lines");
        }
        logged(true);
        progress_.finish();
    }

    // The scratch table's lines into table, in the order of its key, the later of equal
    // names last; returns how many met a row of the same name, stored or of this import.
    uint64_t insertScratchLines(const std::string& table) {
        execute("INSERT INTO " + table + " (DUPES_DIR, DUPES_DATE) SELECT NAME, DATE FROM " +
                kScratchTable +
                " ORDER BY NAME, SEQ ON DUPLICATE KEY UPDATE DUPES_DATE = VALUES(DUPES_DATE)");
        if (connection_.warningCount() > 0) {
            throw ImportError("the database changed the releases on the way in: " + warnings());
        }
        return duplicatesOfLastInsert();
    }

    // After a LOAD DATA LOCAL, which skips a row whose name is taken: the number of rows
    // skipped so. Any other warning fails the import, as the row would differ from its line.
    static uint64_t onlyDuplicateWarnings(DatabaseConnection& connection, const std::string& what) {
        const std::string info = connection.info();
        const size_t at = info.find("Skipped: ");
        if (at == std::string::npos) {
            throw ImportError("the database did not say how the rows went in: \"" + info + "\"");
        }
        const uint64_t skipped = std::stoull(info.substr(at + 9));
        const unsigned count = connection.warningCount();
        if (count == 0) {
            return skipped;
        }
        std::optional<zembra::ResultSet> list = connection.query("SHOW WARNINGS LIMIT 20");
        zembra::ResultSet::Row row;
        bool onlyDuplicates = skipped == count && list;
        while (list && list->fetchRow(row)) {
            onlyDuplicates = onlyDuplicates && row.size() >= 2 && row[1] == "1062";
        }
        if (!onlyDuplicates) {
            throw ImportError("the database changed " + what +
                              " on the way in: " + warnings(connection));
        }
        return skipped;
    }

    // The first warnings of the last statement.
    std::string warnings() { return warnings(connection_); }
    static std::string warnings(DatabaseConnection& connection) {
        std::string reasons;
        if (std::optional<zembra::ResultSet> list = connection.query("SHOW WARNINGS LIMIT 3")) {
            zembra::ResultSet::Row row;
            while (list->fetchRow(row)) {
                reasons += (reasons.empty() ? "" : "; ") + row.back().value_or("");
            }
        }
        return reasons.empty() ? "no reason given" : reasons;
    }

    void reportMerged(const std::vector<std::string>& merged, bool strict, std::ostream& notes) {
        progress_.finish();
        for (const std::string& note : merged) {
            notes << "zembra-dupe-import: " << note << "\n";
        }
        if (strict && !merged.empty()) {
            throw ImportError("--strict: " + std::to_string(merged.size()) +
                              " names would be merged with others; nothing was imported");
        }
    }

    void importNfos(const std::vector<Nfo>& nfos) {
        for (const Nfo& nfo : nfos) {
            execute("INSERT INTO NFO_DATA (NFO_DATA_DIR, NFO_DATA_INFO) VALUES (" +
                    literal(nfo.name) + ", " + literal(nfo.text) +
                    ") ON DUPLICATE KEY UPDATE NFO_DATA_INFO = VALUES(NFO_DATA_INFO)");
        }
    }

    static std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

    static std::string storedNote(const std::string& place, std::string_view name,
                                  std::string_view stored) {
        return place + ": " + quoted(name) + " is the same release as " + quoted(stored) +
               " in the database, which keeps its name and takes this date";
    }

    // With the scratch table: names the database compares as equal to another of the
    // import, or to a stored release spelled otherwise (in DUPES as it was), one note each,
    // in the order of the lines; and the number of different names of the import. The server
    // itself decides what is equal.
    std::vector<std::string> mergedNames(ReleaseSet& releases, size_t& distinct) {
        progress_.begin("looking for names the database takes for one");
        struct Note {
            uint64_t sequence;
            std::string text;
        };
        std::vector<Note> notes;
        const auto sequenceOf = [](const std::optional<std::string>& text) {
            return std::stoull(text.value_or("0"));
        };
        // Every later line of a release named more than once, with its group's first line,
        // the groups as the server makes them; one sort of the lines.
        std::optional<zembra::ResultSet> within =
            query(std::string("SELECT SEQ, FIRST FROM (SELECT SEQ,"
                              " COUNT(*) OVER (PARTITION BY NAME) AS COPIES,"
                              " MIN(SEQ) OVER (PARTITION BY NAME) AS FIRST FROM ") +
                  kScratchTable + ") AS g WHERE COPIES > 1 AND SEQ <> FIRST");
        zembra::ResultSet::Row row;
        size_t repeated = 0;
        while (within->fetchRow(row)) {
            const ReleaseRecord& line = releases.bySequence(sequenceOf(row[0]));
            const ReleaseRecord& first = releases.bySequence(sequenceOf(row[1]));
            ++repeated;
            notes.push_back(
                {line.sequence, releases.place(line) + ": " + quoted(line.nameView()) +
                                    " is the same release as " + quoted(first.nameView()) + " (" +
                                    releases.place(first) + "); the later line's date is kept"});
        }
        distinct = releases.records().size() - repeated;
        std::optional<zembra::ResultSet> stored =
            query(std::string("SELECT i.SEQ, d.DUPES_DIR FROM ") + kScratchTable +
                  " AS i JOIN DUPES AS d ON d.DUPES_DIR = i.NAME"
                  " WHERE CAST(d.DUPES_DIR AS BINARY) <> CAST(i.NAME AS BINARY)");
        while (stored->fetchRow(row)) {
            const ReleaseRecord& line = releases.bySequence(sequenceOf(row[0]));
            notes.push_back({line.sequence, storedNote(releases.place(line), line.nameView(),
                                                       row[1].value_or(""))});
            storedSpellingsDiffer_ = true;
        }
        std::stable_sort(notes.begin(), notes.end(),
                         [](const Note& a, const Note& b) { return a.sequence < b.sequence; });
        std::vector<std::string> texts;
        for (Note& note : notes) {
            texts.push_back(std::move(note.text));
        }
        return texts;
    }

    // With the new table holding exactly the import's lines: those whose stored release is
    // spelled otherwise, in the order of the lines.
    std::vector<std::string> storedSpellings(const ReleaseSet& releases) {
        const std::vector<std::string> ranges = keyRanges(releases, "n.DUPES_DIR");
        // Per range: the import's name and the stored one.
        std::vector<std::vector<std::pair<std::string, std::string>>> found(ranges.size());
        inParallel(ranges.size(), [&](DatabaseConnection& connection, size_t part) {
            std::optional<zembra::ResultSet> stored = connection.query(
                std::string("SELECT n.DUPES_DIR, d.DUPES_DIR FROM ") + kNewTable +
                " AS n JOIN DUPES AS d ON d.DUPES_DIR = n.DUPES_DIR WHERE " + ranges[part] +
                " AND CAST(d.DUPES_DIR AS BINARY) <> CAST(n.DUPES_DIR AS BINARY)");
            if (!stored) {
                throw ImportError("the database refused the import: " + connection.error());
            }
            zembra::ResultSet::Row row;
            while (stored->fetchRow(row)) {
                found[part].emplace_back(row[0].value_or(""), row[1].value_or(""));
            }
        });
        std::vector<std::pair<uint64_t, std::string>> notes;
        for (const auto& pairs : found) {
            for (const auto& [name, storedName] : pairs) {
                const ReleaseRecord* line = releases.byName(name);
                if (line == nullptr) {
                    throw ImportError("the database holds a name that was not sent: " + name);
                }
                notes.emplace_back(line->sequence,
                                   storedNote(releases.place(*line), name, storedName));
                storedSpellingsDiffer_ = true;
            }
        }
        std::sort(notes.begin(), notes.end());
        std::vector<std::string> texts;
        for (auto& note : notes) {
            texts.push_back(std::move(note.second));
        }
        return texts;
    }

    std::optional<zembra::ResultSet> query(const std::string& statement) {
        std::optional<zembra::ResultSet> result = connection_.query(statement);
        if (!result) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
        return result;
    }

    // From the server's "Records: N  Duplicates: D  Warnings: W".
    uint64_t duplicatesOfLastInsert() {
        const std::string info = connection_.info();
        if (info.empty()) {
            // A single row gives no note: 1 row changed is an insert, 2 or 0 an update.
            return connection_.affectedRows() == 1 ? 0 : 1;
        }
        const size_t at = info.find("Duplicates: ");
        if (at == std::string::npos) {
            throw ImportError("the database did not say how the rows went in: \"" + info + "\"");
        }
        return std::stoull(info.substr(at + 12));
    }

    std::string literal(std::string_view text) { return "'" + connection_.escape(text) + "'"; }

    void execute(const std::string& statement) {
        if (!connection_.execute(statement)) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
    }

    DatabaseConnection& connection_;
    const ConnectionOptions& options_;
    Progress& progress_;
    bool scratchUnlogged_ = false;
    bool storedSpellingsDiffer_ = false;
    bool searchIndexDone_ = false;
    std::optional<std::string> searchFailure_;
    std::unique_ptr<DatabaseConnection> searchConnection_;
};

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw ImportError(path.string() + ": cannot read a password from it");
    }
    return line;
}

int run(int argc, char* argv[]) {
    ConnectionOptions options;
    options.database = zembra::kDupeDatabase;
    std::vector<std::string> releaseFiles;
    std::vector<std::string> nfoPaths;
    bool strict = false;
    std::string passwordFile;
    std::string port;

    CLI::App app(
        "Loads release names with their dates and NFO files into a dupe database. "
        "Importing again replaces what it names; bad input is reported with file and "
        "line, and nothing is loaded. Progress goes to the standard error, on a terminal "
        "as one line that is rewritten.",
        "zembra-dupe-import");
    zembra::cli::configure(app, "zembra-dupe-import");
    app.add_option("--socket", options.socket, "the server's socket (the administrator's)");
    app.add_option("--host", options.host, "the server's host");
    app.add_option("--port", port, "the server's TCP port");
    app.add_option("--user", options.user, "the account");
    app.add_option("--password-file", passwordFile, "a file whose first line is the password");
    app.add_option("--database", options.database, "the database (default divadevira)");
    app.add_flag("--strict", strict,
                 "refuse names that the database's collation makes equal to another");
    app.add_option("--releases", releaseFiles, "a file of 'name, YYYY-MM-DD' lines")
        ->allow_extra_args(false);
    app.add_option("--nfo", nfoPaths, "an NFO file, or a folder of them, named after its release")
        ->allow_extra_args(false);
    if (std::optional<int> status = zembra::cli::parse(app, argc, argv)) {
        return *status;
    }
    try {
        if (releaseFiles.empty() && nfoPaths.empty()) {
            throw CLI::ValidationError("nothing to import: give --releases or --nfo");
        }
        if (!port.empty()) {
            const std::optional<unsigned> number = zembra::parsePort(port);
            if (!number) {
                throw CLI::ValidationError("--port: not a port number: " + port);
            }
            options.port = *number;
        }
    } catch (const CLI::Error& error) {
        return zembra::cli::usageError("zembra-dupe-import", error.what());
    }
    if (!passwordFile.empty()) {
        options.password = firstLine(passwordFile);
    }

    Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
    ReleaseSet releases;
    releases.read(releaseFiles, progress);
    std::vector<Nfo> nfos;
    for (const std::string& path : nfoPaths) {
        readNfos(path, nfos);
    }

    // A big import waits for the server longer than a query does.
    options.readTimeoutSeconds = options.writeTimeoutSeconds = 3600;
    options.localDataStreams = true;
    DatabaseConnection connection;
    if (!connection.open(options)) {
        throw ImportError("cannot connect to the database: " + connection.error());
    }
    // The import counts as one change of the releases for the search index, not one per row
    // (the triggers of DUPES do nothing while this is set).
    if (!connection.execute("SET @zembra_dupes_import = 1")) {
        throw ImportError("the database refused the import: " + connection.error());
    }
    Importer importer(connection, options, progress);
    const size_t imported = importer.run(releases, nfos, strict, std::cerr);
    if (!releases.records().empty()) {
        std::optional<std::string> failure = importer.searchIndexFailure();
        if (!importer.searchIndexDone()) {
            std::vector<std::string_view> names;
            names.reserve(releases.records().size());
            for (const ReleaseRecord& record : releases.records()) {
                names.push_back(record.nameView());
            }
            progress.begin("bringing the search index up to date");
            failure = zembra::updateSearchIndex(connection, names, importer.connector());
            progress.finish(!failure);
        }
        if (failure) {
            std::cerr << "zembra-dupe-import: warning: " << *failure
                      << "; searches scan the whole table until an import builds it\n";
        }
    }
    std::cout << "zembra-dupe-import: " << zembra::counted(imported, "release") << " and "
              << zembra::counted(nfos.size(), "NFO file") << " imported into " << options.database
              << "\n";
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zembra-dupe-import: " << error.what() << "\n";
        return 1;
    }
}
