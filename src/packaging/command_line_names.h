// Names that reach the archiver's command line. A double quote cannot be quoted there: it
// would end the quoted archive path and turn the rest into the archiver's switches ("-d"
// deletes the packed files). Such names are refused before anything runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra {

struct NameInCommandLine {
    std::string what;  // "source folder", "target folder", ...
    std::string text;
};

bool holdsDoubleQuote(std::string_view text);

// "The target folder cannot hold a double quote ..." naming the text.
std::string doubleQuoteMessage(std::string_view what, std::string_view text);

// The message for the first name that holds a double quote; empty text when none does.
std::string doubleQuoteRefusal(const std::vector<NameInCommandLine>& names);

// What a packaging run puts into the command line or names its files by, as the fields hold
// them (and the target directory made from them, which also carries the program folder or
// the home folder a relative base folder resolves against).
struct ReleaseRunNames {
    std::string sourceFolder;
    std::string baseFolder;
    std::string targetFolder;
    std::string targetDirectory;
    std::string innerName;
    std::string outerName;
};

// Why the run cannot go ahead with these names, or empty text: the first of a double quote
// in a folder or name, then an inner or outer name outside a-z, 0-9, "-", "_"
// (innerNameRefusal, outerNameRefusal).
std::string releaseRunNamesRefusal(const ReleaseRunNames& names);

}  // namespace zembra
