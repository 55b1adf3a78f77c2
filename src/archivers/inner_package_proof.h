// The inner package proven against the source folder it was made from, before anything else
// uses it: the volumes' own headers (ARJ) list every file with its size and CRC-32, and those
// must be the source folder's files as they are on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archivers/archiver_compression.h"

namespace zembra {

// A file of the source folder as the archiver reads it: links are followed, so a link to a
// file is that file under the link's name, and a link to a folder is that folder.
struct SourceFile {
    std::string name;  // relative to the source folder, "/" between folders
    std::string path;  // absolute
    std::uint64_t size = 0;
};

struct SourceFiles {
    std::vector<SourceFile> files;  // sorted by name
    // What the archiver passes over without a word: dangling links, FIFOs, sockets, devices.
    std::vector<std::string> passedOver;
};

// The files an archiver run with "*" in sourceFolder packs (with recurse, those of the
// subfolders too).
SourceFiles listSourceFiles(const std::string& sourceFolder, bool recurse);

// The largest file the archiver's format can hold; none where the format has 64-bit sizes.
std::optional<std::uint64_t> largestFileOf(Archiver archiver);

// The source files too large for the archiver's format, and the message refusing them
// (empty when there are none).
std::vector<SourceFile> filesTooLarge(Archiver archiver, const SourceFiles& source);
std::string filesTooLargeMessage(Archiver archiver, const std::vector<SourceFile>& files);

// Bytes in each volume but the last, for the volume-size choice (RAR and ACE; ARJ's is fixed).
std::uint64_t volumeBytes(Archiver archiver, int volumeSizeIndex);

struct InnerPackageProofRequest {
    Archiver archiver = Archiver::Arj;
    std::string volumeFolder;  // where the volumes are, ending in "/"
    std::string innerName;
    std::string sourceFolder;
    bool recurse = true;
    int volumeSizeIndex = 0;
};

struct InnerPackageProof {
    // What does not match, each naming its file; empty when the set is proven.
    std::vector<std::string> problems;
    int volumes = 0;
    // Files found in the volumes and matched (ARJ).
    int files = 0;

    bool proven() const { return problems.empty(); }
    // The problems as one message for the user; empty when proven.
    std::string message(const std::string& volumeFolder) const;
};

// ARJ: reads every volume's headers and compares them with the source folder: every file
// there with its size and, part by part for a file split over volumes, its CRC-32; a file
// missing, cut, changed or extra is a problem. RAR and ACE, whose volumes only their
// archivers read: the set has no gap and every volume but the last has the volume size.
InnerPackageProof proveInnerPackage(const InnerPackageProofRequest& request);

}  // namespace zembra
