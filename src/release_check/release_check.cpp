/*
 * Checks a release folder and gathers what it finds as a list of findings. checkReleaseFolder
 * guards checkFolder, which lists the folder, has the ZIPs read in parallel by checkReleaseZip (or
 * takes over results handed in for files that have not changed), and then runs the rules one after
 * another on a single thread. Those rules share the ZIP results, into which the per-disk records
 * point, so the results must stay in place until the end. checkDescriptionTexts applies the text
 * and name rules to description files given as bytes, without a release folder to read.
 */
#include "release_check/release_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "platform/parallel.h"
#include "platform/text_case.h"
#include "release_check/job_files.h"
#include "release_check/sfv.h"
#include "release_check/volume_names.h"
#include "release_check/zip_inflate_check.h"
#include "zip/crc32.h"

namespace zembra::release_check {

namespace fs = std::filesystem;

namespace {

// Far above what the rules allow: 10 lines of 45 columns with two-byte line ends are 470 bytes. A
// larger entry gets a finding about its size instead of the layout check.
constexpr std::size_t kDizCaptureLimit = 64 * 1024;
// Unlike the diz, an NFO beyond this size is still checked, on its first part.
constexpr std::size_t kNfoCaptureLimit = 1024 * 1024;
constexpr const char* kFileIdDiz = "file_id.diz";
// An SFV of a thousand disks is some 30 KB.
constexpr std::size_t kMaxSfvBytes = 1024 * 1024;
// The largest ZIP read whole into memory, one per checking thread.
constexpr std::uint64_t kWholeReadLimit = 16 * 1024 * 1024;

// The cast to unsigned char matters: file names may hold bytes above 127, which are negative where
// char is signed, and std::tolower is undefined for such values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Only text is lowered, so ending must be given in lower case or it cannot match.
bool endsWithNoCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           lower(text.substr(text.size() - ending.size())) == ending;
}

bool isFileIdDiz(const std::string& name) {
    return lower(name) == kFileIdDiz;
}
bool isNfo(const std::string& name) {
    return endsWithNoCase(name, ".nfo");
}

std::string diskText(int disk) {
    return "disk " + twoDigitText(disk);
}

struct ZipResult {
    std::string name;  // in the folder
    std::string path;  // as reported
    std::string openError;
    bool memoryError = false;
    ZipCheck check;
    CheckedZip read;  // its identity and whole-file CRC-32 (the check is moved to check)
};

// Gives the result for one ZIP, from the earlier check when the file is still the same, else by
// reading it now. It runs on several threads at once and changes nothing but its own locals.
ZipResult checkOneZip(const fs::path& folder, const std::string& name,
                      const std::map<std::string, CheckedZip>& checked,
                      const std::string& additional) {
    ZipResult result;
    result.name = name;
    result.path = (folder / name).string();
    const auto known = checked.find(name);
    CheckedZip read;
    // The earlier identity must be present before the two are compared: fileIdentity gives nothing
    // for a file it cannot stat, and two empty values would compare equal.
    if (known != checked.end() && known->second.identity &&
        known->second.identity == fileIdentity(folder / name)) {
        // A copy, because the map is shared by the checking threads and the moves below empty what
        // they take from.
        read = known->second;
    } else {
        read = checkReleaseZip(folder / name, additional);
    }
    result.openError = std::move(read.openError);
    result.memoryError = read.memoryError;
    result.check = std::move(read.check);
    result.read.identity = read.identity;
    result.read.fileCrc32 = read.fileCrc32;
    return result;
}

// The results are in the order of names, whichever thread finishes first. The vector has its full
// size before the threads start and each task writes its own slot, so no lock is needed and no
// element moves.
std::vector<ZipResult> checkZips(const fs::path& folder, const std::vector<std::string>& names,
                                 const std::map<std::string, CheckedZip>& checked,
                                 const std::string& additional) {
    std::vector<ZipResult> results(names.size());
    // The ZIPs of a release just made are in the page cache: one reader per processor, or
    // as many as can start (under a memory limit, none but the calling thread may).
    parallelFor(names.size(), names.size(), [&](std::size_t, std::size_t i) {
        results[i] = checkOneZip(folder, names[i], checked, additional);
    });
    return results;
}

// The disk number of name as prefix + two-digit number + ".zip", or nothing.
std::optional<int> diskNumber(const std::string& name, const std::string& prefix) {
    // The 6 is two digits plus ".zip". The prefix must match in case, the extension need not.
    if (name.size() < prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !endsWithNoCase(name, ".zip")) {
        return std::nullopt;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // At most six digits reach std::stoi, so the value stays within 999999 and the conversion
    // cannot overflow or throw.
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int number = std::stoi(digits);
    // Writing the number back refuses spellings a release does not use: "007" gives 7, which is
    // written "07", so the name is not a disk of this prefix. "00" falls to the lower bound.
    if (number < 1 || twoDigitText(number) != digits) {
        return std::nullopt;
    }
    return number;
}

// The outer name that numbers the most ZIPs, preferring one that has a disk 01.
std::string findOuterName(const std::vector<std::string>& zips) {
    // Works in two passes: collect each prefix that could stand before a disk number, then score
    // each one against the whole list. The result is empty when no ZIP name ends in at least two
    // digits.
    std::set<std::string> candidates;
    for (const std::string& name : zips) {
        if (!endsWithNoCase(name, ".zip")) {
            continue;
        }
        const std::string stem = name.substr(0, name.size() - 4);
        std::size_t digits = 0;
        while (digits < stem.size() &&
               std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits]))) {
            ++digits;
        }
        // The outer name may itself end in digits, so each split is tried. "AB9801.zip" yields
        // "AB98", "AB9" and "AB", with disk numbers 1, 801 and 9801.
        for (std::size_t take = 2; take <= digits; ++take) {
            candidates.insert(stem.substr(0, stem.size() - take));
        }
    }
    std::string best;
    int bestScore = -1;
    for (const std::string& prefix : candidates) {
        int score = 0;
        for (const std::string& name : zips) {
            const std::optional<int> number = diskNumber(name, prefix);
            // With "AB9801.zip" and "AB9802.zip", the prefix "AB98" scores 1000 + 1 = 1001, while
            // "AB9" (801, 802) and "AB" (9801, 9802) score 2 each.
            score += number ? (*number == 1 ? 1000 : 1) : 0;
        }
        // On a tie the first prefix in the set's sorted order stays, so the same names give the
        // same outer name. Starting from -1 lets a prefix with score 0 win when there is nothing
        // better.
        if (score > bestScore) {
            best = prefix;
            bestScore = score;
        }
    }
    return best;
}

