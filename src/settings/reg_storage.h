#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace zembra {

// The settings key every Part reads and writes through TRegStorage.
inline constexpr const char* kSettingsKey = "\\Software\\Vintrel\\zembra\\Settings";

// Typed access to the values of the settings key, with a default for every read. Keeps no
// cache: every read goes to the store. Never creates the key.
class TRegStorage {
  public:
    explicit TRegStorage(RegistryStore& store = RegistryStore::instance());

    // Opens the settings key without creating it; true when it exists.
    bool openKey();

    std::string readString(const std::string& name, const std::string& defaultValue);
    std::string readPath(const std::string& name, const std::string& defaultValue);
    int32_t readInteger(const std::string& name, int32_t defaultValue);
    bool readBool(const std::string& name, bool defaultValue);

    void writeString(const std::string& name, const std::string& text);
    void writeInteger(const std::string& name, int32_t number);
    void writeBool(const std::string& name, bool flag);

  private:
    Registry registry_;
};

}  // namespace zembra
