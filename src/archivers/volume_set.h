// The volumes an archiver really left in a folder, found by their names rather than by
// counting up until a name is missing: ARJ goes on from ".a99" to ".100", and RAR names its
// volumes ".r00" ... or ".part1.rar" ... depending on its version and switches.
#pragma once

#include "release_check/volume_names.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// How an archiver names the volumes of the inner name N.
//   Arj: N.arj, N.a01 ... N.a99, N.100, N.101 ...
//   Rar: N.rar, N.r00 ... N.r99, N.s00 ... (classic), or N.part1.rar, N.part2.rar ..., the
//        number zero-padded to one width in a set (N.part01.rar ... N.part12.rar)
//   Ace: N.ace, N.c00 ... N.c99, N.d00 ...
// The names themselves are release_check/volume_names'; this file finds a folder's set.
using VolumeNaming = release_check::VolumeArchiver;

// The naming of an archiver by its settings name ("arj", "rar", "ace"); none for another.
std::optional<VolumeNaming> volumeNamingOf(std::string_view archiverName);

// Which variant of a naming a file belongs to: RAR's classic naming is 0, its part naming is
// the width of the part number (1 for ".part1.rar", 2 for ".part01.rar"). ARJ and ACE have 0
// only.
struct VolumeFileName {
    int index = 0;  // volume 0 is the first disk
    int variant = 0;
};

// The volume that fileName is in the naming of innerName, or none (another file).
std::optional<VolumeFileName> parseVolumeFileName(std::string_view fileName,
                                                  std::string_view innerName, VolumeNaming naming);

// The file name of volume index in a variant of the naming (see VolumeFileName).
std::string volumeFileName(std::string_view innerName, VolumeNaming naming, int index,
                           int variant = 0);

// The volume files of one inner name in one folder.
struct VolumeSet {
    // File names by volume index, from volume 0 up to the highest found; empty text where a
    // volume of the numbering is missing.
    std::vector<std::string> byIndex;
    // Files of the inner name ("N." followed by anything) that belong to no set: another
    // naming, another archiver's volumes, numbers the archiver never makes.
    std::vector<std::string> strays;
    // When files of two variants exist (RAR: "N.r00" and "N.part1.rar"), the variant with
    // more volumes is the set and the others are strays.
    int variant = 0;

    // The volumes from 0 up to the first missing one.
    int contiguousCount() const;
    // The names of the volumes missing below the highest volume found (volume 0 included).
    std::vector<std::string> gaps(std::string_view innerName, VolumeNaming naming) const;
    bool empty() const { return byIndex.empty(); }
};

// Sorts the file names of a folder into the set of innerName and the strays. Pure; the names
// are bare file names.
VolumeSet classifyVolumeFiles(const std::vector<std::string>& fileNames, std::string_view innerName,
                              VolumeNaming naming);

// The regular files of folder (not its subfolders), bare names. A folder that cannot be read
// gives none.
std::vector<std::string> regularFileNames(const std::string& folder);

// classifyVolumeFiles over the regular files of folder.
VolumeSet findVolumeSet(const std::string& folder, std::string_view innerName, VolumeNaming naming);

// The files of folder that carry the inner name ("N.arj", "N.a01", "N.part1.rar", any
// "N.<something>"), sorted: what an earlier run of any archiver with that name may have left.
std::vector<std::string> filesOfInnerName(const std::string& folder, std::string_view innerName);

// Names for a message, ", " between them: the first few, then how many more.
std::string namedList(const std::vector<std::string>& names);

// The messages that stop a run whose volumes do not form one complete set; empty text when
// there is nothing to say. The lists name at most a few files and count the rest.
std::string volumeGapMessage(const std::string& folder, const std::vector<std::string>& gaps);
std::string strayVolumeFilesMessage(const std::string& folder,
                                    const std::vector<std::string>& strays);
// Both of the above for a set, joined by a blank; empty text for a complete set.
std::string incompleteVolumeSetMessage(const std::string& folder, const VolumeSet& set,
                                       std::string_view innerName, VolumeNaming naming);

}  // namespace zembra
