#pragma once

// The working state of one TZipWriter::WriteArchive call; shared by the writer's own source
// files only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zip/deflate.h"
#include "zip/lfn_file_stream.h"
#include "zip/parallel_compression.h"
#include "zip/zip_records.h"
#include "zip/zip_volumes.h"
#include "zip/zip_writer.h"

namespace zembra {

// Why a listed folder is not added.
inline const std::string kFolderReason = "is a folder; only the files in a folder are added";

// percent(whole, part): part * 100 / whole rounded half to even, at most 100; 0 for an empty
// whole.
int percentOf(int64_t whole, int64_t part);

struct TZipWriter::Operation {
    TEndCentral endRecord;
    // The new archive's entries in physical order (owning), and the same by name.
    std::unique_ptr<TSortedZip> entries = std::make_unique<TSortedZip>(true, TDuplicates::dupError);
    std::unique_ptr<TSortedZip> byName = makeByNameIndex();
    std::unique_ptr<VolumeOutput> output;
    std::unique_ptr<DeflateCompressor> compressor;
    bool updating = false;
    std::string temporaryFile;  // the new archive while an update is written

    uint64_t total = 0;      // bytes to be compressed
    uint64_t done = 0;       // bytes read so far
    uint64_t fileCount = 0;  // bytes read of the current file
    std::vector<std::string> disposeList;
    int compressedCount = 0;
    // Stored names of the existing archive's entries (zaFreshen).
    std::unordered_set<std::string> existingNames;
    // The file that took each stored name of the new archive.
    std::unordered_map<std::string, std::string> sourceOf;
    // The sizes the list expansion found, by name (to share the work out between workers).
    std::unordered_map<std::string, uint64_t> listedSizes;
    // The workers, and the entry of theirs that the file being added is.
    ParallelCompression* parallel = nullptr;
    size_t parallelIndex = 0;

    // The file being compressed.
    TZipHeaderInfo* current = nullptr;
    TLFNFileStream* input = nullptr;
    TLFNFileStream* dataTarget = nullptr;  // the output, or the file's temporary data file
    uint64_t bytesRead = 0;
    uint32_t crc = 0;

    static std::unique_ptr<TSortedZip> makeByNameIndex() {
        auto index = std::make_unique<TSortedZip>(false, TDuplicates::dupError);
        index->SortMode = TZipSortMode::ByName;
        index->ExactNames = true;  // Linux tells "README" from "readme"
        return index;
    }
};

}  // namespace zembra
