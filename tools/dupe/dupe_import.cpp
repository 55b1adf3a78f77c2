// zembra-dupe-import: loads known releases and their NFO files into a dupe database.
//
//   zembra-dupe-import [--socket PATH | --host HOST [--port N]] [--user NAME]
//                      [--password-file FILE] [--database NAME]
//                      [--strict] [--releases FILE]... [--nfo FILE-OR-FOLDER]...
//
// A releases file holds one release a line: "name, date", the date as YYYY-MM-DD or empty
// for none; blank lines are skipped. An NFO file is named after its release, with the
// extension ".nfo"; a folder gives every such file in it. A release or NFO already in the
// database is replaced. Everything is checked first and loaded in one transaction, so a bad
// line or file loads nothing. Names that the database takes for one release (letter case,
// control characters), within the import or with a stored release of another spelling, are
// reported with their lines; they become one release, and --strict refuses them instead.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"
#include "dupe/search_index.h"

namespace {

using zembra::ConnectionOptions;
using zembra::DatabaseConnection;

constexpr size_t kMaxNameCharacters = 255;
constexpr size_t kMaxNfoBytes = 4 * 1024 * 1024;
// Rows are sent in statements of about this size.
constexpr size_t kBatchBytes = 1024 * 1024;

class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Release {
    std::string name;
    std::optional<std::string> date;
    std::string place;  // "file:line"
};

struct Nfo {
    std::string name;
    std::string text;
};

// The number of characters of valid UTF-8 text, or none when it is not valid UTF-8.
std::optional<size_t> utf8Length(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        i += length;
    }
    return characters;
}

void checkName(const std::string& name) {
    if (name.empty()) {
        throw ImportError("the release name is empty");
    }
    const std::optional<size_t> length = utf8Length(name);
    if (!length) {
        throw ImportError("the release name is not UTF-8 text");
    }
    if (*length > kMaxNameCharacters) {
        throw ImportError("the release name is longer than 255 characters");
    }
}

bool isDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    auto number = [&](size_t at, size_t digits) {
        return std::stoi(std::string(text.substr(at, digits)));
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// One line of a releases file: the name, a comma, the date. The name may hold commas itself.
Release parseReleaseLine(std::string_view line) {
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) {
        throw ImportError("expected \"name, date\"");
    }
    Release release;
    release.name = zembra::trimMask(line.substr(0, comma));
    checkName(release.name);
    const std::string date = zembra::trimMask(line.substr(comma + 1));
    if (!date.empty()) {
        if (!isDate(date)) {
            throw ImportError("\"" + date + "\" is not a date of the form YYYY-MM-DD");
        }
        release.date = date;
    }
    return release;
}

std::string readAll(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ImportError(path.string() + ": not a file");
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || in.bad()) {
        throw ImportError(path.string() + ": cannot be read");
    }
    return bytes.str();
}

void readReleases(const std::filesystem::path& path, std::vector<Release>& releases) {
    const std::string text = readAll(path);
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (zembra::trimMask(line).empty()) {
            continue;
        }
        try {
            releases.push_back(parseReleaseLine(line));
            releases.back().place = path.string() + ":" + std::to_string(number);
        } catch (const ImportError& error) {
            throw ImportError(path.string() + ":" + std::to_string(number) + ": " + error.what());
        }
    }
}

bool hasNfoExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".nfo";
}

void readNfo(const std::filesystem::path& path, std::vector<Nfo>& nfos) {
    Nfo nfo;
    nfo.name = hasNfoExtension(path) ? path.stem().string() : path.filename().string();
    try {
        checkName(nfo.name);
        if (std::filesystem::file_size(path) > kMaxNfoBytes) {
            throw ImportError("larger than 4 MiB");
        }
    } catch (const ImportError& error) {
        throw ImportError(path.string() + ": " + error.what());
    } catch (const std::filesystem::filesystem_error&) {
        throw ImportError(path.string() + ": cannot be read");
    }
    nfo.text = readAll(path);
    nfos.push_back(std::move(nfo));
}

void readNfos(const std::filesystem::path& path, std::vector<Nfo>& nfos) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        readNfo(path, nfos);
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && hasNfoExtension(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        readNfo(file, nfos);
    }
}

class Importer {
  public:
    static constexpr unsigned kNoSuchTable = 1146;

    explicit Importer(DatabaseConnection& connection) : connection_(connection) {}

