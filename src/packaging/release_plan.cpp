#include "packaging/release_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>

#include "archivers/two_digit_number.h"
#include "info/tag_rows.h"
#include "packaging/release_job_fields.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "release_check/job_files.h"
#include "release_check/zip_inflate_check.h"
#include "settings/defaults.h"
#include "settings/reg_storage.h"
#include "zip/crc32.h"
#include "zip/zip_writer.h"

namespace zembra {

namespace {

// While a ZIP is written, the writer's pauses let the front end handle its events.
class ProgressEventsHost : public ZipReaderHost {
  public:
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

// The writer's reason for a name that gave no entry, whatever form the event gives it in.
template <typename... Reason>
std::string reasonText(const Reason&... reason) {
    if constexpr (sizeof...(reason) == 1 &&
                  (std::is_convertible_v<const Reason&, std::string_view> && ...)) {
        return std::string(std::string_view(reason...));
    } else {
        return std::strerror(ENOENT);
    }
}

// Why a file on disk cannot be read, or empty.
std::string unreadableCause(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return {};
}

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
        check.crc = crc32(check.crc, buffer.data(), static_cast<size_t>(got));
        check.size += static_cast<uint64_t>(got);
    }
    ::close(fd);
    check.readable = true;
    return check;
}

}  // namespace

ReleasePlan planRelease(ReleaseJobFields& fields, TRegStorage& settings,
                        const std::string& programFolder, const CalendarDate& today,
                        std::optional<Archiver> archiver, const TCompression* driver) {
    ReleasePlan plan;
    plan.archiver = archiver;
    plan.sourceFolderText = fields.sourceFolder();
    plan.baseFolderText = fields.baseFolder();
    plan.targetFolderText = fields.targetFolder();
    plan.programFolder = withTrailingSlash(programFolder);
    plan.sourceFolder = withTrailingSlash(absolutePath(programFolder, fields.sourceFolder()));
    plan.targetDirectory =
        targetDirectory(programFolder, fields.baseFolder(), fields.targetFolder());
    plan.baseDirectory = baseDirectory(programFolder, fields.baseFolder());
    plan.innerName = fields.innerName();
    plan.outerName = fields.outerName();
    plan.otherOptions = fields.otherOptions();
    plan.volumeSizeIndex = fields.volumeSizeIndex();
    plan.compressionIndex = fields.compressionIndex();
    plan.recurse = fields.recurse();
    if (!plan.targetDirectory.empty()) {
        plan.workFolder = plan.targetDirectory + release_check::kWorkFolderName + "/";
    }
    if (driver && !plan.targetDirectory.empty()) {
        plan.archiverRun = driver->archiverRequest(
            plan.workFolder, plan.innerName, plan.sourceFolder, plan.otherOptions,
            plan.volumeSizeIndex, plan.compressionIndex, plan.recurse);
    }
    if (!plan.targetDirectory.empty()) {
        plan.nfoFile = plan.targetDirectory + fileNamePart(settings.read(setting::kCleanNfo));
        plan.fileIdDizFile =
            plan.targetDirectory + fileNamePart(settings.read(setting::kCleanFileIdDiz));
    }
    const std::string otherFile = settings.read(setting::kOtherFile);
    plan.additionalFile = otherFile.empty() ? "" : absolutePath(programFolder, otherFile);
    if (fields.copyNfoToBaseFolder()) {
        plan.datedNfoCopy =
            plan.baseDirectory + datedNfoFileName(today.year, today.month, today.day,
                                                  fields.tags().getTag("release-name", ""));
    }
    return plan;
}

DiskPlan planDisk(const ReleasePlan& plan, int number, const std::string& volume) {
    DiskPlan disk;
    disk.number = number;
    disk.zipPath = plan.targetDirectory + plan.outerName + twoDigitNumber(number) + ".zip";
    disk.volume = volume;
    disk.members = {volume, plan.nfoFile, plan.fileIdDizFile};
    if (!plan.additionalFile.empty()) {
        disk.members.push_back(plan.additionalFile);
        disk.additionalFile = plan.additionalFile;
    }
    return disk;
}

