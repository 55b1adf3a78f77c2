/*
 * Zips each disk's files into a new ZIP, reads that ZIP back against the files, and removes the
 * inner volumes whose disks came out complete. zipOuterDisks hands the plans to zipDisks, which
 * runs zipDisk for each disk, on other threads when jobs is above 1, and reports to
 * OuterDiskEvents on the calling thread, so that class needs no lock for its own state. Its
 * results_ and failedDisk_ decide which volumes go and which later ZIPs are undone. The describing
 * functions turn the outcome into messages, and readFinishedDisk takes the contents out of a ZIP
 * that is already finished.
 */
#include "packaging/outer_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <type_traits>

#include "packaging/disk_workers.h"
#include "packaging/outer_progress.h"
#include "packaging/release_job_fields.h"
#include "packaging/release_paths.h"
#include "platform/error.h"
#include "platform/status_line.h"
#include "release_check/zip_inflate_check.h"
#include "zip/crc32.h"
#include "zip/zip_writer.h"

namespace zembra {

namespace {

// While a ZIP is written, the writer's pauses let the front end handle its events.
class ProgressEventsHost : public ZipReaderHost {
  public:
    // Keeps a reference, so the function must outlive the host. It may be empty: disks zipped on a
    // thread of their own get no processEvents, and their pauses then do nothing.
    explicit ProgressEventsHost(const std::function<void()>& processEvents)
        : processEvents_(processEvents) {}
    void processPendingEvents() override {
        if (processEvents_) {
            processEvents_();
        }
    }

  private:
    const std::function<void()>& processEvents_;
};

// Why a file on disk cannot be read, or empty.
std::string unreadableCause(const std::string& path) {
    // Opened just for the errno; a file that opens gives an empty text, which zipDisk words as
    // "not added".
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return {};
}

// What a full read of a file found. size and crc cover the whole file only when readable is true;
// after a read error they hold the part read before it, and cause says why.
struct FileCheck {
    bool readable = false;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::string cause;
};

FileCheck checkFile(const std::string& path) {
    FileCheck check;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        check.cause = std::strerror(errno);
        return check;
    }
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came; that is no error of the file, so the
        // read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            check.cause = std::strerror(errno);
            ::close(fd);
            return check;
        }
        if (got == 0) {
            break;
        }
        // Each block continues the CRC-32 of the blocks before it, starting from 0, so the result
        // is that of the whole file.
        check.crc = crc32(check.crc, buffer.data(), static_cast<size_t>(got));
        check.size += static_cast<uint64_t>(got);
    }
    ::close(fd);
    check.readable = true;
    return check;
}