    // Loads everything; returns the number of releases as the database holds them.
    // Merged names are reported on notes; with strict they fail the import.
    size_t run(const std::vector<Release>& releases, const std::vector<Nfo>& nfos, bool strict,
               std::ostream& notes) {
        execute("START TRANSACTION");
        try {
            // Usually every name is new and the rows go in once. When some name met a row
            // already there, the rows are taken back and the names looked at first.
            execute("SAVEPOINT before_releases");
            size_t distinct = releases.size();
            if (importReleases(releases) > 0) {
                execute("ROLLBACK TO SAVEPOINT before_releases");
                const std::vector<std::string> merged = mergedNames(releases);
                for (const std::string& note : merged) {
                    notes << "zembra-dupe-import: " << note << "\n";
                }
                if (strict && !merged.empty()) {
                    throw ImportError("--strict: " + std::to_string(merged.size()) +
                                      " names would be merged with others; nothing was imported");
                }
                distinct = distinctReleases();
                importReleases(releases);
            }
            // The whole import is one change for the search index (the triggers of DUPES
            // leave its rows alone, see the session variable below); a database without the
            // index's tables has nothing to count.
            if (!connection_.execute(
                    "UPDATE DUPES_INDEX_STATE SET VERSION = VERSION + 1 WHERE ID = 1") &&
                connection_.errorCode() != kNoSuchTable) {
                throw ImportError("the database refused the import: " + connection_.error());
            }
            for (const Nfo& nfo : nfos) {
                execute("INSERT INTO NFO_DATA (NFO_DATA_DIR, NFO_DATA_INFO) VALUES (" +
                        literal(nfo.name) + ", " + literal(nfo.text) +
                        ") ON DUPLICATE KEY UPDATE NFO_DATA_INFO = VALUES(NFO_DATA_INFO)");
            }
            execute("COMMIT");
            return distinct;
        } catch (...) {
            connection_.execute("ROLLBACK");
            throw;
        }
    }

  private:
    // Names the database compares as equal to another of the import, or to a stored release
    // spelled otherwise, one note each, in the order of the lines. The names go into a
    // temporary table of the same collation, so the server itself decides what is equal.
    std::vector<std::string> mergedNames(const std::vector<Release>& releases) {
        execute(
            "CREATE TEMPORARY TABLE import_names (ORD INT NOT NULL, NAME VARCHAR(255)"
            " CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci NOT NULL,"
            " PLACE VARCHAR(4096) NOT NULL, KEY (NAME))");
        const std::string head = "INSERT INTO import_names VALUES ";
        std::string statement;
        for (size_t i = 0; i < releases.size(); ++i) {
            statement += statement.empty() ? head : ",";
            statement += "(" + std::to_string(i) + ", " + literal(releases[i].name) + ", " +
                         literal(releases[i].place) + ")";
            if (statement.size() >= kBatchBytes || i + 1 == releases.size()) {
                execute(statement);
                statement.clear();
            }
        }
        std::vector<std::string> notes;
        const auto quoted = [](const std::optional<std::string>& text) {
            return "\"" + text.value_or(std::string()) + "\"";
        };
        // The lines of every release named more than once, each group by its first name
        // as the server groups them; one pass over the names' index.
        std::optional<zembra::ResultSet> within = query(
            "SELECT g.NAME, i.PLACE, i.NAME FROM import_names AS i JOIN"
            " (SELECT NAME FROM import_names GROUP BY NAME HAVING COUNT(*) > 1) AS g"
            " ON i.NAME = g.NAME ORDER BY i.ORD");
        struct FirstLine {
            std::string place;
            std::string name;
        };
        std::map<std::string, FirstLine> firstOfGroup;
        zembra::ResultSet::Row row;
        while (within->fetchRow(row)) {
            const auto [first, isFirst] = firstOfGroup.try_emplace(
                row[0].value_or(""), FirstLine{row[1].value_or(""), row[2].value_or("")});
            if (!isFirst) {
                notes.push_back(row[1].value_or("") + ": " + quoted(row[2]) +
                                " is the same release as " + quoted(first->second.name) + " (" +
                                first->second.place + "); the later line's date is kept");
            }
        }
        std::optional<zembra::ResultSet> stored = query(
            "SELECT i.PLACE, i.NAME, d.DUPES_DIR FROM import_names AS i"
            " JOIN DUPES AS d ON d.DUPES_DIR = i.NAME"
            " WHERE CAST(d.DUPES_DIR AS BINARY) <> CAST(i.NAME AS BINARY) ORDER BY i.ORD");
        while (stored->fetchRow(row)) {
            notes.push_back(row[0].value_or("") + ": " + quoted(row[1]) +
                            " is the same release as " + quoted(row[2]) +
                            " in the database, which keeps its name and takes this date");
        }
        return notes;
    }

    size_t distinctReleases() {
        std::optional<zembra::ResultSet> count =
            query("SELECT COUNT(DISTINCT NAME) FROM import_names");
        zembra::ResultSet::Row row;
        return count->fetchRow(row) ? std::stoul(row[0].value_or("0")) : 0;
    }

    std::optional<zembra::ResultSet> query(const std::string& statement) {
        std::optional<zembra::ResultSet> result = connection_.query(statement);
        if (!result) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
        return result;
    }

