#pragma once

#include <filesystem>

#include "info/info_text.h"

namespace zembra {

class TagRows;
class TRegStorage;

// The clean templates as the settings cleanNFO and cleanFileIdDiz name them (table in
// settings/defaults.h); a relative path resolves against programFolder. zembra::Error "Cannot
// open file <path>" when one cannot be read.
TextLines loadCleanNfo(TRegStorage& settings, const std::filesystem::path& programFolder);
TextLines loadCleanFileIdDiz(TRegStorage& settings, const std::filesystem::path& programFolder);

// The file_id.diz from its template: the disk counter into the "disks" placeholder, then
// every other tag in grid order. Tag names and values are UTF-8 and enter the CP437 text
// encoded ("?" for what CP437 lacks).
TextLines generateFileIdDiz(TextLines templateLines, const TagRows& tags);

// The NFO from its template: every tag in grid order (disks with its plain value), then the
// release notes and the installation notes (UTF-8 lines as the editors show them) into their
// blocks.
TextLines generateNfo(TextLines templateLines, const TagRows& tags, const TextLines& releaseNotes,
                      const TextLines& installNotes);

// The generate buttons: load the template the settings name, then generate.
TextLines createFileIdDiz(TRegStorage& settings, const std::filesystem::path& programFolder,
                          const TagRows& tags);
TextLines createNfo(TRegStorage& settings, const std::filesystem::path& programFolder,
                    const TagRows& tags, const TextLines& releaseNotes,
                    const TextLines& installNotes);

}  // namespace zembra
