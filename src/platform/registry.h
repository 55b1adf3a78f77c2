#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
// one transaction, durable when the call returns; several processes may share one file.
class RegistryStore {
public:
    // Opens (creating when missing) the store file. A file that exists but is not a store,
    // is damaged or cannot be read raises RegistryError naming the file; it is never
    // overwritten.
    explicit RegistryStore(const std::string& path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::string& path() const;

    // $ZEMBRA_REGISTRY_FILE when set, else $XDG_CONFIG_HOME/zembra/registry.sqlite
    // (~/.config/zembra/registry.sqlite).
    static std::string defaultPath();

    // The process-wide store, opened at defaultPath() on first use.
    static RegistryStore& instance();
    // Makes the process-wide store the one at path (tests, --settings-file).
    static void resetInstance(const std::string& path);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A registry accessor: a root, at most one open key, typed reads and writes. Key paths use
// "\" between keys; a leading "\" starts at the root, otherwise a path is relative to the open
// key. Key and value names compare without regard to case. The empty value name is the key's
// unnamed default value.
class Registry {
public:
    explicit Registry(RegistryStore& store = RegistryStore::instance());

    void setRootKey(RegistryRoot root);  // closes an open key
    RegistryRoot rootKey() const { return root_; }

    // Opens the key; with canCreate every missing key on the path is made. False when the key
    // does not exist (and is not to be created).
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

    // Replace a value of any type. "Failed to set data for 'name'" when no key is open, the
    // key was opened read-only, or the store cannot be written.
    void writeString(const std::string& name, const std::string& text);
    void writeInteger(const std::string& name, int32_t number);

    // False when there was nothing to delete.
    bool deleteValue(const std::string& name);
    // Deletes the key with every key and value below it.
    bool deleteKey(const std::string& path);

private:
    std::string resolve(const std::string& path) const;

    RegistryStore& store_;
    RegistryRoot root_ = RegistryRoot::CurrentUser;
    bool open_ = false;
    bool readOnly_ = false;
    std::string currentPath_;
};

}  // namespace zembra
