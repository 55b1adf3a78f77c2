/*
 * Checks the texts and names that go into a release: file_id.diz, the NFO, file and entry names,
 * and tag values that must fit their placeholders. The text checks split the bytes into lines,
 * gather the numbers of the offending lines and report each kind of problem as one finding. Widths
 * are byte counts, which are columns because CP437 uses one byte for each character. The tag check
 * works on templates before they are filled, and tagInputFromUtf8 prepares its input by converting
 * the tags to CP437 first. The functions share no state and read no files.
 */
#include "release_check/info_file_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "release_check/zip_inflate_check.h"

namespace zembra::release_check {

namespace {

// The text is a view into the bytes that were split and leaves out the line break, so those bytes
// must outlive the line.
struct Line {
    std::string_view text;
    // None marks a last line that stops at the end of the text without a break.
    enum class End { None, CrLf, Lf, Cr } end = End::None;
};

// Lines at CR LF, CR or LF; a final line break starts no further line.
std::vector<Line> splitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            Line line{bytes.substr(start, i - start)};
            // CR LF is taken as one break. For "a\r\nb" this gives "a" with CrLf and "b" with
            // None; handled singly, the LF would add an empty line between them.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                line.end = Line::End::CrLf;
                i += 2;
            } else {
                line.end = c == '\r' ? Line::End::Cr : Line::End::Lf;
                ++i;
            }
            lines.push_back(line);
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break is a line of its own; with nothing left, no line is added, so
    // empty input gives no lines.
    if (start < bytes.size()) {
        lines.push_back(Line{bytes.substr(start)});
    }
    return lines;
}

bool isControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string hexByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Changes A to Z alone and leaves bytes from 0x80 up untouched, so CP437 letters in a tag name
// keep their value.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// "line 12" or "lines 12, 14 and 3 more".
std::string lineList(const std::vector<int>& numbers) {
    std::string text = numbers.size() == 1 ? "line " : "lines ";
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
    }
    if (numbers.size() > shown) {
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    }
    return text;
}

}  // namespace

// A byte order mark settles it. Otherwise the text needs a byte from 0x80 up, since plain ASCII
// reads the same in both encodings, and must be valid UTF-8 as a whole. A CP437 bar such as DB DB
// fails that, because 0xDB would need a continuation byte after it.
bool looksLikeUtf8(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return true;
    }
    bool high = false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    }
    return high && isValidUtf8(bytes);
}

