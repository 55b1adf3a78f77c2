#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "release_check/findings.h"

namespace zembra::release_check {

inline constexpr int kDizMaxLines = 10;
inline constexpr int kDizMaxColumns = 45;
inline constexpr int kNfoMaxColumns = 80;

// A disk counter as site checkers read it: [xx/NN], [01/NN] or (1/NN).
struct DiskCounter {
    std::string text;
    std::optional<int> disks;  // nothing for [xx/xx]
};
std::optional<DiskCounter> findDiskCounter(std::string_view text);

// The file_id.diz rules. file names the finding's file, name the diz in messages (inside a
// ZIP the file is the ZIP). With diskCount, the counter's NN must equal it.
std::vector<Finding> checkFileIdDiz(const std::string& file, const std::string& name,
                                    std::string_view bytes, std::optional<int> diskCount);

// The NFO rules (warnings only).
std::vector<Finding> checkNfo(const std::string& file, const std::string& name,
                              std::string_view bytes);

// Whether bytes read as UTF-8 rather than CP437: valid UTF-8 with at least one multi-byte
// character, or a UTF-8 byte-order mark.
bool looksLikeUtf8(std::string_view bytes);

// The character rule for a file name, and with dosNames the 8.3 rule; file names the
// finding's file.
std::vector<Finding> checkDosName(const std::string& file, const std::string& name,
                                  bool dosNames = true);

// Why an entry name is not a bare file name ("is stored in a folder", "is an absolute path",
// "holds control characters"), with "\" read as a folder separator and "C:" as a drive;
// empty for a bare name.
std::string entryNameProblem(std::string_view name);

// The tags and clean templates of a release, for the rule that no value is cut short.
struct TagInput {
    // Tag rows in grid order: name, value (CP437 bytes as they enter the texts).
    std::vector<std::pair<std::string, std::string>> tags;
    struct Template {
        std::string fileName;  // the generated file's name (file_id.diz, tolvane98.nfo)
        std::string bytes;
        bool fileIdDiz = false;  // the disks placeholder takes the disk counter
    };
    std::vector<Template> templates;
};

// The tag rows as the window holds them (UTF-8 names and values, grid order) and the two
// clean templates (CP437 bytes), for the cut-value rule: values enter CP437 as generation
// encodes them.
TagInput tagInputFromUtf8(const std::vector<std::pair<std::string, std::string>>& utf8Rows,
                          const std::string& fileIdDizTemplate, const std::string& nfoTemplate);

// Fills the templates as generation does and reports every value longer than its
// placeholder. file names the findings' file; empty: the template's fileName.
std::vector<Finding> checkTagWidths(const TagInput& input, const std::string& file);

// The disk counter generation puts into a file_id.diz: [xx/NN], or [xx/xx] without a count.
std::string diskCounterFor(std::string_view disksValue);

}  // namespace zembra::release_check