// One numbered ZIP and the entries the rules need from it. The pointers own nothing: they lead
// into the ZIP results of checkFolder and stay null for what the ZIP does not hold. Where a ZIP
// holds several of a kind, the first one is meant.
struct Disk {
    int number = 0;
    const ZipResult* zip = nullptr;
    const ZipEntryCheck* volume = nullptr;
    const ZipEntryCheck* diz = nullptr;
    const ZipEntryCheck* nfo = nullptr;
};

// Compares by name, checksum and size, so the bytes of each disk's copy are not needed. The name
// counts too, with its case: "FILE_ID.DIZ" and "file_id.diz" are reported as different.
bool sameData(const ZipEntryCheck& a, const ZipEntryCheck& b) {
    return a.name == b.name && a.crc32 == b.crc32 && a.uncompressedSize == b.uncompressedSize;
}

// Reports each disk whose volume is not the one its number asks for. The naming is worked out from
// the volumes themselves, by a vote over the disks, so that one misplaced volume does not put the
// blame on the others.
void checkVolumeSequence(const std::vector<Disk>& disks, std::vector<Finding>& findings) {
    // Every reading of every volume that puts it on its own disk is a candidate naming;
    // the one that fits the most disks is the release's.
    std::vector<VolumeNaming> candidates;
    for (const Disk& disk : disks) {
        if (!disk.volume) {
            continue;
        }
        for (const VolumeReading& reading : readVolumeName(disk.volume->name)) {
            // Disk numbers start at 1 and volume indexes at 0, so disk 3 supports a naming only if
            // its volume reads as index 2. A naming already in the list is not added twice.
            if (reading.index == disk.number - 1 && std::find(candidates.begin(), candidates.end(),
                                                              reading.naming) == candidates.end()) {
                candidates.push_back(reading.naming);
            }
        }
    }
    // Points into candidates, which must not grow from here on.
    const VolumeNaming* best = nullptr;
    int bestFits = -1;
    for (const VolumeNaming& naming : candidates) {
        int fits = 0;
        for (const Disk& disk : disks) {
            fits += disk.volume &&
                            lower(disk.volume->name) == lower(volumeName(naming, disk.number - 1))
                        ? 1
                        : 0;
        }
        // On a tie the earlier candidate stays, which is the one found on the lower disk, as disks
        // come in ascending order.
        if (fits > bestFits) {
            best = &naming;
            bestFits = fits;
        }
    }
    for (const Disk& disk : disks) {
        if (!disk.volume) {
            continue;
        }
        const std::string have = displayName(disk.volume->name);
        // No volume reads as the one of its own disk, so there is no naming to say what is wanted.
        // The message uses the first reading instead: index 4 on disk 3 becomes "volume 5 of its
        // archive, not volume 3".
        if (!best) {
            std::string message = diskText(disk.number) + " holds " + have;
            const std::vector<VolumeReading> readings = readVolumeName(disk.volume->name);
            message += readings.empty()
                           ? ", which is no archive volume"
                           : ", volume " + std::to_string(readings.front().index + 1) +
                                 " of its archive, not volume " + std::to_string(disk.number);
            findings.push_back(makeFinding(rule::kVolumeSequence, disk.zip->path, message));
            continue;
        }
        const std::string want = volumeName(*best, disk.number - 1);
        // Letter case is ignored, as in the vote above, so a volume differing from the wanted name
        // only in case is accepted.
        if (lower(disk.volume->name) != lower(want)) {
            findings.push_back(makeFinding(rule::kVolumeSequence, disk.zip->path,
                                           diskText(disk.number) + " holds " + have +
                                               ", the archive's volume " +
                                               std::to_string(disk.number) + " is " + want));
        }
    }
}

