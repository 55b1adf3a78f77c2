/*
 * Builds the text shown when an archiver program is missing, choosing the advice on how to get it
 * by the program name without its ".exe" ending.
 */
#include "archivers/archiver_messages.h"

namespace zembra {

std::string archiverNotFoundMessage(const std::string& program, const std::string& programFolder) {
    std::string bare = program;
    if (bare.ends_with(".exe")) {
        bare.resize(bare.size() - 4);
    }
    std::string howToGet;
    if (bare == "arj") {
        howToGet = "Install Debian's package arj (apt install arj).";
    } else if (bare == "rar") {
        howToGet =
            "Install Debian's package rar (from non-free), or put RARLAB's rar for Linux beside "
            "the program or on PATH.";
    } else {
        howToGet = "Put a " + bare + " program beside the program or on PATH.";
    }
    // A name that never had the ending is listed once: "arj.exe" gives "arj.exe or arj", "arj"
    // just "arj".
    const std::string names = bare == program ? bare : program + " or " + bare;
    return "The archiver " + program + " cannot be found (looked for " + names + " in " +
           programFolder + " and on PATH). " + howToGet;
}

}  // namespace zembra