std::vector<DiskPlan> planDisks(const ReleasePlan& plan, const std::vector<std::string>& volumes) {
    std::vector<DiskPlan> disks;
    for (size_t i = 0; i < volumes.size(); ++i) {
        disks.push_back(planDisk(plan, static_cast<int>(i) + 1, volumes[i]));
    }
    return disks;
}

bool DiskResult::complete() const {
    if (!readBack) {
        return false;
    }
    for (const SkippedMember& member : skipped) {
        if (member.required) {
            return false;
        }
    }
    return true;
}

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
    std::map<std::string, std::string> writerReasons;
    {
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
        zip.OnNoSuchFile = [&writerReasons](auto&, const std::string& fileName,
                                            const auto&... reason) {
            writerReasons[fileName] = reasonText(reason...);
        };
        zip.OnEntryKept = [&writerReasons](TZipWriter&, const std::string& fileName) {
            writerReasons[fileName] = "could not be read; the entry already in the ZIP was kept";
        };
        zip.SetZipName(disk.zipPath);
        zip.FilesList() = disk.members;
        zip.WriteArchive();
    }

    if (progress.written) {
        progress.written(disk.zipPath);
    }
    // Read back by zlib, not by our own reader: every entry inflates to its stored size and
    // CRC-32, and those are the size and CRC-32 of the member on disk. The central directory
    // alone would only repeat what our writer computed from its input.
    result.zipCheck =
        std::make_shared<release_check::CheckedZip>(release_check::checkReleaseZip(disk.zipPath));
    const release_check::ZipCheck& zipped = result.zipCheck->check;
    if (!result.zipCheck->openError.empty() || !zipped.opened) {
        result.readBackProblem =
            disk.zipPath + " cannot be read back (" +
            (!result.zipCheck->openError.empty()
                 ? result.zipCheck->openError
                 : (zipped.problems.empty() ? std::string("not a ZIP") : zipped.problems.front())) +
            ")";
        return result;
    }
    result.readBack = true;
    for (const std::string& problem : zipped.problems) {
        result.readBack = false;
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
            result.skipped.push_back(
                {member, reason != writerReasons.end() ? reason->second : std::strerror(errno),
                 member != disk.additionalFile});
            continue;
        }
        if (entry == entries.end()) {
            std::string cause =
                reason != writerReasons.end() ? reason->second : unreadableCause(member);
            result.skipped.push_back({member, cause.empty() ? "not added" : cause});
            continue;
        }
        const FileCheck check = checkFile(member);
        if (!check.readable) {
            result.skipped.push_back({member, check.cause});
        } else if (!entry->second->dataSound || check.size != entry->second->uncompressedSize ||
                   check.crc != entry->second->crc32) {
            result.readBack = false;
            result.readBackProblem += (result.readBackProblem.empty() ? "" : "; ") + name +
                                      " in the ZIP differs from the file (size or CRC-32)";
        }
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

bool OuterResult::complete() const {
    if (stoppedByFindings) {
        return false;
    }
    for (const DiskResult& disk : disks) {
        if (!disk.complete()) {
            return false;
        }
    }
    return cancelled || volumesLeft.empty();
}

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
        if (!disk.readBack) {
            return "Disk " + zip + " is not sound, its volume was kept: " + disk.readBackProblem;
        }
        for (const SkippedMember& member : disk.skipped) {
            if (member.required) {
                return "Disk " + zip + " was written without " + member.path + " (" + member.cause +
                       "); its volume was not deleted.";
            }
        }
    }
    if (!result.cancelled && !result.volumesLeft.empty()) {
        std::string names;
        for (const std::string& volume : result.volumesLeft) {
            names += (names.empty() ? "" : ", ") + fileNamePart(volume);
        }
        return "The release is not complete: the volumes " + names + " in " +
               folderPart(result.volumesLeft.front()) +
               " were not zipped, because the volumes before them are missing. Create the "
               "inner package again.";
    }
    return {};
}

std::string diskList(const std::vector<std::pair<int, std::string>>& disks) {
    if (disks.empty()) {
        return {};
    }
    const bool noGap =
        disks.back().first - disks.front().first + 1 == static_cast<int>(disks.size());
    if (disks.size() >= 3 && noGap) {
        return disks.front().second + " to " + disks.back().second;
    }
    // At most four names; more are counted.
    constexpr std::size_t kNamed = 3;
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

}  // namespace zembra
