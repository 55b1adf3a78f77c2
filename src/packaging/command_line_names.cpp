/*
 * Checks the names of a packaging run and words the refusal. Refusals are passed on as message
 * text, with empty text meaning no objection, so releaseRunNamesRefusal can try one check after
 * another and stop at the first that has something to say.
 */
#include "packaging/command_line_names.h"

#include "packaging/release_names.h"

namespace zembra {

bool holdsDoubleQuote(std::string_view text) {
    return text.find('"') != std::string_view::npos;
}

std::string doubleQuoteMessage(std::string_view what, std::string_view text) {
    std::string message = "The " + std::string(what) +
                          " cannot hold a double quote (\"), which would break the archiver's "
                          "command line: " +
                          std::string(text) + "\nChoose a name without it.";
    return message;
}

// List order decides which name is reported when several hold a quote.
std::string doubleQuoteRefusal(const std::vector<NameInCommandLine>& names) {
    for (const NameInCommandLine& name : names) {
        if (holdsDoubleQuote(name.text)) {
            return doubleQuoteMessage(name.what, name.text);
        }
    }
    return {};
}

std::string releaseRunNamesRefusal(const ReleaseRunNames& names) {
    // The folder fields come before the target directory made from them, so a quote typed into a
    // field is reported under that field's name.
    std::string refusal = doubleQuoteRefusal({{"source folder", names.sourceFolder},
                                              {"base folder", names.baseFolder},
                                              {"target folder", names.targetFolder},
                                              {"target directory", names.targetDirectory},
                                              {"inner file name", names.innerName},
                                              {"outer file name", names.outerName}});
    // Without this test a later check would overwrite the message already found.
    if (refusal.empty()) {
        refusal = innerNameRefusal(names.innerName);
    }
    if (refusal.empty()) {
        refusal = outerNameRefusal(names.outerName);
    }
    return refusal;
}

}  // namespace zembra