    // Returns how many rows met a row of the same name, stored or of this import.
    uint64_t importReleases(const std::vector<Release>& releases) {
        const std::string head = "INSERT INTO DUPES (DUPES_DIR, DUPES_DATE) VALUES ";
        const std::string tail = " ON DUPLICATE KEY UPDATE DUPES_DATE = VALUES(DUPES_DATE)";
        std::string statement;
        uint64_t duplicates = 0;
        auto send = [&] {
            execute(statement + tail);
            duplicates += duplicatesOfLastInsert();
            statement.clear();
        };
        for (const Release& release : releases) {
            statement += statement.empty() ? head : ",";
            statement += "(" + literal(release.name) + ", " +
                         (release.date ? literal(*release.date) : "NULL") + ")";
            if (statement.size() >= kBatchBytes) {
                send();
            }
        }
        if (!statement.empty()) {
            send();
        }
        return duplicates;
    }

    // From the server's "Records: N  Duplicates: D  Warnings: W".
    uint64_t duplicatesOfLastInsert() {
        const std::string info = connection_.info();
        if (info.empty()) {
            // A single row gives no note: 1 row changed is an insert, 2 or 0 an update.
            return connection_.affectedRows() == 1 ? 0 : 1;
        }
        const size_t at = info.find("Duplicates: ");
        if (at == std::string::npos) {
            throw ImportError("the database did not say how the rows went in: \"" + info + "\"");
        }
        return std::stoull(info.substr(at + 12));
    }

    std::string literal(std::string_view text) { return "'" + connection_.escape(text) + "'"; }

    void execute(const std::string& statement) {
        if (!connection_.execute(statement)) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
    }

    DatabaseConnection& connection_;
};

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw ImportError(path.string() + ": cannot read a password from it");
    }
    return line;
}

int run(int argc, char* argv[]) {
    ConnectionOptions options;
    options.database = zembra::kDupeDatabase;
    std::vector<std::string> releaseFiles;
    std::vector<std::string> nfoPaths;
    bool strict = false;
    std::string passwordFile;
    std::string port;

    CLI::App app(
        "Loads release names with their dates and NFO files into a dupe database. "
        "Importing again replaces what it names; bad input is reported with file and "
        "line, and nothing is loaded.",
        "zembra-dupe-import");
    app.set_version_flag("--version", std::string("zembra-dupe-import ") + ZEMBRA_VERSION);
    app.add_option("--socket", options.socket, "the server's socket (the administrator's)");
    app.add_option("--host", options.host, "the server's host");
    app.add_option("--port", port, "the server's TCP port");
    app.add_option("--user", options.user, "the account");
    app.add_option("--password-file", passwordFile, "a file whose first line is the password");
    app.add_option("--database", options.database, "the database (default divadevira)");
    app.add_flag("--strict", strict,
                 "refuse names that the database's collation makes equal to another");
    app.add_option("--releases", releaseFiles, "a file of 'name, YYYY-MM-DD' lines")
        ->allow_extra_args(false);
    app.add_option("--nfo", nfoPaths, "an NFO file, or a folder of them, named after its release")
        ->allow_extra_args(false);
    try {
        app.parse(argc, argv);
        if (releaseFiles.empty() && nfoPaths.empty()) {
            throw CLI::ValidationError("nothing to import: give --releases or --nfo");
        }
        if (!port.empty()) {
            const std::optional<unsigned> number = zembra::parsePort(port);
            if (!number) {
                throw CLI::ValidationError("--port: not a port number: " + port);
            }
            options.port = *number;
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::Error& error) {
        std::cerr << "zembra-dupe-import: " << error.what() << " (see zembra-dupe-import --help)\n";
        return 2;
    }
    if (!passwordFile.empty()) {
        options.password = firstLine(passwordFile);
    }

    std::vector<Release> releases;
    for (const std::string& file : releaseFiles) {
        readReleases(file, releases);
    }
    std::vector<Nfo> nfos;
    for (const std::string& path : nfoPaths) {
        readNfos(path, nfos);
    }

    // A big import waits for the server longer than a query does.
    options.readTimeoutSeconds = options.writeTimeoutSeconds = 600;
    DatabaseConnection connection;
    if (!connection.open(options)) {
        throw ImportError("cannot connect to the database: " + connection.error());
    }
    // The import counts as one change of the releases, not one per row.
    if (!connection.execute("SET @zembra_dupes_import = 1")) {
        throw ImportError("the database refused the import: " + connection.error());
    }
    const size_t imported = Importer(connection).run(releases, nfos, strict, std::cerr);
    if (!releases.empty()) {
        if (std::optional<std::string> failure = zembra::refreshSearchIndex(connection)) {
            std::cerr << "zembra-dupe-import: warning: " << *failure
                      << "; searches scan the whole table until an import builds it\n";
        }
    }
    std::cout << "zembra-dupe-import: " << imported << " releases and " << nfos.size()
              << " NFO files imported into " << options.database << "\n";
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zembra-dupe-import: " << error.what() << "\n";
        return 1;
    }
}
