#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/lfn_file_stream.h"
#include "zip/zip_reader.h"

namespace zembra {

// The output of one write operation: one archive file, or (mmBlocks, mmSpan) a row of volume
// files of limited capacity. Records are never split across volumes; data are.
class VolumeOutput {
  public:
    struct Settings {
        TMultiMode mode = TMultiMode::mmNone;
        int64_t firstBlockSize = 0;  // mmBlocks
        int64_t blockSize = 0;       // mmBlocks
        // mmSpan: the file of the next disk, given its 1-based number and the current file
        // name; empty to cancel.
        std::function<std::string(int nextDisk, const std::string& currentName)> nextDisk;
        // mmSpan: the room on the disk of a file about to be created; freeSpaceFor when none.
        std::function<int64_t(const std::string& fileName)> freeSpace;
    };

    // Creates the first volume's file: fileName, or in mmBlocks fileName with the extension
    // ".001".
    VolumeOutput(const std::string& fileName, Settings settings);
    ~VolumeOutput();

    TLFNFileStream& stream() { return *stream_; }
    uint16_t volume() const { return volume_; }
    const std::string& currentName() const { return currentName_; }
    bool multiVolume() const { return settings_.mode != TMultiMode::mmNone; }

    // Room left in the current volume (unlimited without volumes).
    int64_t roomLeft();
    // Goes to the next volume unless more than size bytes are left (strict) or at least size
    // (not strict). Raises when even a fresh volume cannot take them.
    void makeRoom(int64_t size, bool strict);
    // Copies length bytes of data from its start into the volumes, going to the next volume
    // whenever one is full.
    void copyData(TLFNFileStream& data, uint64_t length);

    // Flushes and closes the last volume: the output is complete. A temporary file is made
    // durable where it is put in place.
    void finish();
    // Closes and deletes the volume being written, unless the output is complete; earlier
    // volumes stay.
    void discardCurrent();

    // The name of volume n (from 0) in mmBlocks: the archive name with the extension ".001"
    // for the first, ".002" for the second and so on.
    static std::string blockName(const std::string& archiveName, int volume);

  private:
    void nextVolume();
    int64_t capacityOf(const std::string& fileName) const;

    std::string baseName_;
    std::string currentName_;
    Settings settings_;
    std::unique_ptr<TLFNFileStream> stream_;
    uint16_t volume_ = 0;
    int64_t capacity_ = 0;
    bool finished_ = false;
};

// Free bytes for an unprivileged user on the file system that holds path (its folder when it
// does not exist yet).
int64_t freeSpaceFor(const std::string& path);

}  // namespace zembra
