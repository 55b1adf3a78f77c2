#include "dupe/dupe_import.h"

#include <optional>
#include <string_view>

#include "dupe/release_import.h"

namespace zembra {

DupeImportCounts importDupes(ConnectionOptions options,
                             const std::vector<std::string>& releaseFiles,
                             const std::vector<std::string>& nfoPaths, bool strict,
                             std::ostream& log, bool terminal) {
    ImportProgress progress(log, terminal);
    ReleaseSet releases;
    releases.read(releaseFiles, progress);
    std::vector<NfoFile> nfos;
    for (const std::string& path : nfoPaths) {
        readNfos(path, nfos);
    }

    // A big import waits for the server longer than a query does.
    options.readTimeoutSeconds = options.writeTimeoutSeconds = 3600;
    options.localDataStreams = true;
    DatabaseConnection connection;
    if (!connection.open(options)) {
        throw ImportError("cannot connect to the database: " + connection.error());
    }
    // The import counts as one change of the releases for the search index, not one per row
    // (the triggers of DUPES do nothing while this is set).
    if (!connection.execute("SET @zembra_dupes_import = 1")) {
        throw ImportError("the database refused the import: " + connection.error());
    }
    ReleaseImporter importer(connection, options, progress);
    const size_t imported = importer.run(releases, nfos, strict, log);
    if (!releases.records().empty()) {
        std::optional<std::string> failure = importer.searchIndexFailure();
        if (!importer.searchIndexDone()) {
            std::vector<std::string_view> names;
            names.reserve(releases.records().size());
            for (const ReleaseRecord& record : releases.records()) {
                names.push_back(record.nameView());
            }
            progress.begin("bringing the search index up to date");
            failure = updateSearchIndex(connection, names, importer.connector());
            progress.finish(!failure);
        }
        if (failure) {
            log << "zembra-dupe-import: warning: " << *failure
                << "; searches scan the whole table until an import builds it\n";
        }
    }
    return {imported, nfos.size()};
}

}  // namespace zembra
