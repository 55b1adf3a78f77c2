#pragma once

#include <optional>
#include <string>

#include "platform/folder_picker.h"

class QWidget;

namespace zembra {

// FolderPicker through QFileDialog, owned by parent (may be null).
class DialogFolderPicker : public FolderPicker {
  public:
    explicit DialogFolderPicker(QWidget* parent = nullptr) : parent_(parent) {}

    std::string selectFolder(const std::string& title, const std::string& fallback) override;
    std::optional<std::string> selectFile(const FileRequest& request) override;

  private:
    QWidget* parent_;
};

// The folder as SelectFolder gives it: no trailing "/" except for the root.
std::string withoutTrailingSlash(std::string folder);

}  // namespace zembra
