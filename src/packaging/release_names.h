#pragma once

#include <string>

namespace zembra {

// Names proposed from the release name when the packaging tab comes to the front.
struct ProposedNames {
    std::string outerName;     // at most 6 characters, lower case ("vlt-sg")
    std::string innerName;     // at most 8 characters, lower case ("vlt-sgtp")
    std::string targetFolder;  // release name with dots for blanks, "-" and the short name
};

// Nothing is proposed for an empty release name. Texts are UTF-8; the initials are whole
// characters.
bool proposeNames(const std::string& releaseName, const std::string& shortName,
                  ProposedNames& names);

// Every run of dots becomes one dot, then every "*" is dropped, in that order (dots that meet
// only once a "*" is gone stay doubled).
std::string collapseDotsThenDropAsterisks(std::string text);

// The release-name part of the dated NFO copy: blanks become dots, then
// collapseDotsThenDropAsterisks.
std::string releaseNameForFileName(const std::string& releaseName);

// "MMDDYY.<release>.nfo", the dated copy of the NFO in the base folder.
std::string datedNfoFileName(int year, int month, int day, const std::string& releaseName);

}  // namespace zembra
