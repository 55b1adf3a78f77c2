#pragma once

#include <string>

#include "platform/registry.h"

namespace zembra {

// The folder context-menu command: two keys under HKEY_CLASSES_ROOT, whose unnamed values
// hold the menu text and the command line, and a freedesktop desktop entry through which file
// managers offer the command for folders.

inline constexpr const char* kFolderMenuKey = "\\Directory\\shell\\pack\\";
inline constexpr const char* kFolderCommandKey = "\\Directory\\shell\\pack\\command\\";
inline constexpr const char* kFolderMenuText = "Pack folder using Zembra...";

// "\"program\" \"%1\"": the program's path and the placeholder of the folder, each quoted.
std::string folderCommandLine(const std::string& programPath);

// $XDG_DATA_HOME/applications/zembra-pack.desktop, XDG_DATA_HOME defaulting to
// ~/.local/share.
std::string folderMenuDesktopEntryPath();

// The desktop entry's text: the menu text as Name, folders as MimeType, the program with the
// chosen folder (%f) as Exec, the program path quoted and escaped as the format requires.
std::string folderMenuDesktopEntry(const std::string& programPath);

// Writes both keys anew, then the desktop entry (whole or not at all). A key that cannot be
// made or written raises RegistryError "Failed to set data for ''" and skips the rest; a desktop
// entry that cannot be written raises Error naming the file.
void registerFolderMenu(RegistryStore& store, const std::string& programPath,
                        const std::string& desktopEntryPath);

// Deletes the command key, then the menu key, then the desktop entry. Nothing is reported:
// whatever does not exist or cannot be removed is passed over.
void unregisterFolderMenu(RegistryStore& store, const std::string& desktopEntryPath);

}  // namespace zembra