// The CRC-32 of the file name of the folder: from the ZIP check's read while the file is the
// one it read, else read now.
std::optional<std::uint32_t> folderFileCrc32(const fs::path& folder, const std::string& name,
                                             const std::vector<ZipResult>& zips,
                                             std::string& error) {
    const auto zip = std::find_if(zips.begin(), zips.end(),
                                  [&name](const ZipResult& result) { return result.name == name; });
    if (zip != zips.end()) {
        // Nothing comes back when the file has changed since, or when the ZIP was not read whole
        // and so has no checksum of its own. The file is then read here.
        if (const std::optional<std::uint32_t> crc = fileCrc32WhileSame(zip->read, folder / name)) {
            return crc;
        }
    }
    return fileCrc32(folder / name, error);
}

// Checks one SFV in both directions: each line against the file it names, then each ZIP of the
// folder against the lines. It is called once per SFV, so where there are two, a ZIP has to be
// listed in both.
void checkSfvFile(const fs::path& folder, const std::string& sfvName,
                  const std::vector<std::string>& zips, const std::vector<ZipResult>& results,
                  std::vector<Finding>& findings) {
    const std::string sfvPath = (folder / sfvName).string();
    std::string error;
    const std::optional<std::string> text = readRegularFile(folder / sfvName, kMaxSfvBytes, error);
    if (!text) {
        findings.push_back(makeFinding(rule::kSfv, sfvPath, "cannot be read: " + error));
        return;
    }
    const SfvContents contents = parseSfv(*text);
    // A line that cannot be parsed is reported and the rest of the SFV is still checked.
    for (const int line : contents.badLines) {
        findings.push_back(makeFinding(rule::kSfv, sfvPath,
                                       "line " + std::to_string(line) + " is not \"name CRC32\""));
    }
    std::set<std::string> listed;
    for (const SfvLine& line : contents.files) {
        // Entered before the line is judged, so a listed ZIP that cannot be read or does not match
        // is not also reported as missing from the SFV.
        listed.insert(line.name);
        const std::string where = "line " + std::to_string(line.lineNumber) + ": ";
        // By the rules of entry names: a folder, a drive or ".." names a file elsewhere.
        if (const std::string problem = entryNameProblem(line.name); !problem.empty()) {
            findings.push_back(makeFinding(
                rule::kSfv, sfvPath,
                where + displayName(line.name) + " " + problem + ", not a file of the folder"));
            continue;
        }
        std::string error;
        const std::optional<std::uint32_t> crc = folderFileCrc32(folder, line.name, results, error);
        if (!crc) {
            findings.push_back(makeFinding(
                rule::kSfv, sfvPath, where + displayName(line.name) + " cannot be read: " + error));
        } else if (*crc != line.crc32) {
            // The text takes 43 characters and its terminator, since each %08X prints exactly
            // eight digits for a 32-bit value.
            char text[64];
            std::snprintf(text, sizeof text, " has CRC-32 %08X, the SFV says %08X", *crc,
                          line.crc32);
            findings.push_back(makeFinding(rule::kSfv, (folder / line.name).string(),
                                           where.substr(0, where.size() - 2) + " of " + sfvName +
                                               ": " + displayName(line.name) + text));
        }
    }
    for (const std::string& zip : zips) {
        if (!listed.count(zip)) {
            findings.push_back(
                makeFinding(rule::kSfv, (folder / zip).string(), "not listed in " + sfvName));
        }
    }
}

