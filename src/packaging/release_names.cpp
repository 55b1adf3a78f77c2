#include "packaging/release_names.h"

#include <cstdio>

namespace zembra {

namespace {

// Length in bytes of the UTF-8 character that starts at text[pos].
size_t characterLength(const std::string& text, size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    size_t end = pos + 1;
    while (end < text.size() && end < pos + length &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return end - pos;
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += characterLength(text, pos)) {
        ++count;
    }
    return count;
}

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string asciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

void replaceAll(std::string& text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

}  // namespace

std::string collapseDotsThenDropAsterisks(std::string text) {
    for (size_t pos; (pos = text.find("..")) != std::string::npos;) {
        text.erase(pos + 1, 1);
    }
    std::erase(text, '*');
    return text;
}

bool proposeNames(const std::string& releaseName, const std::string& shortName,
                  ProposedNames& names) {
    if (releaseName.empty()) {
        return false;
    }
    std::string name = releaseName;
    std::string outer = "vlt-" + name.substr(0, characterLength(name, 0));
    std::string inner = outer;
    for (size_t blank; (blank = name.find(' ')) != std::string::npos;) {
        std::string initial;
        if (blank + 1 < name.size()) {
            initial = name.substr(blank + 1, characterLength(name, blank + 1));
        }
        if (characterCount(outer) < 6) {
            outer += initial;
        }
        if (characterCount(inner) < 8) {
            inner += initial;
        }
        name[blank] = '.';
    }
    replaceAll(outer, '*', '-');
    replaceAll(inner, '*', '-');
    names.outerName = asciiLower(outer);
    names.innerName = asciiLower(inner);
    names.targetFolder = collapseDotsThenDropAsterisks(name) + "-" + asciiUpper(shortName);
    return true;
}

std::string releaseNameForFileName(const std::string& releaseName) {
    std::string name = releaseName;
    replaceAll(name, ' ', '.');
    return collapseDotsThenDropAsterisks(name);
}

std::string datedNfoFileName(int year, int month, int day, const std::string& releaseName) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d", month % 100, day % 100, year % 100);
    return std::string(date) + "." + releaseNameForFileName(releaseName) + ".nfo";
}

}  // namespace zembra
