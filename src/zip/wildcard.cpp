/*
 * Matches a name against a pattern and says why when the two do not fit. MatchWildcard lowers both
 * and hands them to matchLowered, which walks them side by side, one text character per step.
 * matchSet tests a single set, and matchAfterStar tries the rest of the pattern at later places in
 * the text by calling matchLowered again. Between these functions a result of 0 means that nothing
 * is decided yet.
 */
#include "zip/wildcard.h"

#include <string>

namespace zembra {

namespace {

MatchResult matchLowered(std::string_view pattern, std::string_view text);

// One "[...]" set at pattern[p] (on its "["), tested against ch. On a match p ends on the
// set's "]"; otherwise the answer is Range or Pattern.
MatchResult matchSet(std::string_view pattern, size_t& p, unsigned char ch) {
    const size_t n = pattern.size();
    ++p;
    bool negated = false;
    if (p < n && (pattern[p] == '!' || pattern[p] == '^')) {
        negated = true;
        ++p;
    }
    if (p >= n || pattern[p] == ']') {
        return MatchResult::Pattern;
    }
    bool accepted = false;
    while (!accepted) {
        if (p >= n) {
            return MatchResult::Pattern;
        }
        if (pattern[p] == ']') {
            break;
        }
        const auto first = static_cast<unsigned char>(pattern[p++]);
        if (p < n && pattern[p] == '-') {
            ++p;
            if (p >= n || pattern[p] == ']') {
                return MatchResult::Pattern;
            }
            const auto last = static_cast<unsigned char>(pattern[p++]);
            accepted = ch >= first && ch <= last;
        } else {
            accepted = ch == first;
        }
    }
    // With "[!a-c]" the character "b" makes both flags true, which is a refusal; "x" leaves
    // accepted false and passes.
    if (accepted == negated) {
        return MatchResult::Range;
    }
    // p has to end on the "]", because matchLowered steps one further after each case.
    while (p < n && pattern[p] != ']') {
        ++p;
    }
    return p < n ? MatchResult::Valid : MatchResult::Pattern;
}

// pattern starts with "*". Answers 0 (as a MatchResult) when no attempt was made.
int matchAfterStar(std::string_view pattern, std::string_view text) {
    size_t p = 0;
    size_t t = 0;
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) {
        if (pattern[p] == '?') {
            // A "?" that ends the pattern is left for the loop below: with "*?" and "a", skipping
            // it would use up the text and answer Abort.
            if (t >= text.size() || p + 1 == pattern.size()) {
                break;
            }
            ++t;
        }
        ++p;
    }
    if (t >= text.size()) {
        return static_cast<int>(MatchResult::Abort);
    }
    if (p >= pattern.size()) {
        return static_cast<int>(MatchResult::Valid);
    }
    const char next = pattern[p];
    int result = 0;
    for (; t < text.size(); ++t) {
        // A "?" left here is the pattern's last character; it accepts any text character.
        if (next == text[t] || next == '[' || next == '?') {
            result = static_cast<int>(matchLowered(pattern.substr(p), text.substr(t)));
            if (result == static_cast<int>(MatchResult::Valid)) {
                break;
            }
        }
    }
    // Still 0 when the next literal occurs nowhere in the remaining text. matchLowered then goes
    // on with the pattern, where the same literal cannot match either, so a 0 never turns into
    // Valid.
    return result;
}

MatchResult matchLowered(std::string_view pattern, std::string_view text) {
    size_t p = 0;
    size_t t = 0;
    int result = 0;
    while (result == 0 && p < pattern.size()) {
        if (t >= text.size()) {
            // A star left alone accepts the empty rest, so "a*" matches "a".
            return pattern.substr(p) == "*" ? MatchResult::Valid : MatchResult::Abort;
        }
        switch (pattern[p]) {
            case '*':
                result = matchAfterStar(pattern.substr(p), text.substr(t));
                break;
            case '[': {
                MatchResult set = matchSet(pattern, p, static_cast<unsigned char>(text[t]));
                // Valid is not put into result, since any value but 0 would end the loop before
                // the pattern is used up.
                if (set != MatchResult::Valid) {
                    result = static_cast<int>(set);
                }
                break;
            }
            case '?':
                break;
            default:
                if (pattern[p] != text[t]) {
                    result = static_cast<int>(MatchResult::Literal);
                }
        }
        ++p;
        ++t;
    }
    if (result != 0) {
        return static_cast<MatchResult>(result);
    }
    return t < text.size() ? MatchResult::End : MatchResult::Valid;
}

}  // namespace

bool isWildcardName(std::string_view name) {
    return name.find_first_of("*?[]") != std::string_view::npos;
}

MatchResult MatchWildcard(std::string_view pattern, std::string_view text) {
    // Lowering the pattern as well turns "[A-F]" into "[a-f]", so ranges ignore the case too.
    return matchLowered(lowerAscii(pattern), lowerAscii(text));
}

}  // namespace zembra
