#include "dupe/dupe_query.h"

namespace zembra {

namespace {

// The like operator's escape character. The mask cannot use it: each one typed is doubled,
// so that it matches itself.
constexpr char kLikeEscape = '\\';

// Two layers of escaping, in this order: backslashes are doubled for LIKE, then the whole pattern
// is escaped as a literal. The mask a\b becomes %a\\b%, in which LIKE reads one backslash.
std::string likeContains(std::string_view pattern, const LiteralEscaper& escape) {
    std::string likePattern;
    likePattern.reserve(pattern.size() + 2);
    likePattern += '%';
    for (char c : pattern) {
        if (c == kLikeEscape) {
            likePattern += kLikeEscape;
        }
        likePattern += c;
    }
    likePattern += '%';
    // Naming the escape character keeps its meaning whatever the server's SQL mode.
    return "DUPES_DIR LIKE '" + escape(likePattern) + "' ESCAPE '" +
           escape(std::string_view(&kLikeEscape, 1)) + "'";
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string trimMask(std::string_view mask) {
    return std::string(trimBlanks(mask));
}

std::string searchCondition(std::string_view trimmedMask, const LiteralEscaper& escape) {
    std::string condition;
    size_t start = 0;
    while (true) {
        const size_t space = trimmedMask.find(' ', start);
        if (!condition.empty()) {
            condition += " AND ";
        }
        // For the last pattern the count runs past the end and substr() shortens it. Two spaces in
        // a row give an empty pattern, LIKE '%%', which any name meets; an empty mask does the
        // same.
        condition += likeContains(trimmedMask.substr(start, space - start), escape);
        if (space == std::string_view::npos) {
            return condition;
        }
        start = space + 1;
    }
}

std::string searchStatement(std::string_view trimmedMask, int maxHits,
                            const LiteralEscaper& escape) {
    return "SELECT DUPES_DATE, DUPES_DIR FROM DUPES WHERE " + searchCondition(trimmedMask, escape) +
           " ORDER BY DUPES_DATE DESC, DUPES_DIR DESC LIMIT " + std::to_string(maxHits);
}

std::string exactNameStatement(std::string_view releaseName, const LiteralEscaper& escape) {
    return "SELECT DUPES_DATE, DUPES_DIR FROM DUPES WHERE DUPES_DIR = '" + escape(releaseName) +
           "' ORDER BY DUPES_DATE DESC, DUPES_DIR DESC";
}

std::string nfoStatement(std::string_view releaseName, const LiteralEscaper& escape) {
    return "SELECT NFO_DATA_INFO FROM NFO_DATA WHERE NFO_DATA_DIR = '" + escape(releaseName) + "'";
}

}  // namespace zembra
