/*
 * Holds the table of release rules and turns broken rules into findings that can be printed or
 * written as JSON. A checker names a rule by its id; the table supplies the level, so the same
 * rule is an error or a warning wherever it is reported. Both output forms first bring their text
 * to UTF-8, reading it as CP437 when it is not valid, and then escape it, each by the needs of its
 * reader.
 */
#include "release_check/findings.h"

#include <cstdio>
#include <stdexcept>

#include "platform/cp437.h"

namespace zembra::release_check {

// The table is built on the first call and lives until the process ends, so references to its
// rules stay valid. The ids and summaries are views of string constants and own nothing.
const std::vector<Rule>& releaseRules() {
    static const std::vector<Rule> rules = {
        {rule::kFolderUnreadable, Level::Error, "the release folder can be read"},
        {rule::kNoZips, Level::Error, "the release folder holds ZIPs"},
        {rule::kZipUnreadable, Level::Error, "every ZIP opens"},
        {rule::kZipLayout, Level::Error,
         "each local header agrees with its central record, no entry's bytes overlap another's "
         "or the central directory, and the end record counts every record"},
        {rule::kEntryData, Level::Error,
         "each entry inflates to its stored size and CRC-32 (zlib)"},
        {rule::kEntryNames, Level::Error,
         "entry names are bare file names: no folder (\\ or /), drive or control character"},
        {rule::kCheckIncomplete, Level::Error, "the check could read everything it needs"},
        {rule::kLeftoverFiles, Level::Error,
         "the folder holds no archive volumes, partial ZIPs (ZTW-...) or archiver temporaries "
         "(ARJTEMP.$NN)"},
        {rule::kZipContents, Level::Error,
         "each ZIP holds one volume, one file_id.diz, one NFO and at most the additional file"},
        {rule::kZipNames, Level::Error, "the ZIPs are <outer name>NN.zip from 01 without a gap"},
        {rule::kVolumeSequence, Level::Error,
         "the volumes are the archiver's complete sequence, the first in disk 01"},
        {rule::kDizLayout, Level::Error,
         "file_id.diz: at most 10 lines of at most 45 columns, CP437, CR LF, no control "
         "characters"},
        {rule::kDiskCounter, Level::Error,
         "file_id.diz holds a disk counter [xx/NN], [01/NN] or (1/NN) with NN the number of "
         "disks"},
        {rule::kSameInfoFiles, Level::Error, "every disk carries the same file_id.diz and NFO"},
        {rule::kSfv, Level::Error, "every line of an SFV file matches its file"},
        {rule::kNfoWidth, Level::Warning, "NFO lines are at most 80 columns"},
        {rule::kNfoSize, Level::Warning,
         "the NFO is at most 1 MiB (a larger one is checked on its first MiB)"},
        {rule::kInflateRatio, Level::Warning,
         "no entry inflates to more than 100 times its compressed size (beyond 1 MiB)"},
        {rule::kOtherFiles, Level::Warning, "the folder holds only the release's own files"},
        {rule::kDosNames, Level::Warning, "names are 8.3 and use only A-Za-z0-9._-"},
        {rule::kTagCut, Level::Warning, "no tag value is cut short by its placeholder"},
        {rule::kNfoEncoding, Level::Warning, "the NFO is CP437 text"},
    };
    return rules;
}

// A linear search over the table. The exception means that a caller used an id without a row, so a
// new id needs its row in releaseRules before it is reported.
const Rule& releaseRule(std::string_view id) {
    for (const Rule& rule : releaseRules()) {
        if (rule.id == id) {
            return rule;
        }
    }
    throw std::logic_error("unknown release rule " + std::string(id));
}

// The caller gives no level: makeFinding(rule::kNfoWidth, ...) becomes a warning because its row
// says so. The id is copied into the finding, which therefore does not depend on the caller's
// view.
Finding makeFinding(std::string_view ruleId, std::string file, std::string message) {
    const Rule& rule = releaseRule(ruleId);
    return Finding{std::string(rule.id), rule.level, std::move(file), std::move(message)};
}

std::string_view levelName(Level level) {
    return level == Level::Error ? "error" : "warning";
}

std::string escapeControls(std::string_view text) {
    // The whole text is judged at once: a single invalid byte makes all of it be read as CP437.
    // After this line the loop can rely on valid UTF-8.
    const std::string utf8 = isValidUtf8(text) ? std::string(text) : cp437ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    char escaped[8];
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the test
        // for bytes below 0x20.
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // U+0080 to U+009F: C1 controls, which some terminals obey.
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned char>(utf8[i + 1]));
            out += escaped;
            // Skips the second byte, which the escape already covers; copied alone it would be
            // invalid UTF-8.
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// File and message are escaped separately, so a line break in either cannot split the finding over
// two lines.
std::string formatFinding(const Finding& finding) {
    return std::string(levelName(finding.level)) + " " + escapeControls(finding.file) + ": " +
           escapeControls(finding.message);
}

int countLevel(const std::vector<Finding>& findings, Level level) {
    int count = 0;
    for (const Finding& finding : findings) {
        count += finding.level == level ? 1 : 0;
    }
    return count;
}

std::string jsonString(std::string_view text) {
    // JSON text must be UTF-8, so other bytes are converted before they are quoted.
    const std::string utf8 = isValidUtf8(text) ? std::string(text) : cp437ToUtf8(text);
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // JSON demands an escape for the controls below 0x20; DEL is escaped as well.
                // Bytes from 0x80 up are parts of UTF-8 characters and pass through as they are.
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Every value goes through jsonString, so quotes and backslashes in a file name keep the object
// well formed. The result is one line without a final line break.
std::string findingToJson(const Finding& finding) {
    return "{\"rule\":" + jsonString(finding.rule) +
           ",\"level\":" + jsonString(levelName(finding.level)) +
           ",\"file\":" + jsonString(finding.file) + ",\"message\":" + jsonString(finding.message) +
           "}";
}

}  // namespace zembra::release_check
