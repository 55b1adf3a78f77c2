#pragma once

#include <optional>
#include <string>

namespace zembra {

// The seam in front of the folder browser and the file-open dialog; tests answer from a
// script. Paths are UTF-8.
class FolderPicker {
  public:
    virtual ~FolderPicker() = default;

    // SelectFolder: shows the folder browser with the title. Gives the chosen folder's full
    // path without a trailing "/" (except for "/" itself), or the fallback unchanged when the
    // user cancels.
    virtual std::string selectFolder(const std::string& title, const std::string& fallback) = 0;

    struct FileRequest {
        std::string title;
        std::string filterName;  // "All files"
        std::string pattern;     // "*"
        // The chosen file need not exist, but the folder it lies in must.
        bool folderMustExist = true;

        bool operator==(const FileRequest&) const = default;
    };
    // The file-open dialog. Gives the chosen file's full path, or nothing when cancelled.
    virtual std::optional<std::string> selectFile(const FileRequest& request) = 0;
};

}  // namespace zembra