// Tries each opening bracket from the left and returns the first one that starts a complete
// counter. "[new] [01/05]" fails at the first bracket, where no digit or x follows, and yields
// "[01/05]" with 5 disks.
std::optional<DiskCounter> findDiskCounter(std::string_view text) {
    for (std::size_t open = 0; open < text.size(); ++open) {
        const char opening = text[open];
        if (opening != '[' && opening != '(') {
            continue;
        }
        const char closing = opening == '[' ? ']' : ')';
        std::size_t i = open + 1;
        // skipBlanks and run both move the shared index i, so the order of the calls below is the
        // grammar: blanks, current disk, blanks, slash, blanks, total, blanks, closing bracket.
        auto skipBlanks = [&] {
            while (i < text.size() && text[i] == ' ') {
                ++i;
            }
        };
        auto run = [&](auto accept) {
            const std::size_t from = i;
            while (i < text.size() && accept(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            return text.substr(from, i - from);
        };
        auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
        auto digitOrX = [](unsigned char c) {
            return std::isdigit(c) != 0 || c == 'x' || c == 'X';
        };
        skipBlanks();
        const std::string_view current = run(digitOrX);
        skipBlanks();
        // The bounds test must come before text[i], as the run may have ended at the end of the
        // text.
        if (current.empty() || current.size() > 3 || i >= text.size() || text[i] != '/') {
            continue;
        }
        ++i;
        skipBlanks();
        const std::string_view total = run(digitOrX);
        skipBlanks();
        if (total.empty() || total.size() > 3 || i >= text.size() || text[i] != closing) {
            continue;
        }
        // The text keeps the brackets and any blanks as written, so a message can quote it
        // exactly.
        DiskCounter counter{std::string(text.substr(open, i + 1 - open)), std::nullopt};
        bool numeric = true;
        for (const char c : total) {
            numeric = numeric && digit(static_cast<unsigned char>(c));
        }
        // A total with an x in it, as in "[xx/xx]", still counts as a counter but leaves disks
        // empty. At most three digits reach std::stoi, so the number cannot exceed 999 or
        // overflow.
        if (numeric) {
            counter.disks = std::stoi(std::string(total));
        }
        return counter;
    }
    return std::nullopt;
}

// Each finding names file as its subject and starts its message with name. Without a diskCount the
// counter must still give a number, but that number is compared with nothing.
std::vector<Finding> checkFileIdDiz(const std::string& file, const std::string& name,
                                    std::string_view bytes, std::optional<int> diskCount) {
    std::vector<Finding> findings;
    auto report = [&](std::string_view rule, const std::string& message) {
        findings.push_back(makeFinding(rule, file, name + ": " + message));
    };
    const std::vector<Line> lines = splitLines(bytes);
    if (static_cast<int>(lines.size()) > kDizMaxLines) {
        report(rule::kDizLayout, "has " + std::to_string(lines.size()) + " lines, at most " +
                                     std::to_string(kDizMaxLines));
    }
    std::vector<int> wide, badEnds, controls;
    std::size_t widest = 0;
    unsigned char firstControl = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const int number = static_cast<int>(i + 1);
        if (line.text.size() > static_cast<std::size_t>(kDizMaxColumns)) {
            wide.push_back(number);
            widest = std::max(widest, line.text.size());
        }
        // A last line without any break has End::None and is accepted; a lone LF or CR is not.
        if (line.end == Line::End::Lf || line.end == Line::End::Cr) {
            badEnds.push_back(number);
        }
        for (const char c : line.text) {
            if (isControl(static_cast<unsigned char>(c))) {
                // Only the first control byte of the whole text is kept for the message. The break
                // below lists a line once, however many such bytes it holds.
                if (controls.empty()) {
                    firstControl = static_cast<unsigned char>(c);
                }
                controls.push_back(number);
                break;
            }
        }
    }
    if (!wide.empty()) {
        report(rule::kDizLayout, lineList(wide) + " wider than " + std::to_string(kDizMaxColumns) +
                                     " columns (widest " + std::to_string(widest) + ")");
    }
    if (!badEnds.empty()) {
        report(rule::kDizLayout, lineList(badEnds) + " not ended by CR LF");
    }
    if (!controls.empty()) {
        report(rule::kDizLayout,
               lineList(controls) + " with a control character (" + hexByte(firstControl) + ")");
    }
    if (looksLikeUtf8(bytes)) {
        report(rule::kDizLayout, "is UTF-8 text, not CP437");
    }
    const std::optional<DiskCounter> counter = findDiskCounter(bytes);
    // The three cases exclude each other, so a text gets at most one finding about its counter.
    // The order matters: counter->disks may be read only once a counter was found, and
    // dereferenced only once it holds a number.
    if (!counter) {
        report(rule::kDiskCounter, "holds no disk counter ([xx/NN], [01/NN] or (1/NN))");
    } else if (!counter->disks) {
        report(rule::kDiskCounter, "disk counter " + counter->text + " gives no number of disks");
    } else if (diskCount && *counter->disks != *diskCount) {
        report(rule::kDiskCounter, "disk counter " + counter->text + " counts " +
                                       std::to_string(*counter->disks) +
                                       " disks, the release has " + std::to_string(*diskCount));
    }
    return findings;
}

// Looser than the file_id.diz check: line endings, the number of lines and control characters
// other than zero bytes are not reported.
std::vector<Finding> checkNfo(const std::string& file, const std::string& name,
                              std::string_view bytes) {
    std::vector<Finding> findings;
    std::vector<int> wide;
    std::size_t widest = 0;
    const std::vector<Line> lines = splitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.size() > static_cast<std::size_t>(kNfoMaxColumns)) {
            wide.push_back(static_cast<int>(i + 1));
            widest = std::max(widest, lines[i].text.size());
        }
    }
    if (!wide.empty()) {
        findings.push_back(makeFinding(rule::kNfoWidth, file,
                                       name + ": " + lineList(wide) + " wider than " +
                                           std::to_string(kNfoMaxColumns) + " columns (widest " +
                                           std::to_string(widest) + ")"));
    }
    // UTF-8 is tested first, so a text that is UTF-8 and also holds zero bytes gets one encoding
    // finding, not two.
    if (looksLikeUtf8(bytes)) {
        findings.push_back(
            makeFinding(rule::kNfoEncoding, file, name + ": is UTF-8 text, not CP437"));
    } else if (bytes.find('\0') != std::string_view::npos) {
        findings.push_back(
            makeFinding(rule::kNfoEncoding, file, name + ": holds zero bytes, not CP437 text"));
    }
    return findings;
}

// The character test always runs, while dosNames switches on the 8.3 test; a name that breaks both
// rules gets two findings.
std::vector<Finding> checkDosName(const std::string& file, const std::string& name, bool dosNames) {
    std::vector<Finding> findings;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // std::isalnum follows the C locale setting and may accept letters from 0x80 up; the
        // second test keeps the rule to ASCII.
        if (!(std::isalnum(byte) && byte < 0x80) && c != '.' && c != '_' && c != '-') {
            findings.push_back(makeFinding(
                rule::kDosNames, file,
                "name " + displayName(name) + " holds characters outside A-Za-z0-9._-"));
            break;
        }
    }
    // Splitting at the first dot leaves further dots in the extension, where they are refused:
    // "a.b.c" has the extension "b.c". "release.zip" passes with 7 and 3 characters, ".zip" fails
    // on its empty stem. Without a dot, substr takes the whole name as the stem.
    const std::size_t dot = name.find('.');
    const std::string_view stem = std::string_view(name).substr(0, dot);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    if (dosNames && (stem.empty() || stem.size() > 8 || extension.size() > 3 ||
                     extension.find('.') != std::string_view::npos)) {
        findings.push_back(
            makeFinding(rule::kDosNames, file, "name " + displayName(name) + " is not 8.3"));
    }
    return findings;
}

