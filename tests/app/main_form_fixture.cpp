/*
 * Builds the program's windows over test doubles and gives tests access to the settings around
 * them. Values stored before start() are what the windows find when they are made, and the
 * stored... readers look into the same store afterwards. Calling start() again after closeAndEnd()
 * or end() makes new windows over that store, so a test can see what one run leaves for the next.
 */
#include "app/main_form_fixture.h"

#include <QApplication>
#include <QDir>

#include "app/zembra_application.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"

namespace zembra::test {

MainFormTest::MainFormTest() {
    ZembraApplication::instance()->setErrorMessages(&messages);
}

// The windows go while the message service still exists; then the application, which outlives the
// test, must drop its pointer to that member.
MainFormTest::~MainFormTest() {
    windows_.reset();
    ZembraApplication::instance()->setErrorMessages(nullptr);
}

void MainFormTest::storeString(const std::string& name, const std::string& text) {
    Registry registry(store);
    registry.openKey(kSettingsKey, true);
    registry.writeString(name, text);
}

void MainFormTest::storeInteger(const std::string& name, int32_t number) {
    Registry registry(store);
    registry.openKey(kSettingsKey, true);
    registry.writeInteger(name, number);
}

// A missing key and a missing value both give nullopt, which keeps "never stored" apart from an
// empty text.
std::optional<std::string> MainFormTest::storedString(const std::string& name) {
    Registry registry(store);
    if (!registry.openKeyReadOnly(kSettingsKey) || !registry.valueExists(name)) {
        return std::nullopt;
    }
    return registry.readString(name);
}

std::optional<int32_t> MainFormTest::storedInteger(const std::string& name) {
    Registry registry(store);
    if (!registry.openKeyReadOnly(kSettingsKey) || !registry.valueExists(name)) {
        return std::nullopt;
    }
    return registry.readInteger(name);
}

bool MainFormTest::settingsKeyExists() {
    return Registry(store).keyExists(kSettingsKey);
}

void MainFormTest::storeInstalledSettings() {
    storeString("CurrentVersion", "100");
    storeInteger("dontShowSplashScreen", 1);
}

void MainFormTest::start(std::vector<std::string> arguments) {
    AppServices services{store,   messages, folders,      shell,
                         dialogs, clock,    programDir(), std::move(arguments)};
    windows_ = std::make_unique<ZembraWindows>(services);
    windows_->mainForm().show();
}

// No windows exist afterwards, so form() must not be used until start() runs again.
void MainFormTest::closeAndEnd() {
    windows_->mainForm().close();
    windows_.reset();
}

void MainFormTest::end() {
    windows_->mainForm().Quit1Click();
    windows_.reset();
}

std::string MainFormTest::statusText() {
    return form().statusLine().statusText();
}

}  // namespace zembra::test