void deleteFileIfPresent(const std::string& path) {
    // The outcome is dropped: a file that is not there is no error, and one that cannot be removed
    // stays.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The outer package's disks as the progress window shows them, on the calling thread: one
// bar over the bytes of all disks, the disks being zipped in the label and the status line.
//
// Volumes go in disk order, each once its ZIP and those of all disks before it are complete,
// so that a run that fails ends as it would one disk after another: the disks before the
// failing one done, that one's volume and all later ones kept (a later disk that was zipped
// meanwhile is removed whole).
class OuterDiskEvents : public DiskRunEvents {
  public:
    // Weighs each disk by the bytes of its members, so that the bar moves with the data and not
    // with the number of disks. disks, progress, status and innerVolumes are kept as references
    // and must outlive this object.
    OuterDiskEvents(const std::vector<DiskPlan>& disks, int range, OuterProgress& progress,
                    StatusLine& status, std::vector<std::string>& innerVolumes)
        : disks_(disks),
          range_(range),
          progress_(progress),
          status_(status),
          innerVolumes_(innerVolumes),
          percent_(disks.size(), 0),
          results_(disks.size()) {
        for (const DiskPlan& disk : disks) {
            uint64_t bytes = 0;
            for (const std::string& member : disk.members) {
                struct stat st {};
                // A member that cannot be examined weighs nothing; zipDisk is the one to report
                // it.
                bytes += ::stat(member.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
            }
            // An empty disk still counts, so that every disk moves the bar.
            weights_.push_back(std::max<uint64_t>(bytes, 1));
            totalWeight_ += weights_.back();
        }
    }

    // A failure or a cancellation holds back the disks not yet started. Those in flight still run
    // to their end and arrive in finished() or failed().
    bool mayStart() override { return !failedDisk_ && !progress_.cancelled(); }

    void started(std::size_t disk) override {
        zipping_.insert(disk);
        showZipping();
    }

    void percentDone(std::size_t disk, int percent) override {
        percent_[disk] = percent;
        showPosition();
    }

    // Disks may end in any order. A complete disk before the failing one is kept, one after it is
    // undone, and an incomplete one goes to fail(), which works out whether it is now the earliest
    // failure.
    void finished(std::size_t disk, DiskResult result) override {
        zipping_.erase(disk);
        // Asked before the move below, which empties result.
        const bool complete = result.complete();
        results_[disk] = std::move(result);
        if (failedDisk_ && disk > *failedDisk_) {
            removeZip(disk);
        } else if (!complete) {
            fail(disk);
        }
        // Runs after a failure too: a disk before the failing one may end later than it, and its
        // volume still has to go.
        deleteZippedVolumes();
        showPosition();
        // The last names shown stay until the run's end says more; after a failure they
        // name the failing disk.
        if (!zipping_.empty() && !failedDisk_) {
            showZipping();
        }
    }

    void failed(std::size_t disk, std::exception_ptr error) override {
        zipping_.erase(disk);
        fail(disk);
        // True only when fail() took this disk as the earliest failure. Otherwise the error of an
        // earlier disk stands. It is set after fail(), which clears error_.
        if (failedDisk_ == disk) {
            error_ = error;
        }
    }

    void processEvents() override { progress_.processEvents(); }

    // Returns when the volumes of the disks zipped are removed (or could not be).
    void waitForVolumeRemovals() { volumeRemover_.wait(); }
    // After waitForVolumeRemovals: why the volume could not be removed (errno), or 0.
    int removalError(const std::string& volume) { return volumeRemover_.error(volume); }

    // The disks zipped, in disk order, up to the first that failed.
    std::vector<DiskResult> takeResults() {
        // Disks that raised an error, were undone or were not started have no result and are
        // passed over. An incomplete disk does have one, so it can be the last in the list. The
        // results are moved out, so this is for one call at the end of the run.
        std::vector<DiskResult> results;
        for (std::optional<DiskResult>& result : results_) {
            if (result) {
                results.push_back(std::move(*result));
            }
        }
        return results;
    }

    // The error of the first disk whose write failed, when one did.
    void rethrowFirstError() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

  private:
    // Keeps failedDisk_ at the lowest failing index, as a run of one disk after another would have
    // it. If index 2 fails and then index 1 does, failedDisk_ goes from 2 to 1 and the results
    // from 2 on are undone.
    void fail(std::size_t disk) {
        if (failedDisk_ && *failedDisk_ < disk) {
            removeZip(disk);
            return;
        }
        failedDisk_ = disk;
        // The error belonged to a later disk. It stays null when the new failing disk was written
        // but is incomplete, and then the result tells the cause instead.
        error_ = nullptr;
        for (std::size_t later = disk + 1; later < disks_.size(); ++later) {
            if (results_[later]) {
                removeZip(later);
            }
        }
    }

    // A disk after the failing one: as if it had not been started.
    void removeZip(std::size_t disk) {
        // No data is lost with the ZIP: the volume of a disk after the failing one is still there,
        // because deleteZippedVolumes does not get past an unfinished or incomplete disk.
        deleteFileIfPresent(disks_[disk].zipPath);
        results_[disk].reset();
        percent_[disk] = 0;
    }

    void deleteZippedVolumes() {
        // Moves on over an unbroken run of complete disks. If index 2 ends first, nothing goes;
        // when 0 ends, volume 0 goes; when 1 ends, volumes 1 and 2 go together.
        while (volumesDeleted_ < disks_.size() && results_[volumesDeleted_] &&
               results_[volumesDeleted_]->complete() &&
               !(failedDisk_ && volumesDeleted_ >= *failedDisk_)) {
            const std::string& volume = disks_[volumesDeleted_].volume;
            // This only asks for the removal, which runs on the remover's thread where one could
            // start. The list and the count below change at once, so the disk must be looked at
            // after waitForVolumeRemovals().
            volumeRemover_.remove(volume);
            std::erase(innerVolumes_, volume);
            progress_.setZippedDisks(progress_.zippedDisks() + 1);
            ++volumesDeleted_;
        }
    }

    void showZipping() {
        std::vector<std::pair<int, std::string>> names;
        // The set gives the disks in ascending order, which diskList relies on to find a run
        // without gaps.
        for (const std::size_t disk : zipping_) {
            names.emplace_back(disks_[disk].number, fileNamePart(disks_[disk].zipPath));
        }
        const std::string what = (names.size() == 1 ? "disk " : "disks ") + diskList(names);
        progress_.setLabel("currently zipping " + what);
        status_.setStatusText("internal packager: currently zipping " + what);
    }

    void showPosition() {
        // Percents times weights, left undivided to keep whole numbers. With weights 300 and 100,
        // the first disk done and the second at 0, done is 30000 of 40000, and a range of 200
        // stands at 150.
        uint64_t done = 0;  // in hundredths of bytes
        for (std::size_t i = 0; i < disks_.size(); ++i) {
            done += weights_[i] * static_cast<uint64_t>(percent_[i]);
        }
        const uint64_t whole = totalWeight_ * 100;
        // The end is set outright, so that rounding cannot leave the bar one short. The rest is
        // worked out in double, where range times done cannot overflow an integer.
        progress_.setPosition(done >= whole ? range_
                                            : static_cast<int>(static_cast<double>(range_) *
                                                               static_cast<double>(done) /
                                                               static_cast<double>(whole)));
    }

    const std::vector<DiskPlan>& disks_;
    const int range_;
    OuterProgress& progress_;
    StatusLine& status_;
    std::vector<std::string>& innerVolumes_;
    std::vector<int> percent_;
    std::vector<uint64_t> weights_;
    uint64_t totalWeight_ = 0;
    std::set<std::size_t> zipping_;
    // By disk index; empty until the disk has ended, and again once it is undone.
    std::vector<std::optional<DiskResult>> results_;
    // The first disk whose volume has not been asked to go; those below it are all complete.
    std::size_t volumesDeleted_ = 0;
    // The first disk that is not complete or whose write failed.
    std::optional<std::size_t> failedDisk_;
    // The error raised by failedDisk_, or null when that disk ended without one.
    std::exception_ptr error_;
    // Its destructor waits as well, so leaving the run by an exception still lets the removals
    // asked for finish.
    FileRemover volumeRemover_;
};

}  // namespace

// This decides whether the disk's volume may be deleted: the ZIP has to match the files, and a
// skipped member is accepted only if it is not required.
bool DiskResult::complete() const {
    if (!readBackMatches) {
        return false;
    }
    for (const SkippedMember& member : skipped) {
        if (member.required) {
            return false;
        }
    }
    return true;
}

// Writes the ZIP, then judges it from what is on the disk. An earlier ZIP that cannot be removed
// raises an Error; what the read-back finds comes back in the result, where complete() weighs it.
// It may run on several threads at once, so everything it changes is local or belongs to this
// disk.
DiskResult zipDisk(const DiskPlan& disk, const DiskProgress& progress) {
    DiskResult result;
    result.number = disk.number;
    result.zipPath = disk.zipPath;
    result.volume = disk.volume;

    // Every ZIP is written new: updating an earlier one would keep its other entries, and an
    // entry of the volume's name that is not older than the volume.
    if (::unlink(disk.zipPath.c_str()) != 0 && errno != ENOENT) {
        throw Error("Cannot replace the earlier " + disk.zipPath + " (" + std::strerror(errno) +
                    ")");
    }
    // Why the writer left a member out, by the member's path as it stands in disk.members. The
    // entries read back below go by bare name instead.
    std::map<std::string, std::string> writerReasons;
    {
        // The writer lives in this block alone, so it is gone before the ZIP is opened again for
        // the check.
        const std::string folder = folderPart(disk.zipPath);
        TZipWriter zip;
        ProgressEventsHost host(progress.processEvents);
        zip.SetHost(&host);
        zip.SetRootDir(folder);
        zip.SetDestDir(folder);
        if (progress.percentDone) {
            zip.OnTotalPercentDone = [&progress](TZipReader&, int percent) {
                progress.percentDone(percent);
            };
        }
        zip.OnEndZip = [&result](TZipWriter&, const std::string& fileName, int64_t, int64_t,
                                 int64_t) { result.added.push_back(fileName); };
        zip.OnNoSuchFile = [&writerReasons](TZipWriter&, const std::string& fileName,
                                            const std::string& reason) {
            writerReasons[fileName] = reason;
        };
        zip.OnEntryKept = [&writerReasons](TZipWriter&, const std::string& fileName) {
            writerReasons[fileName] = "could not be read; the entry already in the ZIP was kept";
        };
        zip.SetZipName(disk.zipPath);
        zip.FilesList() = disk.members;
        zip.WriteArchive();
    }

    // Comes between writing and checking, so the check sees the file as this call leaves it.
    if (progress.written) {
        progress.written(disk.zipPath);
    }
    // Read back by zlib, not by our own reader: every entry inflates to its stored size and
    // CRC-32, and those are the size and CRC-32 of the member on disk. The central directory
    // alone would only repeat what our writer computed from its input.
    result.zipCheck =
        std::make_shared<release_check::CheckedZip>(release_check::checkReleaseZip(disk.zipPath));
    const release_check::ZipCheck& zipped = result.zipCheck->check;
    // Without a readable ZIP there are no entries to compare, so the members are not gone through
    // and skipped stays empty; the problem text carries the whole reason.
    if (!result.zipCheck->openError.empty() || !zipped.opened) {
        result.readBackProblem =
            disk.zipPath + " cannot be read back (" +
            (!result.zipCheck->openError.empty()
                 ? result.zipCheck->openError
                 : (zipped.problems.empty() ? std::string("not a ZIP") : zipped.problems.front())) +
            ")";
        return result;
    }
    // Taken as matching until something speaks against it: a problem of the ZIP itself here, or a
    // member that differs below. The problems are joined with "; ".
    result.readBackMatches = true;
    for (const std::string& problem : zipped.problems) {
        result.readBackMatches = false;
        result.readBackProblem += (result.readBackProblem.empty() ? "" : "; ") + problem;
    }
    // name -> the entry as zlib read it
    std::map<std::string, const release_check::ZipEntryCheck*> entries;
    for (const release_check::ZipEntryCheck& entry : zipped.entries) {
        entries.emplace(release_check::displayName(entry.name), &entry);
    }
    for (const std::string& member : disk.members) {
        const std::string name = fileNamePart(member);
        const auto entry = entries.find(name);
        auto reason = writerReasons.find(member);
        struct stat st {};
        if (::stat(member.c_str(), &st) != 0) {
            // The writer's reason comes before the system's, as it was met while the ZIP was
            // written. The additional file may be missing without making the disk incomplete; any
            // other member is required.
            result.skipped.push_back(
                {member, reason != writerReasons.end() ? reason->second : std::strerror(errno),
                 member != disk.additionalFile});
            continue;
        }
        // The file is there but did not get into the ZIP. The cause is the writer's reason, else
        // the error on opening it now, else "not added".
        if (entry == entries.end()) {
            std::string cause =
                reason != writerReasons.end() ? reason->second : unreadableCause(member);
            result.skipped.push_back({member, cause.empty() ? "not added" : cause});
            continue;
        }
        // Reads the member from the disk once more, so a file that changed after the writer read
        // it shows up as a difference and its volume is kept.
        const FileCheck check = checkFile(member);
        if (!check.readable) {
            result.skipped.push_back({member, check.cause});
        } else if (!entry->second->dataSound || check.size != entry->second->uncompressedSize ||
                   check.crc != entry->second->crc32) {
            result.readBackMatches = false;
            result.readBackProblem += (result.readBackProblem.empty() ? "" : "; ") + name +
                                      " in the ZIP differs from the file (size or CRC-32)";
        }
    }
    return result;
}

// Takes the volume and the two texts out of a finished ZIP, provided it holds just the disk's
// files and all of them are sound. The first thing wrong goes into problem and ends the call
// before any content is filled in.
FinishedDisk readFinishedDisk(const DiskPlan& disk, const std::string& nfoName,
                              const std::string& fileIdDizName) {
    FinishedDisk result;
    const std::string zipName = fileNamePart(disk.zipPath);
    const std::string volumeName = fileNamePart(disk.volume);
    std::string openError;
    std::unique_ptr<release_check::ByteSource> source =
        release_check::openFileSource(disk.zipPath, openError);
    if (!source) {
        result.problem = zipName + " cannot be read (" + openError + ")";
        return result;
    }
    // A volume is at most a disk's size; the texts are small.
    const release_check::ZipCheck check = release_check::checkZip(
        *source, [](const std::string&) { return static_cast<std::size_t>(1) << 31; });
    if (!check.opened || !check.problems.empty()) {
        result.problem =
            zipName + " is not sound (" +
            (check.problems.empty() ? std::string("not a ZIP") : check.problems.front()) + ")";
        return result;
    }
    std::map<std::string, const release_check::ZipEntryCheck*> entries;
    for (const release_check::ZipEntryCheck& entry : check.entries) {
        entries.emplace(release_check::displayName(entry.name), &entry);
    }
    std::set<std::string> expected;
    for (const std::string& member : disk.members) {
        std::error_code error;
        // An additional file that does not exist is not expected. If the ZIP holds one of that
        // name all the same, the loop over the entries below reports it as foreign.
        if (member == disk.additionalFile && !std::filesystem::exists(member, error)) {
            continue;
        }
        const std::string name = fileNamePart(member);
        expected.insert(name);
        const auto entry = entries.find(name);
        if (entry == entries.end()) {
            result.problem = zipName + " does not hold " + name;
            return result;
        }
        // The contents are handed out from memory, so an entry that was not captured to its end is
        // refused like a damaged one.
        if (!entry->second->dataSound || !entry->second->capturedWhole) {
            result.problem = zipName + ": " + name + " does not inflate to its size and CRC-32";
            return result;
        }
        // This member alone is compared with its file on disk. The volume may be gone by now,
        // since it is removed once its disk is complete.
        if (member == disk.additionalFile) {
            const FileCheck file = checkFile(member);
            if (!file.readable || file.size != entry->second->uncompressedSize ||
                file.crc != entry->second->crc32) {
                result.problem = zipName + ": " + name + " differs from " + member;
                return result;
            }
        }
    }
    for (const auto& [name, entry] : entries) {
        if (!expected.contains(name)) {
            result.problem = zipName + " holds " + name + ", which is not one of the disk's files";
            return result;
        }
    }
    // Needs disk.volume to be among disk.members: the loop above has then found its entry.
    // Otherwise at() raises std::out_of_range.
    result.volume = entries.at(volumeName)->captured;
    // The texts are optional; one that is not in the ZIP leaves its field as it was.
    if (entries.contains(nfoName)) {
        result.nfo = entries.at(nfoName)->captured;
    }
    if (entries.contains(fileIdDizName)) {
        result.fileIdDiz = entries.at(fileIdDizName)->captured;
    }
    return result;
}

int OuterResult::zippedDisks() const {
    int count = 0;
    for (const DiskResult& disk : disks) {
        count += disk.complete() ? 1 : 0;
    }
    return count;
}

bool OuterResult::nothingFailed() const {
    if (stoppedByFindings) {
        return false;
    }
    for (const DiskResult& disk : disks) {
        if (!disk.complete()) {
            return false;
        }
    }
    // Volumes left over are expected after a cancellation and count as a failure otherwise. A
    // volume that is in its ZIP but could not be removed counts in both cases.
    return unremovedVolumes.empty() && (cancelled || volumesLeft.empty());
}

// Gives one message, the first that applies: findings, then the first incomplete disk, then
// volumes that could not be removed, then volumes not zipped. Empty text means none of these;
// volumes left by a cancelled run are worded by describeCancelledRun.
std::string describeOuterResult(const OuterResult& result) {
    if (result.stoppedByFindings) {
        return "Nothing was packed: the file_id.diz or the NFO break the release rules. Mend "
               "them (or go on despite the findings) and create the outer package again.";
    }
    for (const DiskResult& disk : result.disks) {
        if (disk.complete()) {
            continue;
        }
        const std::string zip = fileNamePart(disk.zipPath);
        if (!disk.readBackMatches) {
            return "Disk " + zip + " is not sound, its volume was kept: " + disk.readBackProblem;
        }
        for (const SkippedMember& member : disk.skipped) {
            if (member.required) {
                return "Disk " + zip + " was written without " + member.path + " (" + member.cause +
                       "); its volume was not deleted.";
            }
        }
    }
    if (!result.unremovedVolumes.empty()) {
        std::string text;
        for (const OuterResult::UnremovedVolume& volume : result.unremovedVolumes) {
            text += (text.empty() ? "" : "; ") + fileNamePart(volume.volume) + " is in " +
                    fileNamePart(volume.zipPath) + " but could not be removed (" + volume.cause +
                    ")";
        }
        return text + ". Remove it yourself before the release goes out.";
    }
    if (!result.cancelled && !result.volumesLeft.empty()) {
        std::string names;
        for (const std::string& volume : result.volumesLeft) {
            names += (names.empty() ? "" : ", ") + fileNamePart(volume);
        }
        // Disks done by an earlier run explain why volumes are missing, so they are named; without
        // them the message can only say that the volumes before are gone.
        if (!result.disksDoneBefore.empty()) {
            const bool one = result.disksDoneBefore.size() == 1;
            return "The release is not complete: " + std::string(one ? "disk " : "disks ") +
                   diskList(result.disksDoneBefore) + (one ? " was" : " were") +
                   " zipped by an earlier run that stopped before the others, and the volumes " +
                   names + " are left in " + folderPart(result.volumesLeft.front()) +
                   ". Create the inner package again to make the whole release.";
        }
        return "The release is not complete: the volumes " + names + " in " +
               folderPart(result.volumesLeft.front()) +
               " were not zipped, because the volumes before them are missing. Create the "
               "inner package again.";
    }
    return {};
}

// Words the names for a sentence. The disks must come in ascending order of number and without
// repeats, as the test for gaps looks at the first and last number alone.
std::string diskList(const std::vector<std::pair<int, std::string>>& disks) {
    if (disks.empty()) {
        return {};
    }
    // Numbers 3, 4, 5, 6 give 6 - 3 + 1 = 4, the count, so the list reads "first to last". Numbers
    // 3, 4, 6 give 4 for a count of 3 and are listed by name.
    const bool noGap =
        disks.back().first - disks.front().first + 1 == static_cast<int>(disks.size());
    if (disks.size() >= 3 && noGap) {
        return disks.front().second + " to " + disks.back().second;
    }
    // At most four names; more are counted.
    constexpr std::size_t kNamed = 3;
    // How many names come before the "and". Four disks with a gap give 3, so all are named: "a, b,
    // c and d". Six also give 3 and read "a, b, c and 3 more". A single disk gives 0 and is
    // returned alone below.
    const std::size_t named = disks.size() <= kNamed + 1 ? disks.size() - 1 : kNamed;
    std::string list;
    for (std::size_t i = 0; i < named; ++i) {
        list += (i == 0 ? "" : ", ") + disks[i].second;
    }
    if (named == 0) {
        return disks.front().second;
    }
    return list + " and " +
           (named == disks.size() - 1 ? disks.back().second
                                      : std::to_string(disks.size() - named) + " more");
}

std::string describeCancelledRun(const OuterResult& result) {
    std::vector<std::pair<int, std::string>> done;
    for (const DiskResult& disk : result.disks) {
        if (disk.complete()) {
            done.emplace_back(disk.number, fileNamePart(disk.zipPath));
        }
    }
    // Puts the pairs in order of disk number, as diskList needs.
    std::sort(done.begin(), done.end());
    std::string text = done.empty()       ? "Cancelled: no disk was zipped"
                       : done.size() == 1 ? "Cancelled: disk " + diskList(done) + " is done"
                                          : "Cancelled: disks " + diskList(done) + " are done";
    if (result.volumesLeft.empty()) {
        return text + ".";
    }
    return text + "; the volumes of the other disks stay in " +
           folderPart(result.volumesLeft.front()) + ".";
}

std::vector<DiskResult> zipOuterDisks(const std::vector<DiskPlan>& disks, int jobs,
                                      OuterProgress& progress, StatusLine& status,
                                      std::vector<std::string>& innerVolumes,
                                      std::vector<OuterResult::UnremovedVolume>& unremoved) {
    // A hundred steps for each disk on average; a disk's real share follows its weight.
    const int range = 100 * static_cast<int>(disks.size());
    progress.setRange(range);
    OuterDiskEvents events(disks, range, progress, status, innerVolumes);
    zipDisks(disks, jobs, events);
    // Has to come before the volumes are looked for: a removal still waiting would be reported as
    // one that failed.
    events.waitForVolumeRemovals();
    std::vector<DiskResult> results = events.takeResults();
    // Raised after the wait, so the volumes of the disks before the failing one are gone and
    // innerVolumes no longer lists them when the caller sees the error.
    events.rethrowFirstError();
    for (const DiskResult& disk : results) {
        if (!disk.complete()) {
            // From the first incomplete disk on, the volumes were kept on purpose and are not
            // reported as unremoved.
            break;
        }
        // Complete disks' volumes were asked to go; those still here could not.
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link left behind is found even when its
        // target is gone.
        if (::lstat(disk.volume.c_str(), &st) == 0) {
            // 0 means that the remover met no error and yet something stands at the path; EEXIST
            // gives that case a wording.
            const int cause = events.removalError(disk.volume);
            unremoved.push_back(
                {disk.volume, disk.zipPath, std::strerror(cause != 0 ? cause : EEXIST)});
        }
    }
    return results;
}

}  // namespace zembra