// Picks the rule under which a ZIP problem is reported. There is no default case, so a compiler
// can warn when a new kind is not handled; Data leaves the switch and shares the last return.
std::string_view problemRule(ZipProblemKind kind) {
    switch (kind) {
        case ZipProblemKind::Unreadable:
            return rule::kZipUnreadable;
        case ZipProblemKind::Layout:
            return rule::kZipLayout;
        case ZipProblemKind::Memory:
            return rule::kCheckIncomplete;
        case ZipProblemKind::Data:
            break;
    }
    return rule::kEntryData;
}

// The files of the folder that are neither ZIP nor SFV: leftovers of a run are errors, any
// other file that is not the release's own (the description files the ZIPs carry, the
// additional file) a warning naming it. Only looked at, never opened.
void checkOtherFiles(const fs::path& folder, const std::vector<std::string>& names,
                     const std::set<std::string>& carried, const ReleaseCheckOptions& options,
                     std::vector<Finding>& findings) {
    for (const std::string& name : names) {
        const std::string path = (folder / name).string();
        const std::string shown = displayName(name);
        // Has to come before the leftover test, since isJobLeftoverName matches the lock file too
        // and would make an error of it.
        if (name == kLockFileName) {
            continue;  // the lock a run holds on the folder, also while it checks
        }
        if (isJobLeftoverName(name)) {
            const std::string what =
                name == kWorkFolderName    ? " is the work folder of a stopped run"
                : name.starts_with("ZTW-") ? " is a partial file a stopped run left"
                                           : " is a temporary file the archiver left";
            findings.push_back(makeFinding(rule::kLeftoverFiles, path, shown + what));
            continue;
        }
        // Also before the test for the release's own files, so a loose volume is an error even if
        // it bears the additional file's name.
        if (isVolumeName(name)) {
            findings.push_back(
                makeFinding(rule::kLeftoverFiles, path,
                            shown + " is an archive volume outside the ZIPs (an unfinished or "
                                    "earlier release)"));
            continue;
        }
        std::error_code error;
        // Follows links, so a link to a regular file is treated like the file itself. The names in
        // carried must match exactly, with their case.
        const fs::file_status status = fs::status(folder / name, error);
        if (!error && fs::is_regular_file(status) &&
            (carried.count(name) ||
             (!options.additionalFileName.empty() && name == options.additionalFileName))) {
            continue;
        }
        std::string what = "is not one of the release's files";
        if (error) {
            what += " (" + error.message() + ")";
        } else if (fs::is_directory(status)) {
            what = "is a folder; a release holds files only";
        } else if (!fs::is_regular_file(status)) {
            // The filesystem library gives the type but not the raw mode that fileKindName takes,
            // hence a second look. If that fails, the general wording stays.
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0) {
                what = "is " + fileKindName(info.st_mode) + ", not one of the release's files";
            }
        }
        findings.push_back(makeFinding(rule::kOtherFiles, path, shown + " " + what));
    }
}

}  // namespace

// Device, inode, size and modification time together stand for "the same unchanged file". Nothing
// is returned when the file cannot be examined, so a caller must not take two empty results for a
// match.
std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Seconds are widened to 64 bits before they are multiplied, and the nanoseconds added: 1.5 s
    // after the epoch is 1,500,000,000. Two writes within the same second can thus still be told
    // apart.
    return FileIdentity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Hands out the stored checksum only while path still has the identity it was read under;
// otherwise the caller has to read the file again.
std::optional<std::uint32_t> fileCrc32WhileSame(const CheckedZip& read, const fs::path& path) {
    if (read.fileCrc32 && read.identity && fileIdentity(path) == read.identity) {
        return read.fileCrc32;
    }
    return std::nullopt;
}

