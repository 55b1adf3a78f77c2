/*
 * Adds and removes a folder command in two places: the registry store, under the classes root, and
 * a desktop entry file. registerFolderMenu writes the registry values and then the file, which it
 * replaces in one step; unregisterFolderMenu deletes both again. The two places use different
 * syntaxes for the same program path, so each has its own function to build the command. Both
 * calls need the same desktop entry path, or the file is left behind.
 */
#include "settings/explorer_integration.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zembra {

namespace {

// One argument of Exec: inside double quotes, '"', '`', '$' and '\' take a backslash; then the
// value as a whole doubles every backslash (the format's string escaping) and every '%'.
std::string quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    // A second pass, so that the backslashes added above are doubled as well: a$b becomes a\$b and
    // then a\\$b. A '%' left single would be read as a field code such as %f.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            escaped += "%%";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "/tmp";
}

void writeWholeFile(const std::string& path, const std::string& text) {
    std::filesystem::path target(path);
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    // Written beside the target, so that rename stays on one file system and readers see the old
    // file or the complete new one.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    bool written = fd >= 0;
    if (written) {
        fchmod(fd, 0644);
        size_t done = 0;
        while (written && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            written = n > 0;
            done += written ? static_cast<size_t>(n) : 0;
        }
        // close comes first in the condition, so the descriptor is released after a failed write
        // too, and a late write error reported by close counts.
        written = ::close(fd) == 0 && written;
        written = written && std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!written) {
            ::unlink(temporary.c_str());
        }
    }
    if (!written) {
        throw Error("Unable to write the desktop entry \"" + path + "\": " + std::strerror(errno));
    }
}

void writeUnnamedValue(Registry& registry, const char* key, const std::string& text) {
    // A key that cannot be made leaves no key open, so the write raises the message.
    registry.openKey(key, true);
    registry.writeString("", text);
}

}  // namespace

std::string folderCommandLine(const std::string& programPath) {
    return "\"" + programPath + "\" \"%1\"";
}

std::string folderMenuDesktopEntryPath() {
    std::string data;
    // A relative XDG_DATA_HOME is treated as unset. With /data the result is
    // /data/applications/zembra-pack.desktop.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else {
        data = homeFolder() + "/.local/share";
    }
    return data + "/applications/zembra-pack.desktop";
}

// The %f is added outside the quoting, so its '%' stays single and the launcher puts the folder
// there.
std::string folderMenuDesktopEntry(const std::string& programPath) {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=") +
           kFolderMenuText +
           "\n"
           "Comment=Pack the folder into a release with Zembra\n"
           "Exec=" +
           quotedExecArgument(programPath) +
           " %f\n"
           "MimeType=inode/directory;\n"
           "Terminal=false\n"
           // Only a command for folders, not a program of its own in the menus.
           "NoDisplay=true\n";
}

void registerFolderMenu(RegistryStore& store, const std::string& programPath,
                        const std::string& desktopEntryPath) {
    Registry registry(store);
    registry.setRootKey(RegistryRoot::ClassesRoot);
    writeUnnamedValue(registry, kFolderMenuKey, kFolderMenuText);
    writeUnnamedValue(registry, kFolderCommandKey, folderCommandLine(programPath));
    writeWholeFile(desktopEntryPath, folderMenuDesktopEntry(programPath));
}

void unregisterFolderMenu(RegistryStore& store, const std::string& desktopEntryPath) {
    Registry registry(store);
    registry.setRootKey(RegistryRoot::ClassesRoot);
    registry.deleteKey(kFolderCommandKey);
    registry.deleteKey(kFolderMenuKey);
    // A file that is already gone is no error, and other failures are dropped too.
    std::error_code ignored;
    std::filesystem::remove(desktopEntryPath, ignored);
}

}  // namespace zembra
