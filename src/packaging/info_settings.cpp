/*
 * Reads the release information's texts out of the settings: the tag rows and the lines of the two
 * clean templates. The path functions join the stored name to the program folder, and the loaders
 * pass that path on to loadTemplate.
 */
#include "packaging/info_settings.h"

#include <string>

#include "info/tag_list.h"
#include "info/tag_rows.h"
#include "settings/reg_storage.h"

namespace zembra {

void loadTagRows(TagRows& rows, TRegStorage& settings) {
    const std::string names =
        settings.readString(setting::kTagFields, std::string(kDefaultTagFields));
    const std::string values =
        settings.readString(setting::kTagValues, std::string(kDefaultTagValues));
    loadTagRows(rows, names, values);
}

std::filesystem::path cleanNfoPath(TRegStorage& settings,
                                   const std::filesystem::path& programFolder) {
    // An absolute right operand of / replaces the left one, so "/srv/a.nfo" stays as it is while
    // "a.nfo" lands in programFolder.
    return programFolder /
           settings.readPath(setting::kCleanNfo.name, setting::kCleanNfo.defaultValue);
}

std::filesystem::path cleanFileIdDizPath(TRegStorage& settings,
                                         const std::filesystem::path& programFolder) {
    return programFolder /
           settings.readPath(setting::kCleanFileIdDiz.name, setting::kCleanFileIdDiz.defaultValue);
}

TextLines loadCleanNfo(TRegStorage& settings, const std::filesystem::path& programFolder) {
    return loadTemplate(cleanNfoPath(settings, programFolder).string());
}

TextLines loadCleanFileIdDiz(TRegStorage& settings, const std::filesystem::path& programFolder) {
    return loadTemplate(cleanFileIdDizPath(settings, programFolder).string());
}

}  // namespace zembra
