/*
 * Sends an archive's bytes to one file or to a row of volumes, opening the next volume when the
 * current one is full. The writer calls makeRoom before a record, so that it lands whole in one
 * volume, while copyData cuts data at volume ends. Both can go through nextVolume, which replaces
 * the stream: a reference taken from stream() must be fetched again after either. A run ends with
 * finish, or with discardCurrent when it fails.
 */
#include "zip/zip_volumes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <utility>

#include "zip/stored_path.h"

namespace zembra {

namespace {

// An archive reaches its file in pieces of this size. Each write that grows a file makes the
// file system update the file, and while other archives are being flushed to disk such an
// update can wait for the journal; with 8 KB pieces, writers on every core often waited there.
constexpr size_t kArchiveBufferSize = size_t{1} << 20;

}  // namespace

int64_t freeSpaceFor(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        const std::string folder = folderPart(path);
        if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) {
            // With neither the path nor its folder to ask, the disk counts as full.
            return 0;
        }
    }
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string VolumeOutput::blockName(const std::string& archiveName, int volume) {
    const size_t slash = archiveName.rfind('/');
    const size_t dot = archiveName.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/data" gives "a.b/data.001", while
    // "a.b/data.zip" gives "a.b/data.001" by losing ".zip".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    char extension[16];
    std::snprintf(extension, sizeof extension, ".%03d", volume + 1);
    return (hasExtension ? archiveName.substr(0, dot) : archiveName) + extension;
}

VolumeOutput::VolumeOutput(const std::string& fileName, Settings settings)
    : baseName_(fileName), settings_(std::move(settings)) {
    currentName_ = settings_.mode == TMultiMode::mmBlocks ? blockName(fileName, 0) : fileName;
    capacity_ = settings_.mode == TMultiMode::mmBlocks ? settings_.firstBlockSize
                                                       : capacityOf(currentName_);
    stream_ =
        std::make_unique<TLFNFileStream>(currentName_, FileOpenMode::Create, kArchiveBufferSize);
}

VolumeOutput::~VolumeOutput() = default;

int64_t VolumeOutput::capacityOf(const std::string& fileName) const {
    if (settings_.mode == TMultiMode::mmSpan) {
        return settings_.freeSpace ? settings_.freeSpace(fileName) : freeSpaceFor(fileName);
    }
    return std::numeric_limits<int64_t>::max();
}

int64_t VolumeOutput::roomLeft() {
    if (!multiVolume()) {
        return std::numeric_limits<int64_t>::max();
    }
    return capacity_ - stream_->size();
}

void VolumeOutput::makeRoom(int64_t size, bool strict) {
    // With 50 bytes left, a record of 50 fits unless strict, which keeps at least one byte for the
    // data after a local header.
    auto fits = [&] { return strict ? roomLeft() > size : roomLeft() >= size; };
    if (!multiVolume() || fits()) {
        return;
    }
    nextVolume();
    if (!fits()) {
        throw Error("The volume size " + std::to_string(capacity_) +
                    " is too small for a record of " + std::to_string(size) + " bytes");
    }
}

void VolumeOutput::copyData(TLFNFileStream& data, uint64_t length) {
    data.seek(0, SeekOrigin::Beginning);
    uint64_t left = length;
    while (left > 0) {
        if (roomLeft() <= 0) {
            nextVolume();
            if (roomLeft() <= 0) {
                throw Error("The volume size " + std::to_string(capacity_) +
                            " leaves no room for data");
            }
        }
        // With 100 bytes left and further blocks of 100, 250 bytes go out as 100, 100 and 50.
        const uint64_t piece = std::min<uint64_t>(left, static_cast<uint64_t>(roomLeft()));
        copyStreamBytes(data, *stream_, piece);
        left -= piece;
        // Even after the last piece, an exactly filled volume is left at once, so the next record
        // starts in a fresh one.
        if (left > 0 || roomLeft() == 0) {
            nextVolume();
        }
    }
}

void VolumeOutput::nextVolume() {
    stream_->close();
    stream_.reset();
    // The name stays empty until the next file is open; if anything throws before that,
    // discardCurrent finds no name and leaves the finished volume alone.
    const std::string finished = std::exchange(currentName_, std::string());
    // volume_ counts from 0, so 65,534 is already the 65,535th volume.
    if (volume_ == std::numeric_limits<uint16_t>::max() - 1) {
        throw Error("An archive cannot have more than 65,535 volumes");
    }
    std::string next;
    if (settings_.mode == TMultiMode::mmBlocks) {
        ++volume_;
        capacity_ = settings_.blockSize;
        next = blockName(baseName_, volume_);
    } else {
        // Linux has no volume labels; the disk just filled keeps its name only.
        next = settings_.nextDisk ? settings_.nextDisk(volume_ + 2, finished) : std::string();
        if (next.empty()) {
            throw EUserCanceled("User canceled Zip operation.");
        }
        ++volume_;
        capacity_ = capacityOf(next);
    }
    stream_ = std::make_unique<TLFNFileStream>(next, FileOpenMode::Create, kArchiveBufferSize);
    currentName_ = next;
}

void VolumeOutput::finish() {
    stream_->close();
    stream_.reset();
    // Set only after the close, so that if closing throws, discardCurrent still deletes the file.
    // From here on there is no stream, but volume() stays valid.
    finished_ = true;
}

void VolumeOutput::discardCurrent() {
    stream_.reset();
    if (!finished_ && !currentName_.empty()) {
        ::unlink(currentName_.c_str());
    }
}

}  // namespace zembra
