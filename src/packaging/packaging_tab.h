#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "packaging/release_job.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace zembra {

class EventLoopRunner;
class FolderPicker;

// The progress window's parts that the outer package run drives.
struct ProgressWindowParts {
    QLabel& progressLabel;
    QProgressBar& progressBar;
    bool& cancelled;
    int& zippedDisks;
    // Shows the window modally; its activation runs PackagingTab::createZips.
    std::function<void()> showModal;
    // Shows the window over the archiver's run, holding off the other windows; its Cancel
    // (and its close) calls cancel. endWatching takes it away again. None: no window.
    std::function<void(std::function<void()> cancel)> showWatching{};
    std::function<void()> endWatching{};
};

// What the main window gives the packaging tab: the services of the release job and the
// controls of the job outside the tab.
struct PackagingTabBindings {
    RegistryStore& registry;
    TRegStorage& settings;
    MessageService& messages;
    StatusLine& statusLine;
    const Clock& clock;
    std::filesystem::path programFolder;
    TagRows& tags;
    QPlainTextEdit& releaseNotesEdit;
    QPlainTextEdit& installNotesEdit;
    QPlainTextEdit& nfoMemo;
    QPlainTextEdit& fileIdDizMemo;
    ProgressWindowParts progress;
    // The folder browser; none for the system's.
    FolderPicker* folderPicker = nullptr;
    // The archivers' runner; none for the program's own child-process runner.
    ProcessRunner* runner = nullptr;
};

// The "Packaging" tab's controls: the source and base folders, the target folder name, the
// inner and outer file names, the archiver choice with its options, and the two Create
// buttons. Every control carries its name as objectName.
class PackagingTab : public QWidget {
    Q_OBJECT

  public:
    explicit PackagingTab(QWidget* parent = nullptr);

    // Inner package information.
    QLineEdit* innerFilesEdit() const { return innerFilesEdit_; }
    QLineEdit* sourceFolderEdit() const { return SourceFolderEdit_; }
    QToolButton* sourceSpeedButton() const { return sourceSpeedButton_; }
    QPushButton* createInnerPackageButton() const { return createInnerPackageButton_; }

    // Outer package information.
    QLineEdit* targetFolderEdit() const { return targetFolderEdit_; }
    QLineEdit* outerFilesEdit() const { return outerFilesEdit_; }
    QLineEdit* baseFolderEdit() const { return baseFolderEdit_; }
    QToolButton* baseSpeedButton() const { return baseSpeedButton_; }
    QCheckBox* saveNFO() const { return saveNFO_; }
    QCheckBox* writeSfvCheckBox() const { return writeSfv_; }

    // Inner archive type.
    QRadioButton* arjRadioButton() const { return arjRadioButton_; }
    QRadioButton* rarRadioButton() const { return rarRadioButton_; }
    QRadioButton* aceRadioButton() const { return aceRadioButton_; }
    QRadioButton* archiverButton(Archiver archiver) const;
    QCheckBox* recurseCheckBox() const { return recurseCheckBox_; }
    QComboBox* volumeSizeCombo() const { return volumeSizeCombo_; }
    QComboBox* compressionCombo() const { return compressionCombo_; }
    QLineEdit* optionsEdit() const { return optionsEdit_; }

    QPushButton* createOuterPackageButton() const { return createOuterPackageButton_; }

    // Gives the tab its release job. Until then the controls have no behaviour.
    void bind(const PackagingTabBindings& bindings);
    ~PackagingTab() override;

    // The archiver of the inner Create is running (the event loop serves meanwhile).
    bool innerRunning() const;
    // Stops that archiver; the Create ends as cancelled.
    void cancelInnerRun();

    // The release job behind the tab; bind() first.
    ReleaseJob& releaseJob() { return *job_; }

    // The archiver button selected last; null after each loading of the release job, which
    // is the only caller, with null.
    QRadioButton* lastArchiverButton() const;
    void setLastArchiverButton(QRadioButton* button);

  public slots:
    // The inner Create button is enabled exactly when a source folder is given.
    void SourceFolderEditChange();
    void sourceSpeedButtonClick();
    void baseSpeedButtonClick();
    void recurseCheckBoxClick(bool checked);
    void saveNFOClick(bool checked);
    void writeSfvClick(bool checked);
    // The archiver selection for a newly selected radio button.
    void CompressionTypeChange(QRadioButton* button);
    void createInnerPackageButtonClick();
    void createOuterPackageButtonClick();
    // The outer package run; the progress window's activation calls it. False when the run
    // did not end as it should (the message has been shown).
    bool createZips();
    // The tab came to the front (pagesChange): the empty name fields get their proposals.
    void packagingTabShown();

  private:
    class Fields;
    class Progress;
    class InnerProgressView;

    // The release check's result when the outer package ends.
    void showReleaseCheck(const OuterResult& result);

    QGroupBox* buildInnerGroup();
    QGroupBox* buildOuterGroup();
    QGroupBox* buildArchiveTypeGroup();

    QLineEdit* innerFilesEdit_ = nullptr;
    QLineEdit* SourceFolderEdit_ = nullptr;
    QToolButton* sourceSpeedButton_ = nullptr;
    QPushButton* createInnerPackageButton_ = nullptr;
    QLineEdit* targetFolderEdit_ = nullptr;
    QLineEdit* outerFilesEdit_ = nullptr;
    QLineEdit* baseFolderEdit_ = nullptr;
    QToolButton* baseSpeedButton_ = nullptr;
    QCheckBox* saveNFO_ = nullptr;
    QCheckBox* writeSfv_ = nullptr;
    QRadioButton* arjRadioButton_ = nullptr;
    QRadioButton* rarRadioButton_ = nullptr;
    QRadioButton* aceRadioButton_ = nullptr;
    QCheckBox* recurseCheckBox_ = nullptr;
    QComboBox* volumeSizeCombo_ = nullptr;
    QComboBox* compressionCombo_ = nullptr;
    QLineEdit* optionsEdit_ = nullptr;
    QPushButton* createOuterPackageButton_ = nullptr;

    std::unique_ptr<ProcessRunner> ownRunner_;
    std::unique_ptr<EventLoopRunner> eventLoopRunner_;
    std::unique_ptr<InnerProgressView> innerProgress_;
    std::unique_ptr<FolderPicker> ownFolderPicker_;
    std::unique_ptr<Fields> fields_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<ReleaseJob> job_;
    FolderPicker* folderPicker_ = nullptr;
    TRegStorage* settings_ = nullptr;
    MessageService* messages_ = nullptr;
    std::function<void()> showProgressWindow_;
};

}  // namespace zembra
