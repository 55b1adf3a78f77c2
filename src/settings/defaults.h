// The values of the settings key that the program reads and writes: name, type and default,
// once. Readers use these instead of spelling names. Where two places read one value with
// different defaults, the second default is named beside the first.
//
// Paths are relative to the program's folder and use "/" (the stored settings are paths of
// this system).
#pragma once

#include <cstdint>

namespace zembra {

template <typename Value>
struct Setting {
    const char* name;
    Value defaultValue;
};
using StringSetting = Setting<const char*>;
using IntegerSetting = Setting<int32_t>;
using BoolSetting = Setting<bool>;

// Only its existence counts, never its content.
struct PresenceFlag {
    const char* name;
};

namespace setting {

inline constexpr StringSetting kCurrentVersion{"CurrentVersion", "0"};
inline constexpr StringSetting kLastSourceDir{"lastSourceDir", ""};
inline constexpr StringSetting kLastBaseDir{"lastBaseDir", ""};
// 0 ARJ, 1 RAR, 2 ACE; any other number selects no archiver.
inline constexpr IntegerSetting kLastArchiver{"LastArchiver", 0};
inline constexpr BoolSetting kSaveNfoInBaseFolder{"SaveNFOInBaseFolder", false};
inline constexpr BoolSetting kWriteSfv{"writeSfv", false};
inline constexpr BoolSetting kRecurseFolders{"recurseFolders", true};
// How many disks of the outer package are zipped at once; 0 (or less): one per processor.
inline constexpr IntegerSetting kJobs{"jobs", 0};
// Tag lists; their defaults are the release tags' own (info/tag_list.h), except the options
// dialog's values.
inline constexpr const char* kTagFields = "tagFields";
inline constexpr const char* kTagValues = "tagValues";
inline constexpr const char* kOptionsDefaultTagValues = ",,,,,serial,Win32,";
// Start-up puts it into the base folder field with an empty default; the options dialog
// proposes kOptionsDefaultPackagedFolder.
inline constexpr StringSetting kPackagedFolder{"packagedFolder", ""};
// The base folder is the user's (the program's folder may not be writable once installed);
// created when a release first needs it.
inline constexpr const char* kOptionsDefaultPackagedFolder = "~/Releases";
// The clean templates. The outer package uses only their file names, which are the same.
inline constexpr StringSetting kCleanNfo{"cleanNFO", "clean/tolvane98.nfo"};
inline constexpr StringSetting kCleanFileIdDiz{"cleanFileIdDiz", "clean/file_id.diz"};
// The additional file of every disk: none unless set; the options dialog proposes
// kOptionsDefaultOtherFile.
inline constexpr StringSetting kOtherFile{"otherFile", ""};
inline constexpr const char* kOptionsDefaultOtherFile = "otherfiles/brask98.nfo";
inline constexpr StringSetting kGroupName{"GroupName", "Tolvane PC"};
inline constexpr StringSetting kShortName{"ShortName", "VLT"};
inline constexpr PresenceFlag kDontShowSplashScreen{"dontShowSplashScreen"};
// 0 normal, 1 maximized, 2 minimized. The window's creation reads it with the default
// kWindowStateNeverStored.
inline constexpr IntegerSetting kWindowState{"WindowState", 0};
inline constexpr int32_t kWindowStateNeverStored = 3;
inline constexpr IntegerSetting kWindowLeft{"WindowLeft", 10};
inline constexpr IntegerSetting kWindowTop{"WindowTop", 10};
inline constexpr IntegerSetting kWindowWidth{"WindowWidth", 676};
inline constexpr IntegerSetting kWindowHeight{"WindowHeight", 490};
// The dupe server's default is built in (dupe/dupe_settings.h); the password has none.
inline constexpr const char* kDupeServer = "dupeServer";
inline constexpr StringSetting kDupeUser{"dupeUser", "zembra"};
inline constexpr StringSetting kDupePassword{"dupePassword", ""};
// The view options of the nfo file and file_id.diz editors. A zoom step outside the zoom
// steps (the default) is actual size.
inline constexpr IntegerSetting kNfoZoomStep{"nfoZoomStep", -1};
inline constexpr BoolSetting kNfoDesktopColours{"nfoDesktopColours", false};
inline constexpr BoolSetting kNfoWrapLongLines{"nfoWrapLongLines", false};

}  // namespace setting

}  // namespace zembra