// Returns the first problem as the end of a sentence about the entry, or an empty string when the
// name is a bare file name. Both slashes separate folders, whatever the platform.
std::string entryNameProblem(std::string_view name) {
    if (name.empty()) {
        return "has an empty name";
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "holds control characters";
        }
    }
    // A letter and a colon are enough, so "C:file" is reported as absolute too.
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(name[0])) &&
                       static_cast<unsigned char>(name[0]) < 0x80;
    if (drive || name.front() == '/' || name.front() == '\\') {
        return "is an absolute path";
    }
    std::size_t start = 0;
    bool folder = false;
    // The bound is inclusive so that the part after a final slash is looked at as well; substr
    // accepts a start equal to the size. In "a/.." the second part runs from 2 to 4 and is found
    // to be "..".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") {
            return "climbs out of the folder it is unpacked in";
        }
        // Only remembered here, because a later ".." is the graver problem and has to win:
        // "x/../y" is reported as climbing out, "x/y" as stored in a folder. A name such as "a..b"
        // is no match.
        folder = folder || end < name.size();
        start = end + 1;
    }
    return folder ? "is stored in a folder, not at the top" : std::string();
}

// Converting names and values to CP437 makes their size the number of columns they fill; the
// templates are taken over as they come. The true flag marks the template in which the disks tag
// is written as a whole counter.
TagInput tagInputFromUtf8(const std::vector<std::pair<std::string, std::string>>& utf8Rows,
                          const std::string& fileIdDizTemplate, const std::string& nfoTemplate) {
    TagInput input;
    for (const auto& [name, value] : utf8Rows) {
        input.tags.emplace_back(utf8ToCp437(name), utf8ToCp437(value));
    }
    input.templates.push_back({"file_id.diz", fileIdDizTemplate, true});
    input.templates.push_back({"", nfoTemplate, false});
    return input;
}

// "05" gives "[xx/05]", seven characters wide; an empty value gives "[xx/xx]", which is just as
// wide.
std::string diskCounterFor(std::string_view disksValue) {
    return disksValue.empty() ? "[xx/xx]" : "[xx/" + std::string(disksValue) + "]";
}

// Fills copies of the template lines tag by tag, in the order of input.tags, and reports each
// value that is longer than its placeholder. A tag is looked up once in every line, so its first
// placeholder there counts.
std::vector<Finding> checkTagWidths(const TagInput& input, const std::string& file) {
    std::vector<Finding> findings;
    for (const TagInput::Template& clean : input.templates) {
        // Owned copies, since the lines are changed below and splitLines returns views into the
        // template.
        std::vector<std::string> lines;
        for (const Line& line : splitLines(clean.bytes)) {
            lines.emplace_back(line.text);
        }
        for (const auto& [tagName, tagValue] : input.tags) {
            const std::string name = lowerAscii(tagName);
            // In file_id.diz the brackets belong to the value: "05" becomes "[xx/05]" and just
            // fits the 7 columns of "[disks]", while "100" becomes "[xx/100]", 8 characters, and
            // is reported.
            const std::string value =
                clean.fileIdDiz && name == "disks" ? diskCounterFor(tagValue) : tagValue;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                std::string& line = lines[i];
                // The tag name is lowered but the line is not, so a placeholder is found only when
                // it is written in lower case.
                const std::size_t open = line.find("[" + name);
                if (open == std::string::npos) {
                    continue;
                }
                const std::size_t close = line.find(']', open);
                if (close == std::string::npos) {
                    continue;
                }
                // Both brackets and the padding count: "[title   ]" is 10 columns wide, so a value
                // of 12 characters is reported as cut to 10.
                const std::size_t width = close - open + 1;
                if (value.size() > width) {
                    findings.push_back(makeFinding(
                        rule::kTagCut, file.empty() ? clean.fileName : file,
                        clean.fileName + ": line " + std::to_string(i + 1) + ": " + tagName +
                            " \"" + cp437ToUtf8(value) + "\" (" + std::to_string(value.size()) +
                            " characters) is cut to its placeholder's " + std::to_string(width)));
                }
                std::string filled = value.substr(0, std::min(width, value.size()));
                // Cut or padded to exactly the placeholder's width, so the rest of the line keeps
                // its columns and later tags search the line as filled so far.
                filled.resize(width, ' ');
                line.replace(open, width, filled);
            }
        }
    }
    return findings;
}

}  // namespace zembra::release_check
