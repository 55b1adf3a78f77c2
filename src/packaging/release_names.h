#pragma once

#include <string>
#include <string_view>

namespace zembra {

// Names proposed from the release name when the packaging tab comes to the front.
struct ProposedNames {
    std::string outerName;     // at most 6 characters, lower case ("vlt-sg")
    std::string innerName;     // at most 8 characters, lower case ("vlt-sgtp")
    std::string targetFolder;  // release name with dots for blanks, "-" and the short name
};

// Nothing is proposed for an empty release name. Texts are UTF-8; the initials are whole
// characters. The inner and outer names hold only a-z, 0-9, "-" and "_": any other initial
// (a wildcard, a blank, "\u00fc") becomes "-". The target folder is one file name: "/",
// control characters, double quotes and the wildcards "?", "[" and "]" become "-".
bool proposeNames(const std::string& releaseName, const std::string& shortName,
                  ProposedNames& names);

// Every run of dots becomes one dot, then every "*" is dropped, in that order (dots that meet
// only once a "*" is gone stay doubled).
std::string collapseDotsThenDropAsterisks(std::string text);

// The text as one file name for a proposal: "/", control characters, '"', "?", "[" and "]"
// become "-" (a "*" is left to collapseDotsThenDropAsterisks).
std::string asOneFileName(std::string text);

// The release-name part of the dated NFO copy: blanks become dots, then
// collapseDotsThenDropAsterisks, then asOneFileName.
std::string releaseNameForFileName(const std::string& releaseName);

// "MMDDYY.<release>.nfo", the dated copy of the NFO in the base folder.
std::string datedNfoFileName(int year, int month, int day, const std::string& releaseName);

// The characters the inner and outer file names may hold: a to z, 0 to 9, "-" and "_". They
// pass unchanged through every archiver and ZIP reader, and match no wildcard.
bool isPlainFileNameCharacter(char c);

// Why a typed inner or outer file name cannot be used, or empty text when it can. what names
// the field ("inner file name", "outer file name"); an empty inner name is refused (its
// volumes would be hidden files named ".arj", ".a01", ...), an empty outer name is not (the
// ZIPs are then "01.zip", "02.zip", ...). The text is UTF-8.
std::string fileNameRefusal(std::string_view what, std::string_view name, bool mayBeEmpty);
std::string innerNameRefusal(std::string_view name);
std::string outerNameRefusal(std::string_view name);

}  // namespace zembra
