// zembra-registry: prints the registry store like a registry export, and reads and sets the
// settings, also those that no window edits (the dupe server, account and password), so that
// a machine without a display can be set up.
//   zembra-registry [--settings-file FILE] dump
//   zembra-registry [--settings-file FILE] get NAME
//   zembra-registry [--settings-file FILE] set [--int] NAME VALUE
//   zembra-registry [--settings-file FILE] set-password
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "platform/registry.h"
#include "platform/text_case.h"
#include "settings/reg_storage.h"

namespace {

// Carries out one subcommand as one access to the registry store: dump and get print, set and
// set-password write. The password is kept apart throughout: get and set refuse its name before
// the store is opened, dump hands the name to exportText, and set-password takes the value from
// standard input. The stored type of a setting steers both reading and writing. Refused command
// lines end with status 2, exceptions after that with status 1.
constexpr const char* kPasswordValue = zembra::setting::kDupePassword.name;

// Ignores ASCII case, so another spelling of the password's name is refused as well.
bool isPassword(const std::string& name) {
    return zembra::lowerAscii(name) == zembra::lowerAscii(kPasswordValue);
}

// One line from standard input, without echo when it is a terminal.
std::string readSecretLine() {
    termios saved{};
    // A pipe or file gets no prompt and no mode change. A terminal whose mode cannot be read is
    // treated likewise, since there would be nothing to restore.
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only the echo goes; line editing such as backspace still works. The user's Enter is not
        // shown either, which is why a line feed is printed after reading.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        // The prompt goes to standard error to keep standard output free, and comes after the echo
        // is off.
        std::cerr << "Dupe password: " << std::flush;
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        // Runs at end of input too, because getline does not throw by default; without it the
        // shell would be left without echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // getline removes only the line feed, so a line piped from a file with CRLF ends would add a
    // carriage return to the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The settings key, made when this is the store's first setting.
zembra::Registry openSettings(zembra::RegistryStore& store, bool create) {
    zembra::Registry registry(store);
    if (!registry.openKey(zembra::kSettingsKey, create) && !create) {
        throw zembra::Error("no settings yet in " + store.path());
    }
    return registry;
}

// The store holds the password from now on: only the user may read it (made before the
// password is written, so it is never readable by others with it inside). A folder that others
// may write lets them put a store of their own in its place: that is said, not changed.
void keepPrivate(const std::string& path) {
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        throw zembra::Error("cannot make " + path +
                            " readable by its owner only: " + std::strerror(errno));
    }
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::cerr << "zembra-registry: warning: others may write to the folder " << folder.string()
                  << " and so replace the settings store (chmod go-w " << folder.string() << ")\n";
    }
}

// Takes the whole text or nothing: \"-5\" gives -5, \"12x\" stops before its end, and
// \"2147483648\" is out of range. from_chars also refuses leading blanks and a plus sign.
int32_t parseInteger(const std::string& name, const std::string& text) {
    int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw zembra::Error("the setting " + name + " holds a number; \"" + text +
                            "\" is not a 32-bit number");
    }
    return number;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Prints and sets Zembra's settings. The dupe password is never printed.",
                 "zembra-registry");
    zembra::cli::configure(app, "zembra-registry");
    app.require_subcommand(1);
    std::string file = zembra::RegistryStore::defaultPath();
    app.add_option("--settings-file", file,
                   std::string("the settings store (default ") +
                       zembra::RegistryStore::kDefaultPathDescription + ")");
    zembra::cli::addHiddenAlias(app, "--file", file);

    CLI::App* dump = app.add_subcommand(
        "dump", "prints every key and value like a registry export; the password as (hidden)");
    std::string getName;
    CLI::App* get = app.add_subcommand("get", "prints the setting NAME");
    get->add_option("NAME", getName)->required();
    std::string setName;
    std::string setValue;
    bool asInteger = false;
    CLI::App* set = app.add_subcommand(
        "set",
        "stores VALUE as the setting NAME (e.g. dupeServer, dupeUser); a number setting "
        "stays a number, --int makes a new one");
    set->add_flag("--int", asInteger, "store VALUE as a 32-bit number");
    set->add_option("NAME", setName)->required();
    set->add_option("VALUE", setValue)->required();
    CLI::App* setPassword = app.add_subcommand(
        "set-password", "reads the dupe password from standard input (not echoed on a terminal)");
    app.footer(std::string("Default store: ") + zembra::RegistryStore::kDefaultPathDescription);

    if (std::optional<int> status = zembra::cli::parse(app, argc, argv)) {
        return *status;
    }
    if ((set->parsed() && isPassword(setName)) || (get->parsed() && isPassword(getName))) {
        // Keeps the password out of the shell history, the process list and the screen.
        return zembra::cli::usageError(
            "zembra-registry", "the dupe password is set with set-password and never shown");
    }
    try {
        zembra::RegistryStore store(file);
        if (dump->parsed()) {
            std::cout << store.exportText({kPasswordValue});
        } else if (get->parsed()) {
            zembra::Registry settings = openSettings(store, false);
            switch (settings.dataType(getName)) {
                case zembra::RegistryDataType::None:
                    throw zembra::Error("no setting " + getName + " in " + store.path());
                case zembra::RegistryDataType::Integer:
                    std::cout << settings.readInteger(getName) << "\n";
                    break;
                case zembra::RegistryDataType::String:
                    std::cout << settings.readString(getName) << "\n";
                    break;
            }
        } else if (set->parsed()) {
            zembra::Registry settings = openSettings(store, true);
            if (asInteger || settings.dataType(setName) == zembra::RegistryDataType::Integer) {
                settings.writeInteger(setName, parseInteger(setName, setValue));
            } else {
                settings.writeString(setName, setValue);
            }
        } else if (setPassword->parsed()) {
            zembra::Registry settings = openSettings(store, true);
            keepPrivate(store.path());
            settings.writeString(kPasswordValue, readSecretLine());
        }
    } catch (const std::exception& error) {
        std::cerr << "zembra-registry: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
