/*
 * Checks finished archive volumes against the folder they were packed from, and finds source files
 * too large for a format. proveInnerPackage first asks volume_set for the volumes and stops when
 * the set has gaps, strays or nothing in it. ARJ then goes through proveArjVolumes, which gathers
 * file parts from the volume headers and compares them with what listSourceFiles finds on disk;
 * RAR and ACE get a check of volume sizes. Findings collect as text in the proof's problems, so
 * one run can report several.
 */
#include "archivers/inner_package_proof.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "archivers/arj_headers.h"
#include "archivers/volume_set.h"

namespace zembra {

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

std::string archiverLabel(Archiver archiver) {
    switch (archiver) {
        case Archiver::Rar:
            return "RAR";
        case Archiver::Ace:
            return "ACE";
        case Archiver::Arj:
            break;
    }
    return "ARJ";
}

// Folders are walked as the archiver walks them: links followed, each folder once on the way
// down (a link back up would never end).
void walk(const std::string& folder, const std::string& prefix, bool recurse,
          std::set<std::pair<dev_t, ino_t>>& above, SourceFiles& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    // The names are copied out and the folder closed before going down, so a deep tree does not
    // hold one open descriptor per level.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string relative = prefix + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            out.passedOver.push_back(relative);  // a dangling link
        } else if (S_ISREG(st.st_mode)) {
            out.files.push_back({relative, path, static_cast<std::uint64_t>(st.st_size)});
        } else if (S_ISDIR(st.st_mode)) {
            // The insert fails when this device and inode pair is already on the way down. With a
            // link a/b/up leading to a, the pair of a is still in the set, so up is skipped.
            // Without recurse a subfolder goes into neither list.
            if (recurse && above.insert({st.st_dev, st.st_ino}).second) {
                walk(path, relative + "/", true, above, out);
                // Taken out on the way back, so the set holds the folders above and not those
                // already visited: two links side by side to one folder are both walked.
                above.erase({st.st_dev, st.st_ino});
            }
        } else {
            out.passedOver.push_back(relative);
        }
    }
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A part of a file as one volume holds it.
struct Part {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::string volume;
};

// The CRC-32 of each part's bytes of the file, read once from its start; the reason when it
// cannot be read to the end of the last part.
std::string partCrcs(const std::string& path, const std::vector<Part>& parts,
                     std::vector<std::uint32_t>& crcs) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::vector<unsigned char> buffer(1 << 20);
    std::string failure;
    std::uint64_t position = 0;
    for (const Part& part : parts) {
        uLong crc = ::crc32(0L, Z_NULL, 0);
        std::uint64_t left = part.size;
        // The file is read in one pass without seeking, so a part must start where the one before
        // it ended: parts of 600 and 400 bytes need starts 0 and 600.
        if (part.start != position) {
            failure = "its parts do not follow each other";
            break;
        }
        while (left > 0 && failure.empty()) {
            // Never asks for bytes beyond the part, so the CRC ends on its boundary. With the
            // 1048576-byte buffer and full reads, a part of 1500000 bytes takes 1048576 and then
            // 451424.
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            const ssize_t got = ::read(fd, buffer.data(), want);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failure = std::strerror(errno);
            } else if (got == 0) {
                // End of file with bytes still wanted; without this case the loop would not end.
                failure = "it ends before the bytes the volumes hold";
            } else {
                crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
                left -= static_cast<std::uint64_t>(got);
            }
        }
        if (!failure.empty()) {
            break;
        }
        position += part.size;
        // One value per finished part, so crcs[i] belongs to parts[i]. After a failure the list is
        // shorter than parts and must not be indexed like it.
        crcs.push_back(static_cast<std::uint32_t>(crc));
    }
    ::close(fd);
    return failure;
}

