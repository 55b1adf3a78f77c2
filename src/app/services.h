#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zembra {

class Clock;
class DialogRunner;
class FolderPicker;
class MessageService;
class RegistryStore;
class Shell;

// What the program's windows use of the world outside them; the program passes the real
// ones, tests their stand-ins.
struct AppServices {
    RegistryStore& registry;
    MessageService& messages;
    FolderPicker& folders;
    Shell& shell;
    DialogRunner& dialogs;
    const Clock& clock;
    // The folder of the program's executable, where its data files lie.
    std::filesystem::path programFolder;
    // The command line without the program's name.
    std::vector<std::string> arguments;
};

}  // namespace zembra
