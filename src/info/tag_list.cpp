/*
 * Writes a list of strings as one comma-separated text and reads it back. The writer quotes items
 * holding characters at which the reader would split, or a quote. The reader accepts more than the
 * writer produces, such as blanks between items or a quoted item left open.
 */
#include "info/tag_list.h"

#include <algorithm>

namespace zembra {

namespace {

bool isBlank(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

bool needsQuotes(const std::string& item) {
    return std::any_of(item.begin(), item.end(),
                       [](char c) { return isBlank(c) || c == '"' || c == ','; });
}

void appendQuoted(std::string& out, const std::string& item) {
    out += '"';
    for (char c : item) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

}  // namespace

std::string writeTagList(const std::vector<std::string>& items) {
    // Empty text reads back as no items, so a single empty item needs its quotes.
    if (items.size() == 1 && items.front().empty()) {
        return "\"\"";
    }
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        if (needsQuotes(items[i])) {
            appendQuoted(text, items[i]);
        } else {
            text += items[i];
        }
    }
    return text;
}

std::vector<std::string> readTagList(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
    };

    skipBlanks();
    while (pos < text.size()) {
        std::string item;
        if (text[pos] == '"') {
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '"') {
                    // A doubled quote stands for one: "a""b" in the text gives the item a"b.
                    if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        item += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;  // the closing quote
                    break;
                }
                item += text[pos++];
            }
        } else {
            size_t end = pos;
            // The item is empty when a comma stands here, so ",x" gives an empty item and x.
            // Blanks were skipped before, so every round moves on, if only past the comma below.
            while (end < text.size() && !isBlank(text[end]) && text[end] != ',') {
                ++end;
            }
            item.assign(text.substr(pos, end - pos));
            pos = end;
        }
        items.push_back(std::move(item));
        skipBlanks();
        // The comma is optional: "a b" reads as two items, just like "a,b".
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            skipBlanks();
        }
    }
    return items;
}

}  // namespace zembra
