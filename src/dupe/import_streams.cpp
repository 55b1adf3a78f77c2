/*
 * Turns release records held in memory into lines for LOAD DATA LOCAL. Reads arrive at
 * LineBatchSource::read, which has the stream's produce fill a buffer and hands out pieces of it.
 * A stream keeps its place in next_, so it can be read through once, and it only borrows the
 * records, which must outlive it.
 */
#include "dupe/import_streams.h"

#include <algorithm>
#include <cstring>

#include "dupe/import_progress.h"
#include "dupe/search_index.h"

namespace zembra {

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

size_t LineBatchSource::read(char* buffer, size_t size) {
    // A batch may add nothing and still return true, as when none of its 16384 names belongs to
    // the shard, so the loop goes by the bytes waiting. Only a stream with no records left makes
    // read return 0.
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

bool ReleaseStream::produce(std::string& output) {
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
    // The sum comes from the atomic addition itself, so streams sharing the count cannot lose each
    // other's lines.
    const size_t sent = sentLines_ += count;
    progress_.detail(std::to_string(sent) + " of " + std::to_string(totalLines_));
    return true;
}

bool ShardNameStream::produce(std::string& output) {
    if (next_ == records_.size()) {
        return false;
    }
    const size_t end = std::min(records_.size(), next_ + kBatchRecords);
    for (; next_ < end; ++next_) {
        const std::string_view name = records_[next_].nameView();
        if (searchShardOf(name) == shard_) {
            appendField(output, name);
            output += '\n';
        }
    }
    return true;
}

}  // namespace zembra
