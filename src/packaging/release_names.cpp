/*
 * Derives file and folder names from a release name and tests typed names against a narrow
 * character set. Proposals are mended by replacing characters, while a typed name is left as it is
 * and refused with a message that lists what it may not hold. Lengths and initials are taken in
 * whole UTF-8 characters, so no character is cut in the middle.
 */
#include "packaging/release_names.h"

#include <cstdio>

#include "platform/text_case.h"

namespace zembra {

namespace {

void replaceAll(std::string& text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

// Every character that may not stand in an inner or outer name becomes one "-" (a character
// of several UTF-8 bytes too).
std::string plainFileName(const std::string& name) {
    std::string plain;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = utf8CharacterLength(name, pos);
        plain += length == 1 && isPlainFileNameCharacter(name[pos]) ? name[pos] : '-';
        pos += length;
    }
    return plain;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// less than 0x20.
bool isControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool isPlainFileNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Going byte by byte cannot split a UTF-8 character, because the bytes of longer characters are
// all 0x80 or above and match none of these tests.
std::string asOneFileName(std::string text) {
    for (char& c : text) {
        if (c == '/' || c == '"' || c == '?' || c == '[' || c == ']' || isControlCharacter(c)) {
            c = '-';
        }
    }
    return text;
}

std::string collapseDotsThenDropAsterisks(std::string text) {
    // Each pass drops one dot and searches from the start again: "a...b" becomes "a..b", then
    // "a.b". "a.*.b" holds no pair yet and ends as "a..b".
    for (size_t pos; (pos = text.find("..")) != std::string::npos;) {
        text.erase(pos + 1, 1);
    }
    std::erase(text, '*');
    return text;
}

bool proposeNames(const std::string& releaseName, const std::string& shortName,
                  ProposedNames& names) {
    // On false, names keeps what it held before.
    if (releaseName.empty()) {
        return false;
    }
    std::string name = releaseName;
    std::string outer = "vlt-" + name.substr(0, utf8CharacterLength(name, 0));
    std::string inner = outer;
    // Turning each blank into a dot is what moves the search on. "Some Great Tool Pack" takes
    // outer from "vlt-S" to "vlt-SG", where the limit of 6 stops it, and inner on to "vlt-SGTP";
    // lower case comes after the loop.
    for (size_t blank; (blank = name.find(' ')) != std::string::npos;) {
        std::string initial;
        // A blank at the end gives no initial. Of two blanks in a row, the first takes the second
        // as its initial, which plainFileName later makes "-".
        if (blank + 1 < name.size()) {
            initial = name.substr(blank + 1, utf8CharacterLength(name, blank + 1));
        }
        if (utf8Length(outer) < 6) {
            outer += initial;
        }
        if (utf8Length(inner) < 8) {
            inner += initial;
        }
        name[blank] = '.';
    }
    names.outerName = plainFileName(utf8ToLower(outer));
    names.innerName = plainFileName(utf8ToLower(inner));
    // The short name is joined after dots and asterisks are dealt with, so only asOneFileName acts
    // on it.
    names.targetFolder =
        asOneFileName(collapseDotsThenDropAsterisks(name) + "-" + utf8ToUpper(shortName));
    return true;
}

std::string releaseNameForFileName(const std::string& releaseName) {
    std::string name = releaseName;
    replaceAll(name, ' ', '.');
    return asOneFileName(collapseDotsThenDropAsterisks(name));
}

std::string datedNfoFileName(int year, int month, int day, const std::string& releaseName) {
    char date[16];
    // The remainders keep the parts of a date at two digits each: 2024, 3, 9 gives "030924".
    std::snprintf(date, sizeof date, "%02d%02d%02d", month % 100, day % 100, year % 100);
    return std::string(date) + "." + releaseNameForFileName(releaseName) + ".nfo";
}

std::string fileNameRefusal(std::string_view what, std::string_view name, bool mayBeEmpty) {
    const std::string rule =
        "it may hold only the letters a to z, the digits 0 to 9, \"-\" and "
        "\"_\", which every archiver and ZIP reader keeps as they are.";
    if (name.empty()) {
        return mayBeEmpty ? std::string() : "The " + std::string(what) + " is empty: " + rule;
    }
    std::string refused;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = utf8CharacterLength(name, pos);
        if (length != 1 || !isPlainFileNameCharacter(name[pos])) {
            std::string character(name.substr(pos, length));
            // Control characters are described in words, so the message never carries the raw
            // byte.
            if (character.size() == 1 && isControlCharacter(character[0])) {
                character = "a control character";
            } else {
                character = "\"" + character + "\"";
            }
            // The quotes are part of the search, and a repeated character is listed once: "A A" is
            // refused for "A" and " ".
            if (refused.find(character) == std::string::npos) {
                refused += (refused.empty() ? "" : ", ") + character;
            }
        }
        pos += length;
    }
    if (refused.empty()) {
        return {};
    }
    return "The " + std::string(what) + " \"" + std::string(name) + "\" cannot be used (it holds " +
           refused + "): " + rule;
}

std::string innerNameRefusal(std::string_view name) {
    return fileNameRefusal("inner file name", name, false);
}

std::string outerNameRefusal(std::string_view name) {
    return fileNameRefusal("outer file name", name, true);
}

}  // namespace zembra
