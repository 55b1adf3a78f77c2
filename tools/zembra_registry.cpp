// zembra-registry: prints the registry store like a registry export, and sets the settings
// that no window edits (the dupe server, account and password).
//   zembra-registry [--file FILE] dump
//   zembra-registry [--file FILE] set NAME TEXT
//   zembra-registry [--file FILE] set-password
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text_case.h"
#include "settings/reg_storage.h"

namespace {

constexpr const char* kPasswordValue = zembra::setting::kDupePassword.name;

int usage() {
    std::cerr
        << "usage: zembra-registry [--file FILE] dump\n"
           "       zembra-registry [--file FILE] set NAME TEXT\n"
           "       zembra-registry [--file FILE] set-password\n"
           "dump          prints every key and value of the settings store; the dupe\n"
           "              password shows as (hidden)\n"
           "set           stores TEXT as the string setting NAME, e.g. dupeServer or dupeUser\n"
           "set-password  reads the dupe password from standard input (not echoed on a\n"
           "              terminal) and stores it as dupePassword\n"
           "The settings exist once Zembra has been started and its options accepted.\n"
           "Default store: "
        << zembra::RegistryStore::defaultPath() << "\n";
    return 2;
}

// One line from standard input, without echo when it is a terminal.
std::string readSecretLine() {
    termios saved{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << "Dupe password: " << std::flush;
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void writeSetting(zembra::RegistryStore& store, const std::string& name, const std::string& text) {
    zembra::TRegStorage settings(store);
    if (!settings.openKey()) {
        throw zembra::Error(
            "The settings do not exist yet: start Zembra once and accept its "
            "options first.");
    }
    settings.writeString(name, text);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file = zembra::RegistryStore::defaultPath();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--file" && i + 1 < argc && words.empty()) {
            file = argv[++i];
        } else {
            words.push_back(argument);
        }
    }
    bool dump = words.size() == 1 && words[0] == "dump";
    bool set = words.size() == 3 && words[0] == "set";
    bool setPassword = words.size() == 1 && words[0] == "set-password";
    if (!dump && !set && !setPassword) {
        return usage();
    }
    if (set && zembra::lowerAscii(words[1]) == zembra::lowerAscii(kPasswordValue)) {
        // Keeps the password out of the shell history and the process list.
        std::cerr << "zembra-registry: use set-password for the dupe password\n";
        return 2;
    }
    try {
        zembra::RegistryStore store(file);
        if (dump) {
            std::cout << store.exportText({kPasswordValue});
        } else if (set) {
            writeSetting(store, words[1], words[2]);
        } else {
            writeSetting(store, kPasswordValue, readSecretLine());
        }
    } catch (const std::exception& error) {
        std::cerr << "zembra-registry: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
