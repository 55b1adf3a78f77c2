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
    std::string outer = "vlt-" + name.substr(0, utf8CharacterLength(name, 0));
    std::string inner = outer;
    for (size_t blank; (blank = name.find(' ')) != std::string::npos;) {
        std::string initial;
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
    replaceAll(outer, '*', '-');
    replaceAll(inner, '*', '-');
    names.outerName = utf8ToLower(outer);
    names.innerName = utf8ToLower(inner);
    names.targetFolder = collapseDotsThenDropAsterisks(name) + "-" + utf8ToUpper(shortName);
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