// Two passes: the headers are read in volume order into a map from file name to parts, then each
// source file is looked up there. Names in the map without a source file are extras.
void proveArjVolumes(const InnerPackageProofRequest& request,
                     const std::vector<std::string>& volumes, InnerPackageProof& proof) {
    std::map<std::string, std::vector<Part>> archived;
    std::vector<std::string> duplicates;
    std::vector<std::string> cut;
    // The file whose next part the next volume must begin with, and where that part begins.
    struct Pending {
        bool waiting = false;
        std::string name;
        std::uint64_t next = 0;
    } pending;
    for (std::size_t index = 0; index < volumes.size(); ++index) {
        const std::string& volume = volumes[index];
        const ArjVolume read = readArjVolume(request.volumeFolder + volume);
        if (!read.problem.empty()) {
            proof.problems.push_back(volume + " " + read.problem);
        }
        const bool last = index + 1 == volumes.size();
        // A volume must announce a successor exactly when it is not the last, so equal values are
        // the error: both true means volumes are missing at the end, both false means the chain
        // stops early.
        if (read.problem.empty() && read.continuesInNextVolume == last) {
            proof.problems.push_back(last ? volume +
                                                " says another volume follows it, and there "
                                                "is none (volumes missing?)"
                                          : volume + " says it is the last volume, but " +
                                                volumes[index + 1] + " follows it");
        }
        for (const ArjEntry& entry : read.entries) {
            if (!entry.isFile()) {
                continue;
            }
            if (entry.continuedFromPreviousVolume()) {
                // A continued part must carry the awaited name and start at the awaited byte:
                // after 600 bytes in one volume, the next has to go on from byte 600. A refused
                // part is not added, so its bytes do not count in the sum below.
                if (!pending.waiting || pending.name != entry.name ||
                    pending.next != entry.startPosition) {
                    proof.problems.push_back(volume + " holds a part of " + entry.name +
                                             " from byte " + std::to_string(entry.startPosition) +
                                             " that does not follow a part before it");
                    pending.waiting = false;
                    continue;
                }
            } else {
                // A file that starts afresh ends the wait. A part still due gets no message here;
                // the sum of the parts below, short of the file's size, shows it.
                pending.waiting = false;
                if (archived.count(entry.name) != 0) {
                    duplicates.push_back(entry.name);
                    continue;
                }
            }
            archived[entry.name].push_back(
                {entry.startPosition, entry.originalSize, entry.crc32, volume});
            pending.waiting = false;
            if (entry.continuesInNextVolume()) {
                // The sum is made in 64 bits, so it does not wrap at 4 GiB. pending lives outside
                // the loop, so the wait lasts into the next volume.
                pending = {true, entry.name,
                           std::uint64_t{entry.startPosition} + entry.originalSize};
            }
        }
    }

    const SourceFiles source = listSourceFiles(request.sourceFolder, request.recurse);
    std::vector<std::string> missing, differing, unreadable;
    std::set<std::string> inSource;
    for (const SourceFile& file : source.files) {
        inSource.insert(file.name);
        const auto found = archived.find(file.name);
        if (found == archived.end()) {
            missing.push_back(file.name);
            continue;
        }
        const std::vector<Part>& parts = found->second;
        std::uint64_t held = 0;
        for (const Part& part : parts) {
            held += part.size;
        }
        // With 600 of 1000 bytes held, the file is reported without being read. The test must come
        // before partCrcs, which reads just as far as the parts go and would not notice bytes
        // after them.
        if (held != file.size) {
            cut.push_back(file.name + " (" + std::to_string(held) + " of its " +
                          std::to_string(file.size) + " bytes)");
            continue;
        }
        std::vector<std::uint32_t> crcs;
        if (const std::string failure = partCrcs(file.path, parts, crcs); !failure.empty()) {
            unreadable.push_back(file.name + " (" + failure + ")");
            continue;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (crcs[i] != parts[i].crc32) {
                differing.push_back(file.name + " (in " + parts[i].volume + " CRC-32 " +
                                    hex32(parts[i].crc32) + ", the file's bytes " + hex32(crcs[i]) +
                                    ")");
                break;
            }
        }
        ++proof.files;
    }
    std::vector<std::string> extra;
    for (const auto& [name, parts] : archived) {
        if (inSource.count(name) == 0) {
            extra.push_back(name);
        }
    }
    // Differing files were counted in the loop too, so they come off here: 10 compared with 2
    // differing leaves 8 matched.
    proof.files -= static_cast<int>(differing.size());
    auto add = [&proof](const std::vector<std::string>& names, const std::string& what) {
        if (!names.empty()) {
            proof.problems.push_back(what + ": " + namedList(names));
        }
    };
    add(missing, "missing from the volumes");
    add(cut, "cut short in the volumes");
    add(differing, "different in the volumes");
    add(unreadable, "cannot be read from the source folder");
    add(extra, "in the volumes but not in the source folder");
    add(duplicates, "in the volumes more than once");
}

}  // namespace

SourceFiles listSourceFiles(const std::string& sourceFolder, bool recurse) {
    SourceFiles out;
    std::string folder = sourceFolder;
    // Trailing slashes go, as walk puts its own between folder and name; a lone "/" stays, since
    // an empty path names no folder.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::set<std::pair<dev_t, ino_t>> above;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        // The starting folder goes in first, so that a link from below back to it is not followed.
        above.insert({st.st_dev, st.st_ino});
    }
    walk(folder, "", recurse, above, out);
    std::sort(out.files.begin(), out.files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    std::sort(out.passedOver.begin(), out.passedOver.end());
    return out;
}