// Captures the first file_id.diz and the first NFO (not the additional file) of a ZIP, the
// entries the rules read; nothing else, so that a ZIP of many NFOs costs no memory.
CheckedZip checkReleaseZip(const fs::path& path, const std::string& additional) {
    CheckedZip result;
    // Taken before the file is opened and compared once more at the end, so a change at any point
    // in between shows.
    result.identity = fileIdentity(path);
    try {
        // Open failures are passed on in openError, with the check left empty; checkFolder turns
        // them into a finding.
        std::unique_ptr<ByteSource> source = openFileSource(path, result.openError);
        if (!source) {
            return result;
        }
        // A ZIP of a disk's size is read whole, once: the check and the file's CRC-32 take
        // the same bytes. A larger one is read piece by piece.
        std::unique_ptr<unsigned char[]> whole;
        // The source only views the buffer in whole, so it is declared after it and goes first.
        std::optional<MemorySource> memory;
        const std::uint64_t size = source->size();
        if (size <= kWholeReadLimit) {
            const std::size_t length = static_cast<std::size_t>(size);
            // A separate try, because running short here is no failure: whole stays null and the
            // ZIP is read from the file. The outer handler is for memory that the check itself
            // cannot do without.
            try {
                whole = std::make_unique_for_overwrite<unsigned char[]>(length);
            } catch (const std::bad_alloc&) {
                // Read piece by piece, then.
            }
            // A file that shrank meanwhile is checked from the file, and found short there.
            if (whole && source->readAt(0, whole.get(), length) == length) {
                // Only a ZIP read whole gets a checksum here. For one above kWholeReadLimit,
                // folderFileCrc32 reads the file again when an SFV lists it.
                result.fileCrc32 = zembra::crc32(0, whole.get(), length);
                memory.emplace(
                    std::string_view(reinterpret_cast<const char*>(whole.get()), length));
            }
        }
        ByteSource& read = memory ? static_cast<ByteSource&>(*memory) : *source;
        bool dizTaken = false, nfoTaken = false;
        // The callback answers how many bytes of an entry to keep, 0 for none. Its two flags are
        // shared between the calls for this ZIP, which is how later entries of the same kind are
        // turned away.
        result.check = checkZip(read, [&](const std::string& entry) -> std::size_t {
            if (isFileIdDiz(entry)) {
                // std::exchange returns the old flag while setting it: the first diz sees false
                // and gets its limit, a second sees true and gets 0.
                return std::exchange(dizTaken, true) ? 0 : kDizCaptureLimit + 1;
            }
            if (isNfo(entry) && (additional.empty() || entry != additional)) {
                return std::exchange(nfoTaken, true) ? 0 : kNfoCaptureLimit + 1;
            }
            return 0;
        });
    } catch (const std::bad_alloc&) {
        // What was gathered before memory ran out is dropped, so a half-done check is not mistaken
        // for a finished one. memoryError becomes a finding of its own.
        result.check = ZipCheck{};
        result.memoryError = true;
    }
    // A file changed while it was read is not the one the results are about.
    if (fileIdentity(path) != result.identity) {
        result.identity.reset();
        result.fileCrc32.reset();
    }
    return result;
}

