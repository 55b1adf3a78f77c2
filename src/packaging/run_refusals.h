// What stops a release run before anything is made, worked out from its plan. The window,
// zembra-pack and its dry run ask the same function, so each stops where the others do.
#pragma once

#include <string>
#include <string_view>

namespace zembra {

struct ReleasePlan;

// Why the target folder text is not one folder name inside the base folder ("/", "." or ".."
// alone, control characters), or empty text.
std::string targetFolderNameRefusal(std::string_view name);

// Why the other options cannot go to the archiver, or empty text: each word must be a switch
// (it begins with "-"), and double quotes must pair up. A word of another kind would be taken
// as the archive or as files to pack.
std::string otherOptionsRefusal(std::string_view options);

// The first reason the planned run cannot start, or empty text: names that break the
// command line, a target folder that is not one name, a source or base folder that is
// missing or not a folder (the default base folder is made by the run), a target directory
// that is the source folder, lies inside it or holds it, other options that are not
// switches, an additional file named like the NFO, file_id.diz or a volume, and a folder in
// the target directory under a name the release writes.
std::string runRefusal(const ReleasePlan& plan);

}  // namespace zembra
