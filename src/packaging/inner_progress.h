// How far the archiver has got: the volumes appearing in the folder it writes, against an
// estimate of what it will write in all.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/volume_set.h"

namespace zembra {

struct InnerProgress {
    std::uint64_t written = 0;   // bytes in the volumes so far
    std::uint64_t estimate = 0;  // bytes the volumes will hold in all, at least written
    int volumes = 0;             // volumes begun so far
    std::string writing;         // the volume being written (bare name), or empty
    std::chrono::seconds elapsed{0};

    // Per mille of the estimate, 0 to 1000.
    int perMille() const;
};

struct FinishedVolume {
    int number = 0;  // from 1
    std::string name;
    std::uint64_t size = 0;
};

// Looks at the archiver's folder on each sample. The estimate starts as the source's size;
// once the archiver has read some of the source (sourceRead, from its I/O counters), what it
// has yet to read counts at the compression seen so far. A volume counts as finished once the
// next one has begun (ARJ writes the one in hand as "ARJTEMP.$NN" and names it when it is
// full), the last when finish() says the archiver ended.
class InnerProgressWatch {
  public:
    InnerProgressWatch(std::string folder, std::string innerName, VolumeNaming naming,
                       std::uint64_t sourceBytes);

    // sourceRead: the bytes the archiver has read so far, 0 when unknown.
    InnerProgress sample(std::uint64_t sourceRead = 0);
    // The volumes finished since the last call, in order.
    std::vector<FinishedVolume> takeFinished();
    // The archiver ended: its last volume is finished too.
    void finish();

  private:
    std::string folder_;
    std::string innerName_;
    VolumeNaming naming_;
    std::uint64_t sourceBytes_;
    std::chrono::steady_clock::time_point start_;
    std::vector<FinishedVolume> seen_;
    std::size_t reported_ = 0;
    bool ended_ = false;
};

// The bytes a process has read so far (rchar of /proc/<pid>/io); 0 when it cannot be read.
std::uint64_t bytesReadBy(int pid);

// The size of the regular files under folder (following its subfolders when recurse).
std::uint64_t sourceSize(const std::string& folder, bool recurse);

// "1,456,400": thousands separated by commas.
std::string groupedNumber(std::uint64_t number);

// "volume 3: vlt-sgtp.a02 (1,456,400 bytes)"
std::string finishedVolumeLine(const FinishedVolume& volume);

}  // namespace zembra
