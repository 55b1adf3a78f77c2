/*
 * Measures a running archiver from outside, by the files in its folder and the bytes it has read.
 * Each sample lists the folder afresh, adds up the volumes and projects a final size; volumes
 * found finished collect in seen_, from which takeFinished hands out those not yet reported. Call
 * finish once the archiver has ended and takeFinished after it, or the last volume goes
 * unreported.
 */
#include "packaging/inner_progress.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zembra {

int InnerProgress::perMille() const {
    if (estimate == 0) {
        return 0;
    }
    return static_cast<int>(std::min<std::uint64_t>(1000, written * 1000 / estimate));
}

InnerProgressWatch::InnerProgressWatch(std::string folder, std::string innerName,
                                       VolumeNaming naming, std::uint64_t sourceBytes)
    : folder_(std::move(folder)),
      innerName_(std::move(innerName)),
      naming_(naming),
      sourceBytes_(sourceBytes),
      start_(std::chrono::steady_clock::now()) {}

InnerProgress InnerProgressWatch::sample(std::uint64_t sourceRead) {
    InnerProgress progress;
    progress.elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    const VolumeSet set = findVolumeSet(folder_, innerName_, naming_);
    std::vector<FinishedVolume> volumes;
    // Stops at the first index without a name, so volumes is a gapless run from number 1 and its
    // size is also the index of the next volume.
    for (std::size_t i = 0; i < set.byIndex.size() && !set.byIndex[i].empty(); ++i) {
        std::error_code error;
        const auto size =
            std::filesystem::file_size(std::filesystem::path(folder_) / set.byIndex[i], error);
        volumes.push_back({static_cast<int>(i) + 1, set.byIndex[i], error ? 0 : size});
        progress.written += volumes.back().size;
    }
    // ARJ writes the volume in hand as "ARJTEMP.$NN" and gives it its name once it is full:
    // then every named volume is finished.
    std::uint64_t inHand = 0;
    bool temporary = false;
    for (const std::string& name : regularFileNames(folder_)) {
        if (name.starts_with("ARJTEMP.$")) {
            std::error_code error;
            const auto size =
                std::filesystem::file_size(std::filesystem::path(folder_) / name, error);
            inHand += error ? 0 : size;
            temporary = true;
        }
    }
    progress.written += inHand;
    progress.volumes = static_cast<int>(volumes.size()) + (temporary ? 1 : 0);
    if (!ended_ && temporary) {
        // The temporary file will become the volume after the named ones: with 2 named, index 2 is
        // the third volume's name.
        progress.writing = volumeFileName(innerName_, naming_, static_cast<int>(volumes.size()));
    } else if (!ended_ && !volumes.empty()) {
        progress.writing = volumes.back().name;
    }
    // Every volume below the one being written is finished, and stays as it is.
    const std::size_t finished = ended_ || temporary ? volumes.size()
                                 : volumes.empty()   ? 0
                                                     : volumes.size() - 1;
    // seen_ only grows, and starts again where the last sample stopped, so each volume enters
    // once, with the size it had when it was found finished.
    for (std::size_t i = seen_.size(); i < finished; ++i) {
        seen_.push_back(volumes[i]);
    }
    progress.estimate = sourceBytes_;
    if (sourceRead > 0 && progress.written > 0) {
        // Capped because the process may read more than the source holds; without the cap the
        // unsigned subtraction below would wrap. With a source of 1000 bytes, 400 read and 100
        // written, the ratio is 0.25 and the estimate 100 + 0.25 * 600 = 250.
        const std::uint64_t read = std::min(sourceRead, sourceBytes_);
        const double ratio = static_cast<double>(progress.written) / static_cast<double>(read);
        progress.estimate =
            progress.written +
            static_cast<std::uint64_t>(ratio * static_cast<double>(sourceBytes_ - read));
    }
    if (ended_) {
        // Nothing more will come, so the bar reaches 1000 per mille whatever the projection said.
        progress.estimate = progress.written;
    }
    progress.estimate = std::max(progress.estimate, progress.written);
    return progress;
}

std::vector<FinishedVolume> InnerProgressWatch::takeFinished() {
    std::vector<FinishedVolume> fresh(seen_.begin() + static_cast<std::ptrdiff_t>(reported_),
                                      seen_.end());
    reported_ = seen_.size();
    return fresh;
}

void InnerProgressWatch::finish() {
    ended_ = true;
    // Sampled for its effect on seen_: with ended_ set, the last volume is added too.
    sample();
}

std::uint64_t bytesReadBy(int pid) {
    if (pid <= 0) {
        return 0;
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    // The file holds "key: value" pairs; a file that did not open fails the first read and ends in
    // the 0 below.
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

std::uint64_t sourceSize(const std::string& folder, bool recurse) {
    namespace fs = std::filesystem;
    std::uint64_t total = 0;
    std::error_code error;
    auto add = [&](const fs::directory_entry& entry) {
        // An error code of its own, so that one file whose size cannot be read counts as 0 and
        // does not end the walk, as an error in the iterator does.
        std::error_code sizeError;
        if (entry.is_regular_file(sizeError)) {
            const auto size = entry.file_size(sizeError);
            total += sizeError ? 0 : size;
        }
    };
    if (recurse) {
        for (fs::recursive_directory_iterator it(
                 folder, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            add(*it);
        }
    } else {
        for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            add(*it);
        }
    }
    return total;
}

std::string groupedNumber(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Goes from the right, so an insertion does not shift the places still to come: "1456400"
    // becomes "1456,400" at 4, then "1,456,400" at 1.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

std::string finishedVolumeLine(const FinishedVolume& volume) {
    return "volume " + std::to_string(volume.number) + ": " + volume.name + " (" +
           groupedNumber(volume.size) + " bytes)";
}

}  // namespace zembra
