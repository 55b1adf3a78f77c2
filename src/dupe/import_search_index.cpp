// The search index's part in an import: connections of its own and a build beside the new
// table.
#include "dupe/release_import.h"

namespace zembra {

AdminConnector ReleaseImporter::connector() const {
    return [options = options_] {
        auto connection = std::make_unique<DatabaseConnection>();
        if (!connection->open(options)) {
            throw ImportError("cannot connect to the database: " + connection->error());
        }
        return connection;
    };
}

std::unique_ptr<SearchIndexBuild> ReleaseImporter::newSearchIndexBuild() {
    try {
        if (!SearchIndexBuild::supported(connection_)) {
            return nullptr;
        }
        if (!searchConnection_) {
            searchConnection_ = connector()();
        }
        return std::make_unique<SearchIndexBuild>(*searchConnection_, connector());
    } catch (const std::exception& error) {
        searchFailure_ = std::string("the search index could not be built: ") + error.what();
        return nullptr;
    }
}

}  // namespace zembra
