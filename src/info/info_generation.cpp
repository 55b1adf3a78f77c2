/*
 * Fills templates that are already CP437 lines with tag values and, for the NFO, two blocks of
 * notes. The create functions load the template and hand it to the generate functions, which
 * change their own by-value copy and return it. UTF-8 input is encoded before insertion, so
 * placeholder widths count one-byte characters.
 */
#include "info/info_generation.h"

#include "info/info_fill.h"
#include "info/tag_rows.h"
#include "platform/cp437.h"

namespace zembra {

namespace {

TextLines encodedLines(const TextLines& utf8Lines) {
    TextLines lines;
    lines.reserve(utf8Lines.size());
    for (const std::string& line : utf8Lines) {
        lines.push_back(utf8ToCp437(line));
    }
    return lines;
}

}  // namespace

TextLines generateFileIdDiz(TextLines templateLines, const TagRows& tags) {
    replaceTag(templateLines, "disks", utf8ToCp437(diskCounter(tags.getTag("disks", ""))), ' ');
    for (const TagRow& row : tags.rows()) {
        std::string name = placeholderName(utf8ToCp437(row.name));
        // The counter is already placed; without this test a second disks placeholder on a line
        // would receive the plain value.
        if (name != "disks") {
            replaceTag(templateLines, name, utf8ToCp437(row.value), ' ');
        }
    }
    return templateLines;
}

TextLines generateNfo(TextLines templateLines, const TagRows& tags, const TextLines& releaseNotes,
                      const TextLines& installNotes) {
    for (const TagRow& row : tags.rows()) {
        replaceTag(templateLines, utf8ToCp437(row.name), utf8ToCp437(row.value), ' ');
    }
    // Notes go in after the tags, so bracketed words in them are not taken for tag placeholders.
    insertNotes(templateLines, "release-notes", encodedLines(releaseNotes));
    insertNotes(templateLines, "install-notes", encodedLines(installNotes));
    return templateLines;
}

TextLines createFileIdDiz(const std::filesystem::path& cleanFileIdDiz, const TagRows& tags) {
    return generateFileIdDiz(loadTemplate(cleanFileIdDiz.string()), tags);
}

TextLines createNfo(const std::filesystem::path& cleanNfo, const TagRows& tags,
                    const TextLines& releaseNotes, const TextLines& installNotes) {
    return generateNfo(loadTemplate(cleanNfo.string()), tags, releaseNotes, installNotes);
}

}  // namespace zembra
