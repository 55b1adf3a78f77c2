#pragma once

#include <string>
#include <vector>

#include <QDialog>

namespace zembra {

class DialogRunner;
class NfoEditor;

// Read-only viewer of an NFO fetched by the dupe tab: CP437 on the NFO cell grid, no wrap
// unless asked; its context menu saves the NFO as UTF-8 text or a PNG.
class TnfoDisplayForm : public QDialog {
    Q_OBJECT

  public:
    explicit TnfoDisplayForm(DialogRunner& dialogs, QWidget* parent = nullptr);

    // Replaces the text with the lines (CP437 bytes).
    void setNfoLines(const std::vector<std::string>& lines);
    // setNfoLines, then shows the window modally until the user closes it.
    void showNfo(const std::vector<std::string>& lines);

    NfoEditor* memo() const { return nfoMemo_; }

  private:
    DialogRunner& dialogs_;
    NfoEditor* nfoMemo_;
};

}  // namespace zembra
