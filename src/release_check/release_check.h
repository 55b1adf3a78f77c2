#pragma once

// The release check: proves a release folder (or the description files about to go into
// one) against the rules that site checkers apply. No Qt; zlib inflates.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "release_check/findings.h"
#include "release_check/info_file_rules.h"
#include "release_check/zip_inflate_check.h"

namespace zembra::release_check {

// Which file, and as it was: results read from a ZIP stand for it only while this is the same.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at path now; none when it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// One ZIP of a release read as the release check reads it: every entry inflated by zlib, the
// file_id.diz and NFO kept for their rules.
struct CheckedZip {
    std::string openError;     // the ZIP could not be opened: why
    bool memoryError = false;  // the check ran out of memory
    ZipCheck check;
    std::optional<FileIdentity> identity;  // of the file read
    // The CRC-32 of the whole file, from the same read as the check (a ZIP small enough to be
    // read whole), for an SFV to be checked without reading the file again.
    std::optional<std::uint32_t> fileCrc32;
};
// The CRC-32 of the whole file at path that read took, while the file is the one read.
std::optional<std::uint32_t> fileCrc32WhileSame(const CheckedZip& read,
                                                const std::filesystem::path& path);
// additional: the release's additional file, whose NFO is not kept (see ReleaseCheckOptions).
CheckedZip checkReleaseZip(const std::filesystem::path& path, const std::string& additional = {});

struct ReleaseCheckOptions {
    // The additional file's name; with it, that entry is never taken for the NFO. Empty: one
    // entry that is neither volume, NFO nor file_id.diz is taken as the additional file.
    std::string additionalFileName;
    // The tags and templates the release was made from, for the cut-value warning.
    std::optional<TagInput> tags;
    // Whether names must be 8.3 (DOS). Off by default: few sites still ask for it, and the
    // default NFO name (tolvane98.nfo) is not; the character rule holds either way.
    bool dosNames = false;
    // ZIPs of the folder already read (by file name), for instance by the run that wrote them;
    // each is used instead of reading the ZIP again while the file is the one that was read.
    std::map<std::string, CheckedZip> checkedZips = {};
};

struct ReleaseReport {
    std::string folder;
    int zipCount = 0;
    std::vector<Finding> findings;  // ordered by file
    int errors() const { return countLevel(findings, Level::Error); }
    int warnings() const { return countLevel(findings, Level::Warning); }
};

// Audits a release folder: every ZIP and entry (headers first, then inflated with zlib), the
// ZIP names, the volume sequence, the file_id.diz and NFO, the names, every SFV file in it,
// and every other file there. Nothing that is not a regular file is opened. Files are named
// as folder / name, folder as given.
ReleaseReport checkReleaseFolder(const std::filesystem::path& folder,
                                 const ReleaseCheckOptions& options = {});

// The generated file_id.diz and NFO before they are packed.
struct DescriptionTexts {
    std::filesystem::path folder;  // where they are saved; names the findings' files
    std::string fileIdDizName = "file_id.diz";
    std::string fileIdDiz;  // bytes as saved
    std::string nfoName;
    std::string nfo;
    std::optional<int> diskCount;  // the number of volumes, when known
    std::optional<TagInput> tags;
    bool dosNames = false;  // as ReleaseCheckOptions::dosNames
};
std::vector<Finding> checkDescriptionTexts(const DescriptionTexts& texts);

// "release checked: no problems", or "release checked: 2 errors, 1 warning".
std::string summaryText(const std::vector<Finding>& findings);

}  // namespace zembra::release_check
