// The import's lines as LOAD DATA LOCAL reads them, made from memory as the server asks.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "dupe/database_connection.h"
#include "dupe/release_set.h"

namespace zembra {

class ImportProgress;

// A text as a field of LOAD DATA's lines.
void appendField(std::string& output, std::string_view text);

// Lines made a batch at a time and handed out in the sizes the server asks for.
class LineBatchSource : public LocalDataSource {
  public:
    size_t read(char* buffer, size_t size) override;

  protected:
    // Appends the next batch of lines to output; false when there are none left.
    virtual bool produce(std::string& output) = 0;

    static constexpr size_t kBatchRecords = 16384;

  private:
    std::string output_;
    size_t sent_ = 0;
};

// The lines as LOAD DATA reads them: "name TAB date" (or "sequence TAB name TAB date"), the
// name escaped, a missing date as \N, in the set's order. Several streams may share one count
// of the lines sent, for the progress shown.
class ReleaseStream : public LineBatchSource {
  public:
    ReleaseStream(std::span<const ReleaseRecord> records, bool withSequence,
                  std::atomic<size_t>& sentLines, size_t totalLines, ImportProgress& progress)
        : records_(records),
          withSequence_(withSequence),
          sentLines_(sentLines),
          totalLines_(totalLines),
          progress_(progress) {}

  private:
    bool produce(std::string& output) override;

    const std::span<const ReleaseRecord> records_;
    const bool withSequence_;
    std::atomic<size_t>& sentLines_;
    const size_t totalLines_;
    ImportProgress& progress_;
    size_t next_ = 0;
};

// The names of the set that belong in one table of the search index, one a line.
class ShardNameStream : public LineBatchSource {
  public:
    ShardNameStream(std::span<const ReleaseRecord> records, int shard)
        : records_(records), shard_(shard) {}

  private:
    bool produce(std::string& output) override;

    const std::span<const ReleaseRecord> records_;
    const int shard_;
    size_t next_ = 0;
};

}  // namespace zembra
