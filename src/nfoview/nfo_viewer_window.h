#pragma once

#include <QMainWindow>
#include <QStringList>

namespace zembra {

class NfoEditor;

// The window of the zembra-nfo viewer: one NFO, read-only, on the cell grid, with the view
// options in its menu and its export to UTF-8 text and PNG.
class NfoViewerWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `title` names the file; `note` (the encoding read) goes into the status line.
    NfoViewerWindow(const QString& title, const QStringList& lines, const QString& note,
                    QWidget* parent = nullptr);

    NfoEditor* view() const { return view_; }

  private:
    NfoEditor* view_;
};

}  // namespace zembra
