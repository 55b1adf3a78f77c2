#pragma once

namespace zembra {

// Defaults of the settings that more than one place shows or reads. Paths are relative to the
// program's folder and use "/" (the stored settings are paths of this system).

inline constexpr const char* kDefaultGroupName = "Tolvane PC";
inline constexpr const char* kDefaultShortName = "VLT";
inline constexpr const char* kDefaultCleanNfo = "clean/tolvane98.nfo";
inline constexpr const char* kDefaultCleanFileIdDiz = "clean/file_id.diz";
// The options dialog's defaults for the additional file and the base folder; start-up and the
// outer package read these two with an empty default.
inline constexpr const char* kDefaultOtherFile = "otherfiles/brask98.nfo";
// The base folder is the user's (the program's folder may not be writable); created when a
// release first needs it.
inline constexpr const char* kDefaultPackagedFolder = "~/Releases";
// The options dialog's default for tagValues (values only for Protection and OS); start-up
// uses the release tags' own default list.
inline constexpr const char* kOptionsDefaultTagValues = ",,,,,serial,Win32,";

}  // namespace zembra