namespace {

// Runs the rules over one reading of the folder. After checkZips the work is on one thread, so
// findings needs no lock. The steps build on each other: the numbering gives the disks, the disks
// give the volume order and the description files to compare, and the entry names decide which
// loose files belong.
ReleaseReport checkFolder(const fs::path& folder, const ReleaseCheckOptions& options) {
    ReleaseReport report;
    report.folder = folder.string();
    std::vector<Finding>& findings = report.findings;

    std::vector<std::string> zips, sfvs, others;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        findings.push_back(makeFinding(rule::kFolderUnreadable, report.folder,
                                       "cannot be read: " + error.message()));
        return report;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            findings.push_back(makeFinding(rule::kFolderUnreadable, report.folder,
                                           "cannot be read to its end: " + error.message()));
            break;
        }
        const std::string name = it->path().filename().string();
        if (endsWithNoCase(name, ".zip")) {
            zips.push_back(name);
        } else if (endsWithNoCase(name, ".sfv")) {
            sfvs.push_back(name);
        } else {
            others.push_back(name);
        }
    }
    // Directories are listed in no fixed order; sorting makes two checks of the same folder report
    // alike.
    std::sort(zips.begin(), zips.end());
    std::sort(sfvs.begin(), sfvs.end());
    std::sort(others.begin(), others.end());
    report.zipCount = static_cast<int>(zips.size());
    // Without ZIPs there is nothing to compare an SFV or the numbering with, so only the loose
    // files are looked at. The set of carried names is empty here, so even a file_id.diz lying in
    // the folder is reported.
    if (zips.empty()) {
        findings.push_back(makeFinding(rule::kNoZips, report.folder, "holds no ZIP files"));
        checkOtherFiles(folder, others, {}, options, findings);
        return report;
    }

    const std::vector<ZipResult> results =
        checkZips(folder, zips, options.checkedZips, options.additionalFileName);

    // Names and numbering.
    const std::string outer = findOuterName(zips);
    std::map<int, const ZipResult*> byDisk;
    for (const ZipResult& zip : results) {
        // A ZIP without a number under the outer name stays out of byDisk and so out of the
        // per-disk rules, but its entries, its name and its SFV line are still checked.
        const std::optional<int> number = diskNumber(zip.name, outer);
        if (number) {
            byDisk[*number] = &zip;
        } else {
            findings.push_back(makeFinding(
                rule::kZipNames, zip.path,
                "is not named " + (outer.empty() ? std::string("<outer name>") : outer) +
                    "NN.zip like the release's other disks"));
        }
    }
    // The highest number, not the number of ZIPs: with disks 01, 02 and 04 the count is 4, disk 03
    // is reported missing, and the counter in the diz is held against 4.
    const int diskCount = byDisk.empty() ? 0 : byDisk.rbegin()->first;
    for (int number = 1; number <= diskCount; ++number) {
        if (!byDisk.count(number)) {
            findings.push_back(makeFinding(
                rule::kZipNames, (folder / (outer + twoDigitText(number) + ".zip")).string(),
                diskText(number) + " is missing"));
        }
    }

    // Every ZIP opens, its headers agree, and every entry is sound.
    for (const ZipResult& zip : results) {
        // Each of the first two cases ends the ZIP's turn, since its check has no problems to list
        // when the ZIP was not opened or memory ran out.
        if (zip.memoryError) {
            findings.push_back(
                makeFinding(rule::kCheckIncomplete, zip.path, "not enough memory to check it"));
            continue;
        }
        if (!zip.openError.empty()) {
            findings.push_back(
                makeFinding(rule::kZipUnreadable, zip.path, "cannot be opened: " + zip.openError));
            continue;
        }
        for (std::size_t i = 0; i < zip.check.problems.size(); ++i) {
            // A problem added without its kind (by a caller's own read) is about the data.
            const ZipProblemKind kind =
                i < zip.check.problemKinds.size()
                    ? zip.check.problemKinds[i]
                    : (zip.check.opened ? ZipProblemKind::Data : ZipProblemKind::Unreadable);
            findings.push_back(makeFinding(problemRule(kind), zip.path, zip.check.problems[i]));
        }
        for (const std::string& warning : zip.check.warnings) {
            findings.push_back(makeFinding(rule::kInflateRatio, zip.path, warning));
        }
    }

    // What each disk holds.
    std::vector<Disk> disks;
    for (const auto& [number, diskZip] : byDisk) {
        const ZipResult* zip = diskZip;
        // Such a ZIP was already reported above. Without its entry list, each kind of content
        // would be called missing as well.
        if (!zip->check.opened) {
            continue;
        }
        Disk disk{number, zip};
        int volumes = 0, dizzes = 0, nfos = 0;
        std::vector<std::string> others;
        // The order of the tests decides: a file_id.diz comes first, and the additional file comes
        // before the NFO test, so an additional file ending in ".nfo" is not counted as a second
        // NFO.
        for (const ZipEntryCheck& entry : zip->check.entries) {
            const std::string& name = entry.name;
            if (isFileIdDiz(name)) {
                ++dizzes;
                disk.diz = disk.diz ? disk.diz : &entry;
            } else if (!options.additionalFileName.empty() && name == options.additionalFileName) {
                others.push_back(name);
            } else if (isNfo(name)) {
                ++nfos;
                disk.nfo = disk.nfo ? disk.nfo : &entry;
            } else if (isVolumeName(name) && volumes == 0) {
                // The first volume is the one compared with the disk number; further ones are just
                // counted.
                ++volumes;
                disk.volume = &entry;
            } else if (isVolumeName(name)) {
                ++volumes;
            } else {
                others.push_back(name);
            }
        }
        // Exactly one passes silently. Two NFOs read "holds 2 NFOs, one belongs there".
        auto count = [&](int n, const std::string& what) {
            if (n == 0) {
                findings.push_back(makeFinding(rule::kZipContents, zip->path, "holds no " + what));
            } else if (n > 1) {
                findings.push_back(makeFinding(
                    rule::kZipContents, zip->path,
                    "holds " + std::to_string(n) + " " + what + "s, one belongs there"));
            }
        };
        count(volumes, "archive volume");
        count(dizzes, kFileIdDiz);
        count(nfos, "NFO");
        bool additionalSeen = false;
        for (const std::string& name : others) {
            // One extra entry is allowed. With an additional file name set it must bear that name;
            // without one, the first unknown entry is taken for it and each later one is reported.
            if (!additionalSeen &&
                (options.additionalFileName.empty() || name == options.additionalFileName)) {
                additionalSeen = true;
            } else {
                findings.push_back(makeFinding(rule::kZipContents, zip->path,
                                               "holds " + displayName(name) +
                                                   ", which is neither volume, NFO, file_id.diz "
                                                   "nor the additional file"));
            }
        }
        for (const ZipEntryCheck& entry : zip->check.entries) {
            if (const std::string problem = entryNameProblem(entry.name); !problem.empty()) {
                findings.push_back(makeFinding(rule::kEntryNames, zip->path,
                                               "entry " + displayName(entry.name) + " " + problem));
            }
        }
        // The record is copied, but its pointers lead into results, not into this loop's
        // variables.
        disks.push_back(disk);
    }
    checkVolumeSequence(disks, findings);

    // The description files: the same on every disk, and by the rules.
    const Disk* reference = nullptr;
    // The first disk whose diz and NFO are both present and sound serves as the model. Both are
    // needed because the rules below use both without asking again; if no disk qualifies, the
    // comparison, text and tag rules are all skipped.
    for (const Disk& disk : disks) {
        if (disk.diz && disk.nfo && disk.diz->dataSound && disk.nfo->dataSound) {
            reference = &disk;
            break;
        }
    }
    if (reference) {
        for (const Disk& disk : disks) {
            if (&disk == reference) {
                continue;
            }
            // A copy with damaged data is compared as well. A missing one is left to the contents
            // rule above.
            if (disk.diz && !sameData(*disk.diz, *reference->diz)) {
                findings.push_back(makeFinding(rule::kSameInfoFiles, disk.zip->path,
                                               std::string(kFileIdDiz) +
                                                   " differs from the one on " +
                                                   diskText(reference->number)));
            }
            if (disk.nfo && !sameData(*disk.nfo, *reference->nfo)) {
                findings.push_back(makeFinding(rule::kSameInfoFiles, disk.zip->path,
                                               "NFO " + displayName(disk.nfo->name) +
                                                   " differs from the one on " +
                                                   diskText(reference->number)));
            }
        }
        const std::string dizName = displayName(reference->diz->name);
        // The text rules run on the reference disk alone: the other disks either hold the same
        // data or were just reported as different, so a flaw in the text is not repeated for each
        // disk.
        if (!reference->diz->capturedWhole) {
            findings.push_back(makeFinding(rule::kDizLayout, reference->zip->path,
                                           dizName + ": is " +
                                               std::to_string(reference->diz->uncompressedSize) +
                                               " bytes, far beyond 10 lines"));
        } else {
            for (Finding& finding : checkFileIdDiz(reference->zip->path, dizName,
                                                   reference->diz->captured, diskCount)) {
                findings.push_back(std::move(finding));
            }
        }
        // A larger NFO is checked on what was read, up to its last whole line.
        const ZipEntryCheck& nfo = *reference->nfo;
        std::string_view nfoText = nfo.captured;
        if (!nfo.capturedWhole) {
            // Cuts to the limit, then back to the last line end, so a line broken off by the limit
            // is not judged as a whole one. "ab\ncd" would keep its first 3 bytes; a piece without
            // a line end keeps none.
            nfoText = nfoText.substr(0, kNfoCaptureLimit);
            const std::size_t lineEnd = nfoText.rfind('\n');
            nfoText = nfoText.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
            findings.push_back(makeFinding(
                rule::kNfoSize, reference->zip->path,
                displayName(nfo.name) + ": is " + std::to_string(nfo.uncompressedSize) +
                    " bytes; its first " + std::to_string(nfoText.size()) + " were checked"));
        }
        for (Finding& finding :
             checkNfo(reference->zip->path, displayName(nfo.name), std::string(nfoText))) {
            findings.push_back(std::move(finding));
        }
        if (options.tags) {
            for (Finding& finding : checkTagWidths(*options.tags, reference->zip->path)) {
                findings.push_back(std::move(finding));
            }
        }
    }

    // Names: each ZIP, and each entry name once.
    std::set<std::string> namesSeen;
    for (const ZipResult& zip : results) {
        for (Finding& finding : checkDosName(zip.path, zip.name, options.dosNames)) {
            findings.push_back(std::move(finding));
        }
        for (const ZipEntryCheck& entry : zip.check.entries) {
            // file_id.diz and the NFO recur from disk to disk, so a bad name is reported once, for
            // the first ZIP that holds it. Names that differ in case count as two.
            if (namesSeen.insert(entry.name).second) {
                for (Finding& finding : checkDosName(zip.path, entry.name, options.dosNames)) {
                    findings.push_back(std::move(finding));
                }
            }
        }
    }

    // Comes after the ZIP checks so that the checksums they took can be used and most ZIPs need
    // not be read twice.
    for (const std::string& sfv : sfvs) {
        checkSfvFile(folder, sfv, zips, results, findings);
    }
    // Description files may also lie loose in the folder if some ZIP carries an entry of the same
    // name. Entries of ZIPs outside the numbering count too.
    std::set<std::string> carried;
    for (const ZipResult& zip : results) {
        for (const ZipEntryCheck& entry : zip.check.entries) {
            if (isFileIdDiz(entry.name) || isNfo(entry.name)) {
                carried.insert(entry.name);
            }
        }
    }
    checkOtherFiles(folder, others, carried, options, findings);

    // Groups the findings by file. The sort has to be stable so that within a file they stay in
    // the order in which the rules ran.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.file < b.file; });
    return report;
}

}  // namespace

