#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "settings/defaults.h"

namespace zembra {

// The settings key every Part reads and writes through TRegStorage.
inline constexpr const char* kSettingsKey = "\\Software\\Vintrel\\zembra\\Settings";

// Typed access to the values of the settings key, with a default for every read. Keeps no
// cache: every read goes to the store. Never creates the key.
class TRegStorage {
  public:
    explicit TRegStorage(RegistryStore& store);

    // Opens the settings key without creating it; true when it exists.
    bool openKey();

    std::string readString(const std::string& name, const std::string& defaultValue);
    std::string readPath(const std::string& name, const std::string& defaultValue);
    int32_t readInteger(const std::string& name, int32_t defaultValue);
    bool readBool(const std::string& name, bool defaultValue);

    void writeString(const std::string& name, const std::string& text);
    void writeInteger(const std::string& name, int32_t number);
    void writeBool(const std::string& name, bool flag);

    // The same through the settings table (settings/defaults.h), with the table's default.
    std::string read(const StringSetting& value) {
        return readString(value.name, value.defaultValue);
    }
    int32_t read(const IntegerSetting& value) {
        return readInteger(value.name, value.defaultValue);
    }
    bool read(const BoolSetting& value) { return readBool(value.name, value.defaultValue); }
    void write(const StringSetting& value, const std::string& text) {
        writeString(value.name, text);
    }
    void write(const IntegerSetting& value, int32_t number) { writeInteger(value.name, number); }
    void write(const BoolSetting& value, bool flag) { writeBool(value.name, flag); }

  private:
    Registry registry_;
};

}  // namespace zembra