std::optional<std::uint64_t> largestFileOf(Archiver archiver) {
    // ARJ's headers keep 32-bit sizes. RAR (from 2.0, the high size fields) and ACE 2.0 keep
    // 64-bit ones.
    if (archiver == Archiver::Arj) {
        return kFourGiB - 1;
    }
    return std::nullopt;
}

std::vector<SourceFile> filesTooLarge(Archiver archiver, const SourceFiles& source) {
    std::vector<SourceFile> large;
    const std::optional<std::uint64_t> largest = largestFileOf(archiver);
    if (!largest) {
        return large;
    }
    for (const SourceFile& file : source.files) {
        // The limit itself still fits: 4294967295 bytes pass, 4294967296 are refused, as the
        // message says.
        if (file.size > *largest) {
            large.push_back(file);
        }
    }
    return large;
}

std::string filesTooLargeMessage(Archiver archiver, const std::vector<SourceFile>& files) {
    if (files.empty()) {
        return {};
    }
    std::vector<std::string> names;
    for (const SourceFile& file : files) {
        names.push_back("\"" + file.name + "\" (" + std::to_string(file.size) + " bytes)");
    }
    return archiverLabel(archiver) + " cannot hold files of 4 GiB (4294967296 bytes) or more, " +
           "its headers keep 32-bit sizes: " + namedList(names) + ". Split " +
           (files.size() == 1 ? "it" : "them") + ", or pack with RAR or ACE.";
}

std::uint64_t volumeBytes(Archiver archiver, int volumeSizeIndex) {
    const std::vector<std::string>& values = descriptionOf(archiver).volumeSizeValues;
    // An index outside the list falls back to the first entry, so the list must not be empty.
    // stoull stops at the first character that is not a digit: "1440k" gives 1440, and times 1024
    // that is 1474560 bytes.
    const bool known =
        volumeSizeIndex >= 0 && static_cast<std::size_t>(volumeSizeIndex) < values.size();
    // "1440k" and "1440" alike: kilobytes of 1024 bytes.
    return std::stoull(values[known ? static_cast<std::size_t>(volumeSizeIndex) : 0]) * 1024;
}

std::string InnerPackageProof::message(const std::string& volumeFolder) const {
    if (problems.empty()) {
        return {};
    }
    std::string text =
        "The volumes in " + volumeFolder + " do not hold the source folder's files as they are: ";
    for (std::size_t i = 0; i < problems.size(); ++i) {
        text += (i ? "; " : "") + problems[i];
    }
    return text + ". Make the inner package again.";
}

InnerPackageProof proveInnerPackage(const InnerPackageProofRequest& request) {
    InnerPackageProof proof;
    const VolumeNaming naming = volumeNamingOf(request.archiver);
    const VolumeSet set = findVolumeSet(request.volumeFolder, request.innerName, naming);
    // Gaps and strays end the proof at once, so past this point no name in byIndex is empty. A
    // folder with neither volumes nor strays has no gaps and gets its own message next.
    if (const std::string incomplete =
            incompleteVolumeSetMessage(request.volumeFolder, set, request.innerName, naming);
        !incomplete.empty()) {
        proof.problems.push_back(incomplete);
        return proof;
    }
    if (set.empty()) {
        proof.problems.push_back("there is no volume");
        return proof;
    }
    const std::vector<std::string>& volumes = set.byIndex;
    proof.volumes = static_cast<int>(volumes.size());
    if (request.archiver == Archiver::Arj) {
        proveArjVolumes(request, volumes, proof);
        return proof;
    }
    const std::uint64_t size = volumeBytes(request.archiver, request.volumeSizeIndex);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        struct stat st {};
        const std::string path = request.volumeFolder + volumes[i];
        if (::stat(path.c_str(), &st) != 0) {
            proof.problems.push_back(volumes[i] + " cannot be read (" + std::strerror(errno) + ")");
            continue;
        }
        const auto bytes = static_cast<std::uint64_t>(st.st_size);
        const bool last = i + 1 == volumes.size();
        // All volumes but the last must be exactly full; the last may hold from 1 byte up to the
        // full size. At 1474560 bytes, volumes of 1474560, 1474560 and 20000 pass, while 1474560,
        // 20000 and 1474560 report the second.
        if (last ? (bytes == 0 || bytes > size) : bytes != size) {
            proof.problems.push_back(volumes[i] + " has " + std::to_string(bytes) + " bytes, " +
                                     (last ? "the volume size is " : "not the volume size of ") +
                                     std::to_string(size) + (last ? "" : " (cut short?)"));
        }
    }
    return proof;
}

}  // namespace zembra
