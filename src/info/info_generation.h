#pragma once

#include <filesystem>

#include "info/info_text.h"

namespace zembra {

class TagRows;

// The file_id.diz from its template: the disk counter into the "disks" placeholder, then
// every other tag in grid order. Tag names and values are UTF-8 and enter the CP437 text
// encoded ("?" for what CP437 lacks).
TextLines generateFileIdDiz(TextLines templateLines, const TagRows& tags);

// The NFO from its template: every tag in grid order (disks with its plain value), then the
// release notes and the installation notes (UTF-8 lines as the editors show them) into their
// blocks.
TextLines generateNfo(TextLines templateLines, const TagRows& tags, const TextLines& releaseNotes,
                      const TextLines& installNotes);

// The generate buttons: load the clean template, then generate. zembra::Error "Cannot open
// file <path>" when the template cannot be read.
TextLines createFileIdDiz(const std::filesystem::path& cleanFileIdDiz, const TagRows& tags);
TextLines createNfo(const std::filesystem::path& cleanNfo, const TagRows& tags,
                    const TextLines& releaseNotes, const TextLines& installNotes);

}  // namespace zembra
