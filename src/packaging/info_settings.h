#pragma once

#include <filesystem>

#include "info/info_text.h"

namespace zembra {

class TagRows;
class TRegStorage;

// The release information's reads from the settings, shared by the window, the release job
// and zembra-pack.

// Loads the rows from the settings tagFields and tagValues, each with its stored default.
void loadTagRows(TagRows& rows, TRegStorage& settings);

// The clean templates as the settings cleanNFO and cleanFileIdDiz name them (table in
// settings/defaults.h); a relative path resolves against programFolder.
std::filesystem::path cleanNfoPath(TRegStorage& settings,
                                   const std::filesystem::path& programFolder);
std::filesystem::path cleanFileIdDizPath(TRegStorage& settings,
                                         const std::filesystem::path& programFolder);

// Those templates' lines. zembra::Error "Cannot open file <path>" when one cannot be read.
TextLines loadCleanNfo(TRegStorage& settings, const std::filesystem::path& programFolder);
TextLines loadCleanFileIdDiz(TRegStorage& settings, const std::filesystem::path& programFolder);

}  // namespace zembra
