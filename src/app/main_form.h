#pragma once

#include <array>
#include <memory>
#include <string>

#include <QMainWindow>

#include "app/services.h"
#include "info/tag_rows.h"

class QAction;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace zembra {

class DupeTab;
class NfoEditor;
class PackagingTab;
class StatusLine;
class StatusText;
class TagGrid;
class TRegStorage;
class TnfoDisplayForm;
class TprogressForm;
class TsplashForm;

// The program's version number, as "CurrentVersion" stores it.
inline constexpr int kVersionNumber = 100;

// The main window. It holds the release job in its controls: the tag grid, the notes, the NFO
// and file_id.diz texts, and on the packaging tab the folders, names and archiver choice.
class TmainForm : public QMainWindow {
    Q_OBJECT

  public:
    // The creation event: makes the one settings store and reads whether a window state was
    // ever stored.
    explicit TmainForm(const AppServices& services, QWidget* parent = nullptr);
    ~TmainForm() override;

    // The secondary windows, made after this one; they outlive it.
    void attachWindows(TsplashForm& splash, QDialog& options, TprogressForm& progress,
                       TnfoDisplayForm& nfoDisplay);

    // (Re)loads the release job and the window placement from the settings.
    void loadReleaseJob();

    TRegStorage& settings() { return *settings_; }
    // The release tags shown in the grid.
    TagRows& tags() { return tags_; }
    StatusLine& statusLine() { return *statusLine_; }
    const AppServices& services() const { return services_; }

    QTabWidget* pages() const { return pages_; }
    QTableWidget* tagGrid() const { return StringGrid_; }
    QPlainTextEdit* releaseNotesEdit() const { return releaseNotesEdit_; }
    QPlainTextEdit* installNotesEdit() const { return installNotesEdit_; }
    QPlainTextEdit* nfoMemo() const { return nfoMemo_; }
    QPlainTextEdit* fileIdDizMemo() const { return fileIdDizMemo_; }
    PackagingTab* packagingTab() const { return packagingTab_; }
    DupeTab* dupeTab() const { return dupeTab_; }
    TprogressForm* progressForm() const { return progressForm_; }
    TnfoDisplayForm* nfoDisplayForm() const { return nfoDisplayForm_; }

  public slots:
    void Explorebasefolder1Click();
    void Quit1Click();
    void Desktop1Click();
    void StartMenu1Click();
    void Startmenuprograms1Click();
    void Preferences1Click();
    void HelpTopics1Click();
    void Readme1Click();
    void About1Click();
    void pagesChange(int index);
    void createFileIdDizButtonClick();
    void createNFOButtonClick();

  signals:
    // The window was closed by the user (not by Exit); the program ends.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus();
    void buildPages();
    QWidget* buildEditorPage(const char* name, QPlainTextEdit* editor, QToolButton* button);
    void FormShow();
    void createShortcut(const std::string& place);
    void openBesideProgram(const std::string& file);
    void checkVersion();
    void restorePlacement();
    void takeDroppedFolder(const QString& folder);
    void loadNfoViewOptions();
    void nfoViewOptionsChanged(const NfoEditor& changed);
    void applyNfoViewOptions(int zoomStep, bool desktopColours, bool wrapLongLines);

    AppServices services_;
    std::unique_ptr<TRegStorage> settings_;
    std::unique_ptr<StatusLine> statusLine_;
    TagRows tags_;
    bool centreOnFirstShow_ = false;

    TsplashForm* splashForm_ = nullptr;
    QDialog* optionForm_ = nullptr;
    TprogressForm* progressForm_ = nullptr;
    TnfoDisplayForm* nfoDisplayForm_ = nullptr;

    QTabWidget* pages_ = nullptr;
    DupeTab* dupeTab_ = nullptr;
    QTableWidget* StringGrid_ = nullptr;
    TagGrid* tagGrid_ = nullptr;
    QPlainTextEdit* releaseNotesEdit_ = nullptr;
    QPlainTextEdit* installNotesEdit_ = nullptr;
    QPlainTextEdit* nfoMemo_ = nullptr;
    QPlainTextEdit* fileIdDizMemo_ = nullptr;
    // The nfo file and file_id.diz editors, which share their view options.
    std::array<NfoEditor*, 2> nfoEditors_{};
    bool applyingNfoViewOptions_ = false;
    QToolButton* createNFOButton_ = nullptr;
    QToolButton* createFileIdDizButton_ = nullptr;
    PackagingTab* packagingTab_ = nullptr;
    StatusText* statusText_ = nullptr;
};

}  // namespace zembra