// Running out of memory outside a single ZIP's check ends the run with a report that holds this
// one finding; those gathered before are lost with the unfinished report.
ReleaseReport checkReleaseFolder(const fs::path& folder, const ReleaseCheckOptions& options) {
    try {
        return checkFolder(folder, options);
    } catch (const std::bad_alloc&) {
        // Each ZIP's own shortage is a finding of that ZIP; this is the folder's.
        ReleaseReport report;
        report.folder = folder.string();
        report.findings.push_back(
            makeFinding(rule::kCheckIncomplete, report.folder, "not enough memory to check it"));
        return report;
    }
}

// Puts description texts held in memory through the same diz, NFO, name and tag rules that a
// finished release meets. The folder and names serve to build the paths shown in the findings; no
// file is read here.
std::vector<Finding> checkDescriptionTexts(const DescriptionTexts& texts) {
    std::vector<Finding> findings;
    const std::string dizFile = (texts.folder / texts.fileIdDizName).string();
    const std::string nfoFile = (texts.folder / texts.nfoName).string();
    for (Finding& finding :
         checkFileIdDiz(dizFile, texts.fileIdDizName, texts.fileIdDiz, texts.diskCount)) {
        findings.push_back(std::move(finding));
    }
    for (Finding& finding : checkNfo(nfoFile, texts.nfoName, texts.nfo)) {
        findings.push_back(std::move(finding));
    }
    for (Finding& finding : checkDosName(dizFile, texts.fileIdDizName, texts.dosNames)) {
        findings.push_back(std::move(finding));
    }
    for (Finding& finding : checkDosName(nfoFile, texts.nfoName, texts.dosNames)) {
        findings.push_back(std::move(finding));
    }
    if (texts.tags) {
        // A copy, since the templates' file names are replaced by those the texts will really have
        // and the caller's input must stay as it is.
        TagInput input = *texts.tags;
        for (TagInput::Template& clean : input.templates) {
            clean.fileName = clean.fileIdDiz ? texts.fileIdDizName : texts.nfoName;
        }
        for (const TagInput::Template& clean : input.templates) {
            // checkTagWidths files its findings under one path per call, so each template is
            // passed on its own together with all tag rows.
            TagInput one{input.tags, {clean}};
            for (Finding& finding : checkTagWidths(one, (texts.folder / clean.fileName).string())) {
                findings.push_back(std::move(finding));
            }
        }
    }
    return findings;
}

// As soon as either count is above zero both are named, the zero one included.
std::string summaryText(const std::vector<Finding>& findings) {
    const int errors = countLevel(findings, Level::Error);
    const int warnings = countLevel(findings, Level::Warning);
    if (errors == 0 && warnings == 0) {
        return "release checked: no problems";
    }
    return "release checked: " + counted(errors, "error") + ", " + counted(warnings, "warning");
}

}  // namespace zembra::release_check
