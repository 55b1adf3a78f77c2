#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/main_form.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace zembra::test {

// The program's windows over a registry store of the test's own, the scripted message
// service and modal windows, a recording shell and the clock fixed to 21 December 1998.
// start() makes the windows and shows the main window as the program's start does; errors
// that end a command go to the scripted messages.
class MainFormTest : public ::testing::Test {
  protected:
    MainFormTest();
    ~MainFormTest() override;

    // Values of the settings key (created when missing), as an earlier run left them.
    void storeString(const std::string& name, const std::string& text);
    void storeInteger(const std::string& name, int32_t number);
    std::optional<std::string> storedString(const std::string& name);
    std::optional<int32_t> storedInteger(const std::string& name);
    bool settingsKeyExists();
    // The settings an installed program has, so that start() opens neither the options
    // dialog nor the about box.
    void storeInstalledSettings();

    void start(std::vector<std::string> arguments = {});
    // Closes the main window by its close box and ends the run.
    void closeAndEnd();
    // Ends the run without the close event, as Exit does.
    void end();

    ZembraWindows& windows() { return *windows_; }
    TmainForm& form() { return windows_->mainForm(); }
    template <typename T>
    T* control(const char* name) {
        T* found = form().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string statusText();

    TempDir dir;
    RegistryStore store{(dir / "registry.sqlite").string()};
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    ScriptedFolderPicker folders;
    RecordingShell shell;
    FixedClock clock{{1998, 12, 21}};

  private:
    std::unique_ptr<ZembraWindows> windows_;
};

}  // namespace zembra::test
