#pragma once

#include <string>
#include <vector>

#include <QDialog>

class QPlainTextEdit;

namespace zembra {

class DialogRunner;

// Read-only viewer of an NFO fetched by the dupe tab: CP437 in a fixed-pitch font, no wrap.
class TnfoDisplayForm : public QDialog {
    Q_OBJECT

  public:
    explicit TnfoDisplayForm(DialogRunner& dialogs, QWidget* parent = nullptr);

    // Replaces the text with the lines (CP437 bytes).
    void setNfoLines(const std::vector<std::string>& lines);
    // setNfoLines, then shows the window modally until the user closes it.
    void showNfo(const std::vector<std::string>& lines);

    QPlainTextEdit* memo() const { return nfoMemo_; }

  private:
    DialogRunner& dialogs_;
    QPlainTextEdit* nfoMemo_;
};

}  // namespace zembra
