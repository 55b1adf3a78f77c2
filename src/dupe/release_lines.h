// The import's input read and checked: release lines ("name, date") and NFO files, each
// refused with its reason before anything reaches the database.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// Bad input or a refusal of the database; the import stops with its text.
class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A release as its line gives it; both views point into the file's text.
struct ReleaseLine {
    std::string_view name;
    std::string_view date;  // empty: none
};

// One line of a releases file: the name, a comma, the date. The name may hold commas itself.
ReleaseLine parseReleaseLine(std::string_view line);

// The whole file; a folder or a file that cannot be read fails with its path.
std::string readImportFile(const std::filesystem::path& path);

struct NfoFile {
    std::string name;
    std::string text;
};

// Appends the NFO file at path, or every NFO file of the folder at path, in the order of
// their names.
void readNfos(const std::filesystem::path& path, std::vector<NfoFile>& nfos);

}  // namespace zembra
