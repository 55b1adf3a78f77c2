#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace zembra {

// Raised by the registry store; the message is the text the user sees ("Invalid data type
// for 'name'", "Failed to set data for 'name'", or a store file problem naming the file).
class RegistryError : public Error {
  public:
    using Error::Error;
};

enum class RegistryRoot { CurrentUser, ClassesRoot };
enum class RegistryDataType { None, String, Integer };

// The file that holds every key and value of both hives (an SQLite database). Each write is
// one transaction, durable when the call returns; several processes may share one file and
// wait for each other instead of failing.
class RegistryStore {
  public:
    // Opens the store file. A missing file reads as an empty store and is made (with its
    // folder) by the first write. A file that exists but is not a store, is damaged or cannot
    // be read raises RegistryError naming the file; it is never overwritten.
    explicit RegistryStore(const std::string& path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::string& path() const;

    // $ZEMBRA_REGISTRY_FILE when set, else $XDG_CONFIG_HOME/zembra/registry.sqlite
    // (~/.config/zembra/registry.sqlite).
    static std::string defaultPath();
    // defaultPath() in words, for help texts: the same on every machine, so that a man page
    // made from --help holds no builder's home folder.
    static constexpr const char* kDefaultPathDescription =
        "$ZEMBRA_REGISTRY_FILE, else $XDG_CONFIG_HOME/zembra/registry.sqlite "
        "(~/.config/zembra/registry.sqlite)";

    // Every key and value in the style of a registry export: one "[HIVE\key\path]" line per
    // key, then "name"="text" or "name"=dword:0000002a lines ("@" for the unnamed value),
    // keys sorted without regard to case. Values named in hiddenValueNames (compared without
    // regard to case) show "(hidden)" instead of their data, so secrets stay off the screen.
    std::string exportText(const std::vector<std::string>& hiddenValueNames = {});

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// A registry accessor: a root, at most one open key, typed reads and writes. Key paths use
// "\" between keys; a leading "\" starts at the root, otherwise a path is relative to the open
// key. Empty parts ("a\\b", a trailing "\") are ignored. Key and value names compare without
// regard to case (ASCII letters); the spelling of the first write is kept.
// The empty value name is the key's unnamed default value.
class Registry {
  public:
    explicit Registry(RegistryStore& store);

    void setRootKey(RegistryRoot root);  // closes an open key
    RegistryRoot rootKey() const { return root_; }

    // Opens the key; with canCreate every missing key on the path is made. False when the key
    // does not exist (and is not to be created) or cannot be made; no key is open then.
    bool openKey(const std::string& path, bool canCreate);
    bool openKeyReadOnly(const std::string& path);
    void closeKey();
    bool hasOpenKey() const { return open_; }
    // The absolute path of the open key ("\Software\...").
    const std::string& currentPath() const { return currentPath_; }

    bool keyExists(const std::string& path) const;
    bool valueExists(const std::string& name) const;
    RegistryDataType dataType(const std::string& name) const;

    // Empty text when the value is missing; "Invalid data type for 'name'" when it is not a
    // string.
    std::string readString(const std::string& name) const;
    // "Failed to get data for 'name'" when missing; "Invalid data type for 'name'" when it is
    // not a number.
    int32_t readInteger(const std::string& name) const;
    // The number, or nothing when the value is missing or not a number.
    std::optional<int32_t> tryReadInteger(const std::string& name) const;

    // Replace a value of any type. "Failed to set data for 'name'" when no key is open, the
    // key was opened read-only or has been deleted since, or the store cannot be written; in
    // the last case (also when the key could not be made) followed by ": the settings store
    // "FILE" cannot be written (reason)".
    void writeString(const std::string& name, const std::string& text);
    void writeInteger(const std::string& name, int32_t number);

    // False when there was nothing to delete (or no writable key is open).
    bool deleteValue(const std::string& name);
    // Deletes the key with every key and value below it. The root cannot be deleted.
    bool deleteKey(const std::string& path);

    // Names of the open key's values and direct subkeys, in stored spelling, sorted.
    std::vector<std::string> valueNames() const;
    std::vector<std::string> keyNames() const;

  private:
    std::vector<std::string> resolve(const std::string& path) const;
    void writeValue(const std::string& name, RegistryDataType type, const std::string& text,
                    int32_t number);

    RegistryStore& store_;
    RegistryRoot root_ = RegistryRoot::CurrentUser;
    bool open_ = false;
    bool readOnly_ = false;
    std::vector<std::string> currentParts_;
    std::string currentPath_;
    // Why the last openKey with creation could not make the key; the next write tells it.
    std::string openFailure_;
};

}  // namespace zembra
