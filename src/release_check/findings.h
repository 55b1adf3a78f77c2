#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra::release_check {

enum class Level { Error, Warning };

// One release rule: what a site checker refuses (errors) or frowns upon (warnings).
struct Rule {
    std::string_view id;
    Level level;
    std::string_view summary;
};

// Rule ids, as scripts see them in the --json output.
namespace rule {
inline constexpr std::string_view kFolderUnreadable = "folder-unreadable";
inline constexpr std::string_view kNoZips = "no-zips";
inline constexpr std::string_view kZipUnreadable = "zip-unreadable";
inline constexpr std::string_view kZipLayout = "zip-layout";
inline constexpr std::string_view kEntryData = "entry-data";
inline constexpr std::string_view kEntryNames = "entry-names";
inline constexpr std::string_view kCheckIncomplete = "check-incomplete";
inline constexpr std::string_view kLeftoverFiles = "leftover-files";
inline constexpr std::string_view kZipContents = "zip-contents";
inline constexpr std::string_view kZipNames = "zip-names";
inline constexpr std::string_view kVolumeSequence = "volume-sequence";
inline constexpr std::string_view kDizLayout = "diz-layout";
inline constexpr std::string_view kDiskCounter = "disk-counter";
inline constexpr std::string_view kSameInfoFiles = "same-info-files";
inline constexpr std::string_view kSfv = "sfv";
inline constexpr std::string_view kNfoWidth = "nfo-width";
inline constexpr std::string_view kNfoSize = "nfo-size";
inline constexpr std::string_view kInflateRatio = "inflate-ratio";
inline constexpr std::string_view kOtherFiles = "other-files";
inline constexpr std::string_view kDosNames = "dos-names";
inline constexpr std::string_view kTagCut = "tag-cut";
inline constexpr std::string_view kNfoEncoding = "nfo-encoding";
}  // namespace rule

// Every rule, errors first.
const std::vector<Rule>& releaseRules();

// The rule of an id; a programming error (std::logic_error) for an unknown one.
const Rule& releaseRule(std::string_view id);

struct Finding {
    std::string rule;
    Level level = Level::Error;
    std::string file;     // the file (or folder) the finding is about, as the user named it
    std::string message;  // UTF-8
};

Finding makeFinding(std::string_view ruleId, std::string file, std::string message);

std::string_view levelName(Level level);

// Text for a terminal: control characters (C0, DEL and C1) shown escaped ("\x1b", "\n"), so
// that a name can neither drive the terminal nor forge a line. Bytes that are not UTF-8 are
// read as CP437.
std::string escapeControls(std::string_view text);

// "error <file>: <message>", escaped (escapeControls).
std::string formatFinding(const Finding& finding);

int countLevel(const std::vector<Finding>& findings, Level level);
inline bool hasErrors(const std::vector<Finding>& findings) {
    return countLevel(findings, Level::Error) > 0;
}

// A JSON string literal of UTF-8 text (bytes that are not UTF-8 are read as CP437).
std::string jsonString(std::string_view text);

// A JSON object {"rule":..., "level":..., "file":..., "message":...}.
std::string findingToJson(const Finding& finding);

}  // namespace zembra::release_check
