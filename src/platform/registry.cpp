/*
 * Stores a registry-like tree of keys and typed values in one SQLite file. Registry turns a path
 * into parts, relative to its open key, and passes a hive number and the folded path to
 * RegistryStore::Impl, which runs the SQL under a mutex. Reads see an empty store until a first
 * write has made the file and its tables. Values are reached through an open key, so openKey must
 * succeed before the value calls do anything useful. SQLite errors travel as SqliteFailure inside
 * the store; reads and value writes report them as RegistryError, while deletes answer false.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/text_case.h"

namespace zembra {

namespace {

// Marks the database as ours, so a foreign SQLite file is refused instead of altered.
constexpr int kApplicationId = 0x5A4D5247;  // "ZMRG"
// Written to user_version when the tables are made. checkFile refuses a file with a higher number,
// so with 1 here a file marked 2 is not opened.
constexpr int kSchemaVersion = 1;
// Another instance may hold the file for a moment; wait rather than lose a write.
constexpr int kBusyTimeoutMs = 60000;

// The data column has no declared type, so SQLite keeps what was bound: the string "007" stays
// text and does not become 7. No foreign key ties values to keys; setValue and deleteKey keep the
// two tables in step. The root of a hive has no row in registry_keys, although values may be
// stored under its empty path.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS registry_keys (
    hive   INTEGER NOT NULL,
    folded TEXT    NOT NULL,  -- lower-cased path for lookup, parts joined by "\"
    path   TEXT    NOT NULL,  -- the spelling the key was created with
    PRIMARY KEY (hive, folded)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS registry_values (
    hive       INTEGER NOT NULL,
    key_folded TEXT    NOT NULL,
    folded     TEXT    NOT NULL,
    name       TEXT    NOT NULL,
    type       INTEGER NOT NULL,  -- 1 string, 2 32-bit integer
    data               NOT NULL,
    PRIMARY KEY (hive, key_folded, folded)
) WITHOUT ROWID;
)sql";

// Both tables are searched by the result of this function, and that result is stored in the rows.
// Changing how it folds would leave rows already written under the old form out of reach.
std::string fold(const std::string& name) {
    return lowerAscii(name);
}

// Gives the stored form of a path, with no backslash at either end: {"Soft", "App"} becomes
// "Soft\App", and no parts give the empty string that stands for the root.
std::string joinParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += '\\';
        }
        joined += part;
    }
    return joined;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference:
// "\Soft\\App\" gives {"Soft", "App"}. An empty path or a lone backslash gives no parts, which
// means the root.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// These numbers are stored in the hive column and hiveName maps them back, so they must stay as
// they are for existing files to be read correctly.
int hiveNumber(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? 0 : 1;
}

const char* hiveName(int hive) {
    return hive == 0 ? "HKEY_CURRENT_USER" : "HKEY_CLASSES_ROOT";
}

std::string setDataFailed(const std::string& name) {
    return "Failed to set data for '" + name + "'";
}

// An SQLite failure inside the store; the store turns it into the user's message.
class SqliteFailure : public std::runtime_error {
  public:
    SqliteFailure(int code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    // May be an extended result code, which carries the primary code in its low byte; compare it
    // with the plain SQLITE_ constants only after masking with 0xff.
    int code_;
};

// Owns one prepared statement and finalizes it on leaving scope. It cannot be copied, as two
// owners would finalize the same handle. The bind calls return the statement so they can be
// chained with step, and a single step runs an INSERT or DELETE here to its end.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            // The destructor does not run for a constructor that throws, but nothing leaks: on an
            // error SQLite leaves stmt_ null.
            throw SqliteFailure(rc, sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning. Callers depend on it,
        // since they bind temporaries such as fold(name) that are gone by the time step runs.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, int64_t number) {
        check(sqlite3_bind_int64(stmt_, index, number));
        return *this;
    }

    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw SqliteFailure(rc, sqlite3_errmsg(db_));
    }

    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
        // Building the string from that count keeps embedded zero bytes; an SQL NULL reads as an
        // empty string.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) {
            throw SqliteFailure(rc, sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs several statements in one string, as kSchema needs; Statement would compile just the first
// of them.
void execute(sqlite3* db, const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed and before the throw.
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteFailure(rc, message);
    }
}

// A query that yields no row counts as 0, the same as a stored zero.
int64_t singleInteger(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// The key ?2 and every key below it. Keys below "path" are those from "path\" up to, not
// including, "path]" ("\" is 0x5C and "]" 0x5D), so no LIKE pattern needs escaping.
std::string inSubtree(const std::string& column) {
    // With ?2 as "soft\app" this takes "soft\app" and "soft\app\x" but not "soft\app2", because
    // "2" sorts before the backslash. The column name becomes part of the SQL itself, so it must
    // be a fixed name and not outside text; the path is bound by the caller as parameter 2.
    return "(" + column + " = ?2 OR (" + column + " >= ?2 || '\\' AND " + column + " < ?2 || ']'))";
}

// Wraps the text in quotes and escapes it, so C:\x is written as "C:\\x". Other characters pass
// through unchanged.
std::string quoteForExport(const std::string& text) {
    std::string quoted = "\"";
    // One value a line: line breaks are written as escapes, like quotes and backslashes.
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

// A type of None means that no such value is stored; text and number then keep their defaults.
// Otherwise the type tells which of the two holds the data.
struct StoredValue {
    RegistryDataType type = RegistryDataType::None;
    std::string text;
    int32_t number = 0;
};

// The database side of the store. Methods that do a whole operation, such as value or setValue,
// lock the mutex themselves; connect, readable, read, write and keyExistsUnlocked expect the
// caller to hold it. The mutex is not recursive, so a locking method must not be called from
// inside a read or write body.
struct RegistryStore::Impl {
    std::string path;
    sqlite3* db = nullptr;
    // False while the file is still an empty database. It is looked at again later, because
    // another instance may have made the tables in the meantime.
    bool schemaReady = false;
    std::mutex mutex;

    explicit Impl(std::string file) : path(std::move(file)) {}
    ~Impl() {
        if (db) {
            sqlite3_close_v2(db);
        }
    }

    // Raises RegistryError, which the handlers for SqliteFailure do not catch, so a message built
    // deep inside is not wrapped a second time on its way out. Being noreturn, it may also end a
    // function that has to return a value.
    [[noreturn]] void fail(const std::string& what, const std::string& detail) const {
        throw RegistryError("The settings store \"" + path + "\" " + what + " (" + detail +
                            "). The file was left unchanged.");
    }

    // Why a write failed, for the user: the file and the reason, made plainer where SQLite's
    // own text ("unable to open database file") does not say what is wrong.
    std::string writeFailure(const std::exception& error) const {
        std::string reason = error.what();
        if (const auto* failure = dynamic_cast<const SqliteFailure*>(&error)) {
            // Extended codes are on, so the low byte is taken first: SQLITE_IOERR_WRITE is 778,
            // and 778 & 0xff is 10, which is SQLITE_IOERR.
            const int primary = failure->code() & 0xff;
            if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN ||
                primary == SQLITE_IOERR) {
                // A bare file name has no parent path; its folder is the current directory.
                const std::filesystem::path folder =
                    std::filesystem::path(path).parent_path().empty()
                        ? std::filesystem::path(".")
                        : std::filesystem::path(path).parent_path();
                // The folder matters as well as the file, because SQLite creates its journal
                // beside the database: a writable file in a read-only folder still cannot be
                // changed. When both can be written, SQLite's own reason stands alone.
                if (::access(path.c_str(), W_OK) != 0) {
                    reason += std::string(": the file: ") + std::strerror(errno);
                } else if (::access(folder.c_str(), W_OK) != 0) {
                    reason += ": its folder \"" + folder.string() + "\": " + std::strerror(errno);
                }
            }
        }
        return "the settings store \"" + path + "\" cannot be written (" + reason + ")";
    }

    // Opens the file once it exists; with create, makes it (and its folder) first.
    // False when there is no file yet and none is to be made.
    bool connect(bool create) {
        if (db) {
            return true;
        }
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored)) {
            if (!create) {
                return false;
            }
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            std::error_code made;
            // create_directories also returns false when the folder is already there, so the error
            // code decides whether it really failed.
            if (!parent.empty() && !std::filesystem::create_directories(parent, made) && made) {
                throw std::runtime_error("its folder \"" + parent.string() +
                                         "\" cannot be made: " + made.message());
            }
            // Made here rather than by SQLite so that only the user can read the settings.
            int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            // The empty file left here is a valid, empty database to SQLite. EEXIST means that
            // another instance made the file after the check above, and that file is then opened
            // like an existing one.
            if (fd >= 0) {
                ::close(fd);
            } else if (errno != EEXIST) {
                throw std::runtime_error(std::string("the file cannot be made: ") +
                                         std::strerror(errno));
            }
        }
        sqlite3* handle = nullptr;
        // Without SQLITE_OPEN_CREATE SQLite cannot make the file itself, with permissions of its
        // own choosing. If the file is write-protected, SQLite falls back to opening it for
        // reading, so reads still work and the failure appears at the first write.
        int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open can still hand back a handle. Its message is copied first, then the
            // handle is closed; closing null does nothing.
            std::string detail = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
            sqlite3_close_v2(handle);
            if (!create && rc == SQLITE_CANTOPEN) {
                fail("cannot be opened", detail);
            }
            throw SqliteFailure(rc, detail);
        }
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        // Gives errors their detailed codes from here on, which is why the handlers mask them
        // before comparing.
        sqlite3_extended_result_codes(handle, 1);
        try {
            // One read transaction, so that another instance that is just making the
            // tables is seen either before or after, never halfway.
            execute(handle, "BEGIN");
            // If the check raises, the handle is closed and db stays null, so a later call starts
            // over with a fresh open.
            schemaReady = checkFile(handle);
            execute(handle, "COMMIT");
            // SQLite does not allow this setting to change inside a transaction, so it comes after
            // the COMMIT.
            execute(handle, "PRAGMA synchronous=FULL");
        } catch (...) {
            sqlite3_close_v2(handle);
            throw;
        }
        db = handle;
        return true;
    }

    // True when the file holds our tables; false for an empty database; raises for anything
    // else, so that a file we did not write is never touched.
    bool checkFile(sqlite3* handle) const {
        try {
            int64_t id = singleInteger(handle, "PRAGMA application_id");
            if (id == kApplicationId) {
                // A sound file gives the single row "ok"; otherwise the rows describe the damage,
                // and the first of them goes into the message.
                Statement check(handle, "PRAGMA quick_check");
                std::string verdict = check.step() ? check.text(0) : "no answer";
                if (verdict != "ok") {
                    // The first finding is enough to tell the user; keep the message one line.
                    std::replace(verdict.begin(), verdict.end(), '\n', ' ');
                    fail("is damaged", verdict.substr(0, 200));
                }
                if (singleInteger(handle, "PRAGMA user_version") > kSchemaVersion) {
                    fail("was written by a newer version of Zembra", "cannot read it");
                }
                return true;
            }
            // An id of 0 is what a new database has, but also what many other programs leave, so
            // the file must hold no tables or other objects as well before it counts as empty.
            if (id == 0 && singleInteger(handle, "SELECT count(*) FROM sqlite_master") == 0) {
                return false;
            }
        } catch (const SqliteFailure& failure) {
            int primary = failure.code() & 0xff;
            if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
                fail("is damaged or not a settings store", failure.what());
            }
            fail("cannot be read", failure.what());
        }
        // Reached with a different application id, or with id 0 and objects already in the file.
        fail("is not a settings store", "it holds another program's database");
    }

    // Reads see an empty store until the file and its tables exist.
    bool readable() {
        if (!connect(false)) {
            return false;
        }
        if (!schemaReady) {
            try {
                // The id alone is enough to show that the tables exist, because write makes both
                // in the same transaction.
                schemaReady = singleInteger(db, "PRAGMA application_id") == kApplicationId;
            } catch (const SqliteFailure& failure) {
                fail("cannot be read", failure.what());
            }
        }
        return schemaReady;
    }

    // Runs body in one write transaction; any failure rolls it back and raises SqliteFailure
    // (or what body raised).
    template <typename Body>
    auto write(Body body) {
        connect(true);
        // IMMEDIATE takes the write lock at once. What the body then reads, such as whether a key
        // exists, cannot be changed by another instance before the commit.
        execute(db, "BEGIN IMMEDIATE");
        try {
            if (!schemaReady && singleInteger(db, "PRAGMA application_id") != kApplicationId) {
                execute(db, kSchema);
                execute(db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
                execute(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            }
            schemaReady = true;
            // The body's statements are finalized when it returns, before the COMMIT. A result of
            // false is no failure: the transaction is committed all the same.
            auto result = body();
            execute(db, "COMMIT");
            return result;
        } catch (...) {
            // Called directly rather than through execute, so that a failing ROLLBACK cannot
            // replace the error being passed on. It can fail harmlessly when SQLite has already
            // rolled back by itself.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Runs a read; a store that cannot be read raises RegistryError naming the file.
    template <typename Body>
    auto read(Body body) -> decltype(body()) {
        try {
            if (!readable()) {
                // The empty result of the body's own type: false, a StoredValue of type None, an
                // empty list or an empty string.
                return decltype(body())();
            }
            return body();
        } catch (const SqliteFailure& failure) {
            fail("cannot be read", failure.what());
        }
    }

    bool keyExistsUnlocked(int hive, const std::string& folded) {
        // The root of a hive exists without a row, which lets setValue store values directly under
        // it.
        if (folded.empty()) {
            return true;
        }
        Statement query(db, "SELECT 1 FROM registry_keys WHERE hive = ?1 AND folded = ?2");
        query.bind(1, hive).bind(2, folded);
        return query.step();
    }

    bool keyExists(int hive, const std::vector<std::string>& parts) {
        std::lock_guard lock(mutex);
        std::string folded = fold(joinParts(parts));
        // The root is answered before the file is touched, so it exists even when there is no file
        // yet.
        if (folded.empty()) {
            return true;
        }
        return read([&] { return keyExistsUnlocked(hive, folded); });
    }

    // Adds the missing keys from the top down: "Soft\App" inserts "Soft", then "Soft\App". Keys
    // already there are ignored and keep their first spelling, so creating an existing key also
    // succeeds. With no parts no key is added, but the file and its tables are still made.
    bool createKey(int hive, const std::vector<std::string>& parts) {
        std::lock_guard lock(mutex);
        return write([&] {
            std::vector<std::string> prefix;
            for (const std::string& part : parts) {
                prefix.push_back(part);
                std::string spelled = joinParts(prefix);
                Statement insert(db,
                                 "INSERT OR IGNORE INTO registry_keys (hive, folded, path) "
                                 "VALUES (?1, ?2, ?3)");
                insert.bind(1, hive).bind(2, fold(spelled)).bind(3, spelled).step();
            }
            return true;
        });
    }

    StoredValue value(int hive, const std::string& keyFolded, const std::string& name) {
        std::lock_guard lock(mutex);
        return read([&] {
            Statement query(db,
                            "SELECT type, data FROM registry_values "
                            "WHERE hive = ?1 AND key_folded = ?2 AND folded = ?3");
            query.bind(1, hive).bind(2, keyFolded).bind(3, fold(name));
            StoredValue stored;
            if (query.step()) {
                if (query.integer(0) == 1) {
                    stored.type = RegistryDataType::String;
                    stored.text = query.text(1);
                } else {
                    stored.type = RegistryDataType::Integer;
                    stored.number = static_cast<int32_t>(query.integer(1));
                }
            }
            return stored;
        });
    }

    // False when the key no longer exists.
    bool setValue(int hive, const std::string& keyFolded, const std::string& name,
                  const StoredValue& stored) {
        std::lock_guard lock(mutex);
        return write([&] {
            // Checked in the same transaction as the insert, so another instance cannot delete the
            // key in between and leave a value without one.
            if (!keyExistsUnlocked(hive, keyFolded)) {
                return false;
            }
            // On replacing, the first spelling of the name stays, as in the registry.
            Statement upsert(db,
                             "INSERT INTO registry_values (hive, key_folded, folded, name, type, "
                             "data) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                             "ON CONFLICT (hive, key_folded, folded) "
                             "DO UPDATE SET type = excluded.type, data = excluded.data");
            upsert.bind(1, hive).bind(2, keyFolded).bind(3, fold(name)).bind(4, name);
            if (stored.type == RegistryDataType::String) {
                // The codes 1 and 2 are part of the file format; value and exportText tell the
                // types apart by them.
                upsert.bind(5, int64_t{1}).bind(6, stored.text);
            } else {
                upsert.bind(5, int64_t{2}).bind(6, int64_t{stored.number});
            }
            upsert.step();
            return true;
        });
    }

    bool deleteValue(int hive, const std::string& keyFolded, const std::string& name) {
        std::lock_guard lock(mutex);
        // Keeps a delete from creating the file, which write would do. Without a file there is
        // nothing to delete.
        if (!connect(false)) {
            return false;
        }
        return write([&] {
            Statement erase(db,
                            "DELETE FROM registry_values "
                            "WHERE hive = ?1 AND key_folded = ?2 AND folded = ?3");
            erase.bind(1, hive).bind(2, keyFolded).bind(3, fold(name)).step();
            return sqlite3_changes(db) > 0;
        });
    }

    bool deleteKey(int hive, const std::string& folded) {
        std::lock_guard lock(mutex);
        // An empty path is the root, which cannot be deleted.
        if (folded.empty() || !connect(false)) {
            return false;
        }
        return write([&] {
            // Values go together with their keys in one transaction. Left behind, they would
            // reappear as soon as a key of the same path was created again.
            Statement values(db, (std::string("DELETE FROM registry_values WHERE hive = ?1 AND ") +
                                  inSubtree("key_folded"))
                                     .c_str());
            values.bind(1, hive).bind(2, folded).step();
            Statement keys(db, (std::string("DELETE FROM registry_keys WHERE hive = ?1 AND ") +
                                inSubtree("folded"))
                                   .c_str());
            keys.bind(1, hive).bind(2, folded).step();
            // Counts the rows of the last DELETE, the one on keys, so the result tells whether a
            // key was removed, whatever values it had.
            return sqlite3_changes(db) > 0;
        });
    }

    std::vector<std::string> valueNames(int hive, const std::string& keyFolded) {
        std::lock_guard lock(mutex);
        return read([&] {
            Statement query(db,
                            "SELECT name FROM registry_values WHERE hive = ?1 AND key_folded = ?2 "
                            "ORDER BY folded");
            query.bind(1, hive).bind(2, keyFolded);
            std::vector<std::string> names;
            while (query.step()) {
                names.push_back(query.text(0));
            }
            return names;
        });
    }

    std::vector<std::string> keyNames(int hive, const std::string& keyFolded) {
        std::lock_guard lock(mutex);
        return read([&] {
            // For "soft" the prefix is "soft\": "soft\app" leaves "app" and is listed, while
            // "soft\app\x" leaves "app\x", whose backslash marks a deeper key. For the root the
            // prefix is empty, which selects the top-level keys by the same query.
            std::string below = keyFolded.empty() ? "" : keyFolded + "\\";
            Statement query(db,
                            "SELECT path FROM registry_keys WHERE hive = ?1 AND "
                            "substr(folded, 1, length(?2)) = ?2 AND length(folded) > length(?2) "
                            "AND instr(substr(folded, length(?2) + 1), '\\') = 0 "
                            "ORDER BY folded");
            query.bind(1, hive).bind(2, below);
            std::vector<std::string> names;
            while (query.step()) {
                std::vector<std::string> parts = splitPath(query.text(0));
                // The row holds the full path as it was spelled, of which callers get the last
                // part.
                names.push_back(parts.empty() ? std::string() : parts.back());
            }
            return names;
        });
    }

    std::string exportText(const std::vector<std::string>& hiddenValueNames) {
        std::lock_guard lock(mutex);
        return read([&] {
            std::string text;
            // The second SELECT adds a hive's root, which has no key row, when values are stored
            // there. Sorting by hive and folded path puts a key ahead of the keys below it.
            Statement keys(db,
                           "SELECT hive, folded, path FROM registry_keys "
                           "UNION SELECT DISTINCT hive, key_folded, '' FROM registry_values "
                           "WHERE key_folded = '' ORDER BY 1, 2");
            while (keys.step()) {
                int hive = static_cast<int>(keys.integer(0));
                std::string folded = keys.text(1);
                std::string spelled = keys.text(2);
                text += std::string("[") + hiveName(hive) + (spelled.empty() ? "" : "\\") +
                        spelled + "]\n";
                Statement values(db,
                                 "SELECT name, type, data FROM registry_values "
                                 "WHERE hive = ?1 AND key_folded = ?2 ORDER BY folded");
                values.bind(1, hive).bind(2, folded);
                while (values.step()) {
                    std::string name = values.text(0);
                    text += name.empty() ? "@" : quoteForExport(name);
                    // Names are compared folded, so a hidden name matches in any ASCII case. The
                    // name still appears in the export, with its data left out.
                    bool hidden = std::any_of(
                        hiddenValueNames.begin(), hiddenValueNames.end(),
                        [&](const std::string& secret) { return fold(secret) == fold(name); });
                    if (hidden) {
                        text += "=(hidden)\n";
                    } else if (values.integer(1) == 1) {
                        text += "=" + quoteForExport(values.text(2)) + "\n";
                    } else {
                        char hex[16];
                        // The cast to unsigned gives negative numbers their 32-bit pattern: -1 is
                        // written as ffffffff.
                        std::snprintf(hex, sizeof hex, "%08x",
                                      static_cast<uint32_t>(values.integer(2)));
                        text += std::string("=dword:") + hex + "\n";
                    }
                }
                text += "\n";
            }
            return text;
        });
    }
};

RegistryStore::RegistryStore(const std::string& path) : impl_(std::make_unique<Impl>(path)) {
    std::lock_guard lock(impl_->mutex);
    try {
        // Opening an existing file here reports a damaged or foreign one at construction. A
        // missing file is no error and is not created.
        impl_->connect(false);
    } catch (const SqliteFailure& failure) {
        impl_->fail("cannot be opened", failure.what());
    }
}

// Defined where Impl is complete, as unique_ptr needs to delete it.
RegistryStore::~RegistryStore() = default;

const std::string& RegistryStore::path() const {
    return impl_->path;
}

std::string RegistryStore::defaultPath() {
    if (const char* file = std::getenv("ZEMBRA_REGISTRY_FILE"); file && *file) {
        return file;
    }
    std::string config;
    // A relative path in XDG_CONFIG_HOME is ignored. Without it, a HOME of /home/u gives
    // /home/u/.config/zembra/registry.sqlite.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : "/tmp";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/zembra/registry.sqlite";
}

std::string RegistryStore::exportText(const std::vector<std::string>& hiddenValueNames) {
    return impl_->exportText(hiddenValueNames);
}

// --- Registry ---

Registry::Registry(RegistryStore& store) : store_(store) {}

void Registry::setRootKey(RegistryRoot root) {
    // The open key's parts belong to the old root and would name a different key under the new
    // one.
    closeKey();
    root_ = root;
}

// With "Soft\App" open, "x" means "Soft\App\x", "\x" means "x" under the root, and an empty path
// means the open key itself. With no key open, paths start at the root.
std::vector<std::string> Registry::resolve(const std::string& path) const {
    std::vector<std::string> parts;
    if (open_ && (path.empty() || path.front() != '\\')) {
        parts = currentParts_;
    }
    for (std::string& part : splitPath(path)) {
        parts.push_back(std::move(part));
    }
    return parts;
}

bool Registry::openKey(const std::string& path, bool canCreate) {
    // Resolved before closeKey, which clears the parts that a relative path builds on. If opening
    // then fails, no key is open, not even the previous one.
    std::vector<std::string> parts = resolve(path);
    closeKey();
    openFailure_.clear();
    bool exists = false;
    if (canCreate) {
        try {
            exists = store_.impl().createKey(hiveNumber(root_), parts);
        } catch (const std::exception& error) {
            // The caller's next write reports it as "Failed to set data", with this cause.
            openFailure_ = store_.impl().writeFailure(error);
            return false;
        }
    } else {
        // Unlike a failed creation, an unreadable store raises RegistryError from here.
        exists = store_.impl().keyExists(hiveNumber(root_), parts);
    }
    if (!exists) {
        return false;
    }
    open_ = true;
    currentParts_ = std::move(parts);
    currentPath_ = "\\" + joinParts(currentParts_);
    return true;
}

bool Registry::openKeyReadOnly(const std::string& path) {
    if (!openKey(path, false)) {
        return false;
    }
    // Set after openKey, which resets it through closeKey.
    readOnly_ = true;
    return true;
}

// Leaves openFailure_ alone, so a write tried after a failed openKey can still name the cause.
void Registry::closeKey() {
    open_ = false;
    readOnly_ = false;
    currentParts_.clear();
    currentPath_.clear();
}

bool Registry::keyExists(const std::string& path) const {
    return store_.impl().keyExists(hiveNumber(root_), resolve(path));
}

bool Registry::valueExists(const std::string& name) const {
    return dataType(name) != RegistryDataType::None;
}

RegistryDataType Registry::dataType(const std::string& name) const {
    if (!open_) {
        return RegistryDataType::None;
    }
    return store_.impl().value(hiveNumber(root_), fold(joinParts(currentParts_)), name).type;
}

// A missing value or no open key reads as an empty string; only a stored integer is an error.
std::string Registry::readString(const std::string& name) const {
    if (!open_) {
        return {};
    }
    StoredValue stored =
        store_.impl().value(hiveNumber(root_), fold(joinParts(currentParts_)), name);
    if (stored.type == RegistryDataType::Integer) {
        throw RegistryError("Invalid data type for '" + name + "'");
    }
    return stored.text;
}

int32_t Registry::readInteger(const std::string& name) const {
    StoredValue stored;
    if (open_) {
        stored = store_.impl().value(hiveNumber(root_), fold(joinParts(currentParts_)), name);
    }
    // Having no open key is reported the same way as a missing value.
    if (stored.type == RegistryDataType::None) {
        throw RegistryError("Failed to get data for '" + name + "'");
    }
    if (stored.type != RegistryDataType::Integer) {
        throw RegistryError("Invalid data type for '" + name + "'");
    }
    return stored.number;
}

// Gives nothing for a missing value or a string where readInteger raises. A store that cannot be
// read still raises RegistryError.
std::optional<int32_t> Registry::tryReadInteger(const std::string& name) const {
    if (!open_) {
        return std::nullopt;
    }
    StoredValue stored =
        store_.impl().value(hiveNumber(root_), fold(joinParts(currentParts_)), name);
    if (stored.type != RegistryDataType::Integer) {
        return std::nullopt;
    }
    return stored.number;
}

void Registry::writeValue(const std::string& name, RegistryDataType type, const std::string& text,
                          int32_t number) {
    if (!open_ || readOnly_) {
        throw RegistryError(setDataFailed(name) +
                            (!open_ && !openFailure_.empty() ? ": " + openFailure_ : ""));
    }
    StoredValue stored{type, text, number};
    bool written = false;
    try {
        written =
            store_.impl().setValue(hiveNumber(root_), fold(joinParts(currentParts_)), name, stored);
    } catch (const std::exception& error) {
        throw RegistryError(setDataFailed(name) + ": " + store_.impl().writeFailure(error));
    }
    // False means that the key was deleted after it was opened, perhaps by another instance.
    if (!written) {
        throw RegistryError(setDataFailed(name));
    }
}

void Registry::writeString(const std::string& name, const std::string& text) {
    writeValue(name, RegistryDataType::String, text, 0);
}

void Registry::writeInteger(const std::string& name, int32_t number) {
    writeValue(name, RegistryDataType::Integer, {}, number);
}

bool Registry::deleteValue(const std::string& name) {
    if (!open_ || readOnly_) {
        return false;
    }
    try {
        return store_.impl().deleteValue(hiveNumber(root_), fold(joinParts(currentParts_)), name);
    } catch (const std::exception&) {
        return false;
    }
}

// An empty path deletes the open key with everything below it. The key then still counts as open
// here, but writes to it fail because setValue no longer finds it.
bool Registry::deleteKey(const std::string& path) {
    try {
        return store_.impl().deleteKey(hiveNumber(root_), fold(joinParts(resolve(path))));
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> Registry::valueNames() const {
    if (!open_) {
        return {};
    }
    return store_.impl().valueNames(hiveNumber(root_), fold(joinParts(currentParts_)));
}

// Lists the direct children of the open key by their last path part, in folded order.
std::vector<std::string> Registry::keyNames() const {
    if (!open_) {
        return {};
    }
    return store_.impl().keyNames(hiveNumber(root_), fold(joinParts(currentParts_)));
}

}  // namespace zembra
