// Fills an arbitrary template with arbitrary tags and notes, as the file_id.diz and NFO
// generation does: placeholders, notes blocks and the disk counter. What must hold: filling a
// tag keeps every line's length, and nothing but the engine's own errors comes out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "info/info_fill.h"
#include "info/info_generation.h"
#include "info/tag_rows.h"
#include "platform/error.h"

namespace {

// The input in parts at each 0 byte: the template, then tag names and values in turn, then
// the notes after a second 0 in a row.
std::vector<std::string_view> parts(std::string_view bytes) {
    std::vector<std::string_view> result;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            result.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const std::vector<std::string_view> pieces =
        parts(std::string_view(reinterpret_cast<const char*>(data), size));
    const TextLines templateLines = splitTextLines(pieces[0]);
    std::vector<std::string> names;
    std::vector<std::string> values;
    TextLines notes;
    size_t i = 1;
    for (; i + 1 < pieces.size() && !pieces[i].empty(); i += 2) {
        names.emplace_back(pieces[i]);
        values.emplace_back(pieces[i + 1]);
    }
    for (++i; i < pieces.size(); ++i) {
        notes.emplace_back(pieces[i]);
    }

    TextLines filled = templateLines;
    for (size_t t = 0; t < names.size(); ++t) {
        replaceTag(filled, placeholderName(names[t]), values[t], t % 2 == 0 ? ' ' : '.');
        for (size_t line = 0; line < filled.size(); ++line) {
            if (filled[line].size() != templateLines[line].size()) {
                std::fprintf(stderr, "filling a tag changed a line's length\n");
                std::abort();
            }
        }
    }
    TextLines withNotes = filled;
    insertNotes(withNotes, names.empty() ? "notes" : placeholderName(names[0]), notes);
    (void)diskCounter(values.empty() ? std::string_view() : values[0]);

    try {
        TagRows tags;
        tags.load(names, values);
        (void)generateFileIdDiz(templateLines, tags);
        (void)generateNfo(templateLines, tags, notes, filled);
    } catch (const Error&) {
        // Text that cannot be used ends in the engine's errors.
    }
    return 0;
}
