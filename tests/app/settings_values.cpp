// settings_values: sets and prints values under the settings key, for tests that drive the
// real program from outside.
//   settings_values set NAME=NUMBER|NAME='TEXT ...     (a quoted value is stored as a string)
//   settings_values get NAME ...                        (one line per value, "-" when missing)
#include <cstring>
#include <iostream>
#include <string>

#include "platform/registry.h"
#include "settings/reg_storage.h"

int main(int argc, char* argv[]) {
    if (argc < 2 || (std::strcmp(argv[1], "set") != 0 && std::strcmp(argv[1], "get") != 0)) {
        std::cerr << "usage: settings_values set NAME=NUMBER|NAME='TEXT ... | get NAME ...\n";
        return 2;
    }
    try {
        zembra::Registry registry(zembra::RegistryStore::instance());
        const bool set = std::strcmp(argv[1], "set") == 0;
        if (!registry.openKey(zembra::kSettingsKey, set)) {
            std::cerr << "settings_values: no settings key\n";
            return 1;
        }
        for (int i = 2; i < argc; ++i) {
            std::string argument = argv[i];
            if (!set) {
                std::cout << (registry.valueExists(argument)
                                  ? std::to_string(registry.readInteger(argument))
                                  : std::string("-"))
                          << "\n";
                continue;
            }
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            const std::string value =
                equals == std::string::npos ? "" : argument.substr(equals + 1);
            if (!value.empty() && value[0] == '\'') {
                registry.writeString(name, value.substr(1));
            } else {
                registry.writeInteger(name, std::stoi(value));
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "settings_values: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
