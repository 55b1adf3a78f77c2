// zembra-registry: prints the registry store like a registry export.
//   zembra-registry [--file FILE] dump
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/registry.h"

namespace {

int usage() {
    std::cerr << "usage: zembra-registry [--file FILE] dump\n"
                 "Prints every key and value of the settings store (default: "
              << zembra::RegistryStore::defaultPath() << ").\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file = zembra::RegistryStore::defaultPath();
    std::string command;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (command.empty() && argument == "dump") {
            command = argument;
        } else {
            return usage();
        }
    }
    if (command.empty()) {
        return usage();
    }
    try {
        zembra::RegistryStore store(file);
        std::cout << store.exportText();
    } catch (const std::exception& error) {
        std::cerr << "zembra-registry: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
