/*
 * Decides what becomes of a program's log file and picks from it the few lines that tell why the
 * program failed. The reading takes the end of the log, cuts it at line feeds, carriage returns
 * and backspaces, and tests each trimmed piece against lists of words. A log that is missing or
 * cannot be opened gives no lines and raises nothing.
 */
#include "platform/process_log.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace zembra {

namespace {

// The longest log read for its error lines; an archiver's chatter over many files is large,
// and its errors come where it stopped, near the end.
constexpr std::size_t kLogTail = 256 * 1024;
constexpr std::size_t kMostErrorLines = 3;
constexpr std::size_t kLongestLine = 300;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The casts matter: isspace is undefined for a negative char, and a log may hold any byte.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool isErrorLine(std::string_view line) {
    // Lowered once, so the words and verbs compared below must be written in lower case.
    const std::string text = lower(line);
    // "Found 1 error(s)!", "0 errors": counts, not causes.
    if (text.starts_with("found ") || text.find("error(s)") != std::string::npos) {
        return false;
    }
    // Progress that names a file ("Adding    errors.txt").
    for (const char* verb : {"adding ", "creating ", "updating ", "processing ", "replacing ",
                             "copying ", "testing ", "extracting "}) {
        if (text.starts_with(verb)) {
            return false;
        }
    }
    // Reached only after the exclusions above, so a file called "errors.txt" in a progress line
    // does not count as an error.
    for (const char* word : {"error", "can't", "cannot", "unable", "not an ", "disk full",
                             "no such", "denied", "failed", "abort", "invalid", "unknown"}) {
        if (text.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

void settleProcessLog(ProcessOutcome& outcome, bool succeeded) {
    if (!succeeded || outcome.logFile.empty()) {
        return;
    }
    // A log that cannot be removed stays behind without an error, and the outcome stops naming it
    // all the same.
    std::error_code ignored;
    std::filesystem::remove(outcome.logFile, ignored);
    outcome.logFile.clear();
}

std::vector<std::string> errorLinesInLog(const std::string& logFile) {
    std::vector<std::string> lines;
    if (logFile.empty()) {
        return lines;
    }
    std::ifstream in(logFile, std::ios::binary);
    if (!in) {
        return lines;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // With a log of 300 KiB the reading starts at 44 KiB, possibly within a line, so the first
    // piece may be the rest of one.
    const std::streamoff start = size > static_cast<std::streamoff>(kLogTail)
                                     ? size - static_cast<std::streamoff>(kLogTail)
                                     : 0;
    in.seekg(start);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t from = 0;
    // The limit counts from the start of the part read, so the earliest matches there win. A
    // separator at the very end leaves from equal to the size, which gives one empty piece and
    // ends the loop.
    while (from <= text.size() && lines.size() < kMostErrorLines) {
        const std::size_t to = text.find_first_of("\n\r\b", from);
        const std::string_view piece = trimmed(
            std::string_view(text).substr(from, to == std::string::npos ? text.npos : to - from));
        if (!piece.empty() && isErrorLine(piece)) {
            // Copied into a string of its own, since piece only points into text.
            lines.emplace_back(piece.substr(0, kLongestLine));
        }
        if (to == std::string::npos) {
            break;
        }
        from = to + 1;
    }
    return lines;
}

}  // namespace zembra
