#include "settings/reg_storage.h"

namespace zembra {

TRegStorage::TRegStorage(RegistryStore& store) : registry_(store) {
    registry_.setRootKey(RegistryRoot::CurrentUser);
}

bool TRegStorage::openKey() {
    return registry_.openKey(kSettingsKey, false);
}

std::string TRegStorage::readString(const std::string& name, const std::string& defaultValue) {
    if (!openKey()) {
        return defaultValue;
    }
    // A number stored under a string setting raises "Invalid data type" on purpose.
    std::string text = registry_.readString(name);
    return text.empty() ? defaultValue : text;
}

std::string TRegStorage::readPath(const std::string& name, const std::string& defaultValue) {
    return readString(name, defaultValue);
}

int32_t TRegStorage::readInteger(const std::string& name, int32_t defaultValue) {
    if (!openKey()) {
        return defaultValue;
    }
    return registry_.tryReadInteger(name).value_or(defaultValue);
}

bool TRegStorage::readBool(const std::string& name, bool defaultValue) {
    return readInteger(name, defaultValue ? 1 : 0) != 0;
}

// Writes address the settings key only when it exists; without it the registry accessor has
// no open key and raises "Failed to set data for 'name'".
void TRegStorage::writeString(const std::string& name, const std::string& text) {
    openKey();
    registry_.writeString(name, text);
}

void TRegStorage::writeInteger(const std::string& name, int32_t number) {
    openKey();
    registry_.writeInteger(name, number);
}

void TRegStorage::writeBool(const std::string& name, bool flag) {
    writeInteger(name, flag ? 1 : 0);
}

}  // namespace zembra
