/*
 * Builds the packaging page and ties its controls to a ReleaseJob. The constructor makes and
 * connects the widgets, and bind() later supplies the services and creates the job; handlers that
 * need the job do nothing before that. A user's action runs from a widget's signal to a handler,
 * which calls the job inside reportingErrors, and the job reads and sets the controls through
 * Fields. The inner package runs an archiver process through an event-loop runner and is shown by
 * InnerProgressView, while createZips() makes the outer package and reports through Progress. Both
 * views draw on the same progress window parts.
 */
#include "packaging/packaging_tab.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <utility>

#include "info/tag_rows.h"
#include "packaging/release_paths.h"
#include "platform/error.h"
#include "platform/process_runner.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/event_loop_runner.h"
#include "platform/qt/folder_picker.h"
#include "platform/qt/reporting_errors.h"
#include "settings/reg_storage.h"

namespace zembra {

namespace {

// Turns typed (and pasted, and set) letters into lower case.
class LowerCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // The input is changed in place through the reference, and the line edit takes over the
    // changed text. Acceptable is returned for every input, so no character is refused: "README"
    // simply becomes "readme".
    State validate(QString& input, int&) const override {
        input = input.toLower();
        return Acceptable;
    }
};

QLineEdit* makeEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Text beyond maxLength is cut off, also when it is set from code. The validator is a child of the
// edit because a QLineEdit does not take ownership of its validator.
QLineEdit* makeFileNameEdit(const char* name, int maxLength, QWidget* parent) {
    QLineEdit* edit = makeEdit(name, parent);
    edit->setMaxLength(maxLength);
    edit->setValidator(new LowerCaseValidator(edit));
    return edit;
}

// The icon is taken from the parent's style once, when the button is made.
QToolButton* makeFolderButton(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(QObject::tr("Select folder"));
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setAutoRaise(true);
    return button;
}

// The list starts empty; the job fills it later through a ComboOptionList.
QComboBox* makeList(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    // The drivers fill the list later: its width follows the choices it holds then.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// A caption in front of a field, with the field as its buddy.
void addRow(QGridLayout* grid, int row, const QString& caption, QWidget* field,
            QWidget* button = nullptr) {
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    // Without a button the third column of the row stays empty, so fields in rows with and without
    // one still line up.
    if (button) {
        grid->addWidget(button, row, 2);
    }
}

// Text passes between the controls and the model as UTF-8. setTextOf() is the reverse, so folder
// names outside ASCII survive the way there and back.
std::string textOf(const QLineEdit& edit) {
    return edit.text().toStdString();
}

// Setting a different text emits textChanged just as typing does, so slots connected to the field
// run for changes made here too.
void setTextOf(QLineEdit& edit, const std::string& text) {
    edit.setText(QString::fromStdString(text));
}

// A drop-down list as the archiver drivers fill it.
class ComboOptionList : public OptionList {
  public:
    // Keeps a reference, so the combo box has to outlive this object.
    explicit ComboOptionList(QComboBox& combo) : combo_(combo) {}
    // Holds back painting while the list is refilled. Each call needs its endUpdate(), or the list
    // stays frozen on the screen; signals are not held back.
    void beginUpdate() override { combo_.setUpdatesEnabled(false); }
    void endUpdate() override { combo_.setUpdatesEnabled(true); }
    void clear() override { combo_.clear(); }
    void addCaption(const std::string& caption) override {
        combo_.addItem(QString::fromStdString(caption));
    }
    // An index outside the list leaves it without a selection.
    void selectIndex(int index) override {
        // With three entries, index 2 selects the last one, while 3 and -1 both give -1, Qt's
        // value for no selection.
        combo_.setCurrentIndex(index >= 0 && index < combo_.count() ? index : -1);
    }

  private:
    QComboBox& combo_;
};

class EditOptionText : public OptionText {
  public:
    explicit EditOptionText(QLineEdit& edit) : edit_(edit) {}
    void setText(const std::string& text) override { setTextOf(edit_, text); }

  private:
    QLineEdit& edit_;
};

}  // namespace

// The release job as the window's controls hold it.
class PackagingTab::Fields : public ReleaseJobFields {
  public:
    // Dereferences the tab's combo boxes and option field, so the tab's constructor must have
    // built its groups before. The notes, NFO and file_id.diz editors and the tag rows belong to
    // the caller and are held by reference.
    Fields(PackagingTab& tab, const PackagingTabBindings& bindings)
        : tab_(tab),
          tags_(bindings.tags),
          releaseNotesEdit_(bindings.releaseNotesEdit),
          installNotesEdit_(bindings.installNotesEdit),
          nfoMemo_(bindings.nfoMemo),
          fileIdDizMemo_(bindings.fileIdDizMemo),
          volumeSizes_(*tab.volumeSizeCombo_),
          compressions_(*tab.compressionCombo_),
          otherOptions_(*tab.optionsEdit_) {}

    // No copy of the job's values is kept here: each getter reads its control when called, so the
    // job gets what the window shows at that moment.
    std::string sourceFolder() const override { return textOf(*tab_.SourceFolderEdit_); }
    std::string baseFolder() const override { return textOf(*tab_.baseFolderEdit_); }
    std::string targetFolder() const override { return textOf(*tab_.targetFolderEdit_); }
    void setTargetFolder(const std::string& folder) override {
        setTextOf(*tab_.targetFolderEdit_, folder);
    }
    std::string innerName() const override { return textOf(*tab_.innerFilesEdit_); }
    void setInnerName(const std::string& name) override { setTextOf(*tab_.innerFilesEdit_, name); }
    std::string outerName() const override { return textOf(*tab_.outerFilesEdit_); }
    void setOuterName(const std::string& name) override { setTextOf(*tab_.outerFilesEdit_, name); }
    bool recurse() const override { return tab_.recurseCheckBox_->isChecked(); }
    bool copyNfoToBaseFolder() const override { return tab_.saveNFO_->isChecked(); }
    bool writeSfv() const override { return tab_.writeSfv_->isChecked(); }

    OptionList& volumeSizeList() override { return volumeSizes_; }
    OptionList& compressionList() override { return compressions_; }
    OptionText& otherOptionsField() override { return otherOptions_; }
    // The index is -1 while nothing is selected, for example when the list is still empty.
    int volumeSizeIndex() const override { return tab_.volumeSizeCombo_->currentIndex(); }
    int compressionIndex() const override { return tab_.compressionCombo_->currentIndex(); }
    std::string otherOptions() const override { return textOf(*tab_.optionsEdit_); }

    // A real change emits toggled and so comes back to the job through CompressionTypeChange(). If
    // the button is checked already, nothing is emitted and selectArchiver() is not called.
    void selectArchiverButton(Archiver archiver) override {
        tab_.archiverButton(archiver)->setChecked(true);
    }

    TagRows& tags() override { return tags_; }
    TextLines releaseNotes() const override { return displayedLines(releaseNotesEdit_); }
    TextLines installNotes() const override { return displayedLines(installNotesEdit_); }
    TextLines nfoText() const override { return cp437Lines(nfoMemo_); }
    void setNfoText(const TextLines& lines) override { setCp437Lines(nfoMemo_, lines); }
    TextLines fileIdDizText() const override { return cp437Lines(fileIdDizMemo_); }
    void setFileIdDizText(const TextLines& lines) override { setCp437Lines(fileIdDizMemo_, lines); }

  private:
    PackagingTab& tab_;
    TagRows& tags_;
    QPlainTextEdit& releaseNotesEdit_;
    QPlainTextEdit& installNotesEdit_;
    QPlainTextEdit& nfoMemo_;
    QPlainTextEdit& fileIdDizMemo_;
    ComboOptionList volumeSizes_;
    ComboOptionList compressions_;
    EditOptionText otherOptions_;
};

// The progress window as the outer package run drives it.
class PackagingTab::Progress : public OuterProgress {
  public:
    explicit Progress(const ProgressWindowParts& parts) : parts_(parts) {}

    void setLabel(const std::string& text) override {
        parts_.progressLabel.setText(QString::fromStdString(text));
    }
    // A bar whose range is 0 to 0 shows Qt's busy animation; with nothing to zip it stays
    // empty instead.
    void setRange(int maximum) override { parts_.progressBar.setRange(0, std::max(maximum, 1)); }
    void setPosition(int position) override { parts_.progressBar.setValue(position); }
    // Read afresh at each call, so a stop asked for during processEvents() is seen at the run's
    // next look.
    bool cancelled() const override { return parts_.cancelled; }
    int zippedDisks() const override { return parts_.zippedDisks; }
    void setZippedDisks(int disks) override { parts_.zippedDisks = disks; }
    // Runs pending events on the calling thread, so slots of this window can execute in the middle
    // of createZips(). Whatever such a slot changes is changed under a running job.
    void processEvents() override { QCoreApplication::processEvents(); }

  private:
    // The label and the bar are shared with InnerProgressView: the range one view sets stays in
    // force until the other sets its own.
    ProgressWindowParts parts_;
};

// The progress window over the archiver's run: the volume being written, the volumes so far
// and the time, and a bar over the bytes written against the estimate.
class PackagingTab::InnerProgressView : public InnerRunListener {
  public:
    // The runner must be the one the job starts the archiver with, as stop() is called on it;
    // bind() passes the same event-loop runner to both.
    InnerProgressView(const ProgressWindowParts& parts, ProcessRunner& runner)
        : parts_(parts), runner_(runner) {}

    void archiverStarting() override {
        // The range matches perMille(), which progressed() puts on the bar: half of the estimate
        // is position 500.
        parts_.progressBar.setRange(0, 1000);
        parts_.progressBar.setValue(0);
        parts_.progressLabel.setText(QObject::tr("starting the archiver..."));
        // Hands the window the action that stops the archiver. The action captures this view, so
        // the window must not call it after the view is gone. The hook may be empty, and the run
        // then goes on without it.
        if (parts_.showWatching) {
            parts_.showWatching([this] { runner_.stop(); });
        }
    }
    void progressed(const InnerProgress& progress) override {
        // The time is shown as minutes and two-digit seconds, with no hours: 125 seconds give
        // "2:05" and 3725 give "62:05".
        const auto seconds = progress.elapsed.count();
        const QString elapsed =
            QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        // While no volume name is known, the text falls back to the count of volumes and the time.
        parts_.progressLabel.setText(
            progress.writing.empty()
                ? QObject::tr("%1 volumes, %2").arg(progress.volumes).arg(elapsed)
                : QObject::tr("writing %1 (volume %2), %3")
                      .arg(QString::fromStdString(progress.writing))
                      .arg(progress.volumes)
                      .arg(elapsed));
        parts_.progressBar.setValue(progress.perMille());
    }
    // Nothing to do per volume, as progressed() already brings the count and the name to show.
    void volumeFinished(const FinishedVolume&) override {}
    void archiverEnded() override {
        if (parts_.endWatching) {
            parts_.endWatching();
        }
    }

  private:
    ProgressWindowParts parts_;
    ProcessRunner& runner_;
};

// The groups are built before the connections because these use the widget pointers the build
// methods set. A state set while building, such as the checked recurse box, therefore calls no
// handler.
PackagingTab::PackagingTab(QWidget* parent) : QWidget(parent) {
    setObjectName("packagingTab");

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(buildInnerGroup());
    left->addWidget(buildOuterGroup());
    left->addStretch(1);
    // The folder fields take the width the archiver choices do not need.
    top->addLayout(left, 1);
    top->addWidget(buildArchiveTypeGroup(), 0, Qt::AlignTop);

    createOuterPackageButton_ = new QPushButton(tr("&Create"), this);
    createOuterPackageButton_->setObjectName("createOuterPackageButton");

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(createOuterPackageButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(SourceFolderEdit_, &QLineEdit::textChanged, this,
            &PackagingTab::SourceFolderEditChange);
    connect(sourceSpeedButton_, &QToolButton::clicked, this, &PackagingTab::sourceSpeedButtonClick);
    connect(baseSpeedButton_, &QToolButton::clicked, this, &PackagingTab::baseSpeedButtonClick);
    // Changes made from code count as clicks, and only real changes do.
    connect(recurseCheckBox_, &QCheckBox::toggled, this, &PackagingTab::recurseCheckBoxClick);
    connect(saveNFO_, &QCheckBox::toggled, this, &PackagingTab::saveNFOClick);
    connect(writeSfv_, &QCheckBox::toggled, this, &PackagingTab::writeSfvClick);
    // Switching archivers toggles two buttons, the one left and the one chosen. Only the one that
    // becomes checked is passed on; otherwise the archiver just left would be selected in the job
    // as well.
    for (QRadioButton* button : {arjRadioButton_, rarRadioButton_, aceRadioButton_}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked) {
                CompressionTypeChange(button);
            }
        });
    }
    connect(createInnerPackageButton_, &QPushButton::clicked, this,
            &PackagingTab::createInnerPackageButtonClick);
    connect(createOuterPackageButton_, &QPushButton::clicked, this,
            &PackagingTab::createOuterPackageButtonClick);
}

// Defined here because the nested classes are complete only in this source file, and deleting them
// through the tab's owning pointers needs their full definitions.
PackagingTab::~PackagingTab() = default;

// The order matters: the job is given references to the runner and the fields, so both exist
// before it. Services that come in through the bindings stay the caller's and must live as long as
// the tab uses them; only a missing runner or folder picker is replaced by one the tab owns.
void PackagingTab::bind(const PackagingTabBindings& bindings) {
    ProcessRunner* runner = bindings.runner;
    if (!runner) {
        ownRunner_ = std::make_unique<ChildProcessRunner>();
        runner = ownRunner_.get();
    }
    // The window paints and answers while the archiver runs.
    eventLoopRunner_ = std::make_unique<EventLoopRunner>(*runner);
    // From here on runner means the wrapper. The job, the progress view and innerRunning() must
    // share it, since starting, stopping and asking whether it runs have to concern the same
    // object.
    runner = eventLoopRunner_.get();
    innerProgress_ = std::make_unique<InnerProgressView>(bindings.progress, *runner);
    fields_ = std::make_unique<Fields>(*this, bindings);
    progress_ = std::make_unique<Progress>(bindings.progress);
    // job_ is set only after the ReleaseJob constructor has returned. On a first bind(), control
    // changes made during that constructor find job_ null in the handlers and are not sent back to
    // the job.
    job_ = std::make_unique<ReleaseJob>(
        ReleaseJobServices{bindings.registry, bindings.settings, bindings.messages,
                           bindings.statusLine, *runner, bindings.clock, bindings.programFolder},
        *fields_);
    job_->setInnerRunListener(innerProgress_.get());
    folderPicker_ = bindings.folderPicker;
    if (!folderPicker_) {
        ownFolderPicker_ = std::make_unique<DialogFolderPicker>(this);
        folderPicker_ = ownFolderPicker_.get();
    }
    // The addresses are kept for the handlers, which use them only after checking job_; both are
    // set before bind() returns.
    settings_ = &bindings.settings;
    messages_ = &bindings.messages;
    showProgressWindow_ = bindings.progress.showModal;
}

// The one mapping between archivers and buttons. CompressionTypeChange() searches it the other way
// round, so a new archiver needs a case here, an entry in that loop and a connected button.
QRadioButton* PackagingTab::archiverButton(Archiver archiver) const {
    switch (archiver) {
        case Archiver::Arj:
            return arjRadioButton_;
        case Archiver::Rar:
            return rarRadioButton_;
        case Archiver::Ace:
            return aceRadioButton_;
    }
    return nullptr;
}

// Null has two meanings here: there is no job yet, or the job has no last archiver.
QRadioButton* PackagingTab::lastArchiverButton() const {
    if (!job_ || !job_->lastArchiver()) {
        return nullptr;
    }
    return archiverButton(*job_->lastArchiver());
}

// Only a null button has an effect, and only once the job exists: it makes the job forget its last
// archiver. Passing a button changes nothing.
void PackagingTab::setLastArchiverButton(QRadioButton* button) {
    if (job_ && !button) {
        job_->forgetLastArchiver();
    }
}

QGroupBox* PackagingTab::buildInnerGroup() {
    auto* group = new QGroupBox(tr("Inner package information"), this);
    group->setObjectName("innerGroupBox");
    // At most eight characters, in lower case: pasting "MyRelease1" into the empty field leaves
    // "myreleas".
    innerFilesEdit_ = makeFileNameEdit("innerFilesEdit", 8, group);
    SourceFolderEdit_ = makeEdit("SourceFolderEdit", group);
    sourceSpeedButton_ = makeFolderButton("sourceSpeedButton", group);
    createInnerPackageButton_ = new QPushButton(tr("C&reate"), group);
    createInnerPackageButton_->setObjectName("createInnerPackageButton");
    // Matches the source field, which starts empty; SourceFolderEditChange() keeps the two in step
    // afterwards.
    createInnerPackageButton_->setEnabled(false);

    auto* grid = new QGridLayout(group);
    addRow(grid, 0, tr("Filenames:"), innerFilesEdit_);
    addRow(grid, 1, tr("Source folder:"), SourceFolderEdit_, sourceSpeedButton_);
    grid->addWidget(createInnerPackageButton_, 2, 1, Qt::AlignRight);
    return group;
}

QGroupBox* PackagingTab::buildOuterGroup() {
    auto* group = new QGroupBox(tr("Outer package information"), this);
    group->setObjectName("outerGroupBox");
    targetFolderEdit_ = makeEdit("targetFolderEdit", group);
    // The outer name is limited to six characters, two fewer than the inner one.
    outerFilesEdit_ = makeFileNameEdit("outerFilesEdit", 6, group);
    baseFolderEdit_ = makeEdit("baseFolderEdit", group);
    baseSpeedButton_ = makeFolderButton("baseSpeedButton", group);
    saveNFO_ = new QCheckBox(tr("Copy NFO to Base Folder"), group);
    saveNFO_->setObjectName("saveNFO");
    saveNFO_->setToolTip(tr("Enable this to copy the NFO to the base folder."));
    writeSfv_ = new QCheckBox(tr("Write SFV"), group);
    writeSfv_->setObjectName("writeSfvCheckBox");
    writeSfv_->setToolTip(
        tr("Enable this to write <outer name>.sfv with the CRC-32 of every "
           "ZIP into the target folder."));

    auto* grid = new QGridLayout(group);
    addRow(grid, 0, tr("Target folder:"), targetFolderEdit_);
    addRow(grid, 1, tr("Filenames:"), outerFilesEdit_);
    addRow(grid, 2, tr("Base folder:"), baseFolderEdit_, baseSpeedButton_);
    // One above the other: side by side they need more width than the column has.
    grid->addWidget(saveNFO_, 3, 1);
    grid->addWidget(writeSfv_, 4, 1);
    return group;
}

QGroupBox* PackagingTab::buildArchiveTypeGroup() {
    auto* group = new QGroupBox(tr("Inner archive type"), this);
    group->setObjectName("archiveTypeGroupBox");
    // The three buttons share the group as their parent, which makes them exclusive: checking one
    // clears the others. None is checked here, so no archiver is chosen until the job or the user
    // does it.
    arjRadioButton_ = new QRadioButton(tr("ARJ  (recommended for small releases)"), group);
    arjRadioButton_->setObjectName("arjRadioButton");
    rarRadioButton_ = new QRadioButton(tr("RAR (recommended for large releases)"), group);
    rarRadioButton_->setObjectName("rarRadioButton");
    aceRadioButton_ = new QRadioButton(tr("ACE  (might compress better than RAR)"), group);
    aceRadioButton_->setObjectName("aceRadioButton");
    recurseCheckBox_ = new QCheckBox(tr("Recurse subfolders"), group);
    recurseCheckBox_->setObjectName("recurseCheckBox");
    recurseCheckBox_->setChecked(true);
    volumeSizeCombo_ = makeList("volumeSizeCombo", group);
    compressionCombo_ = makeList("compressionCombo", group);
    optionsEdit_ = makeEdit("optionsEdit", group);

    auto* layout = new QVBoxLayout(group);
    layout->addWidget(arjRadioButton_);
    layout->addWidget(rarRadioButton_);
    layout->addWidget(aceRadioButton_);
    layout->addWidget(recurseCheckBox_);
    // Each caption above its field, so that a list has the group's whole width for its
    // longest choice ("good compression (default)") at every scale.
    for (auto [caption, field] :
         {std::pair{tr("Volume size:"), static_cast<QWidget*>(volumeSizeCombo_)},
          std::pair{tr("Compression:"), static_cast<QWidget*>(compressionCombo_)},
          std::pair{tr("Other options:"), static_cast<QWidget*>(optionsEdit_)}}) {
        auto* label = new QLabel(caption, group);
        // The buddy ties the caption to its field for keyboard shortcuts and accessibility,
        // although the two are separate items of the layout.
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field);
    }
    return group;
}

// Follows text set from code as well, so picking a folder with the button enables Create without a
// further step.
void PackagingTab::SourceFolderEditChange() {
    createInnerPackageButton_->setEnabled(!SourceFolderEdit_->text().isEmpty());
}

void PackagingTab::sourceSpeedButtonClick() {
    if (!job_) {
        return;
    }
    // The field's present text is passed to the picker. An error raised while picking leaves field
    // and setting as they were, because both are written only after selectFolder() has returned.
    reportingErrors(*messages_, [this] {
        setTextOf(*SourceFolderEdit_,
                  folderPicker_->selectFolder("Select source folder for packing...",
                                              textOf(*SourceFolderEdit_)));
        settings_->write(setting::kLastSourceDir, textOf(*SourceFolderEdit_));
    });
}

void PackagingTab::baseSpeedButtonClick() {
    if (!job_) {
        return;
    }
    reportingErrors(*messages_, [this] {
        // The fallback is the folder picked last, not the field's text.
        const std::string lastPicked = settings_->read(setting::kLastBaseDir);
        setTextOf(*baseFolderEdit_,
                  folderPicker_->selectFolder("Select base folder...", lastPicked));
        // Stores what the field shows now, which the next click reads back as its fallback.
        settings_->write(setting::kLastBaseDir, textOf(*baseFolderEdit_));
    });
}

// A toggle before bind() is not reported, but the job can still read the state of the box through
// Fields::recurse().
void PackagingTab::recurseCheckBoxClick(bool checked) {
    if (job_) {
        reportingErrors(*messages_, [this, checked] { job_->recurseChanged(checked); });
    }
}

void PackagingTab::saveNFOClick(bool checked) {
    if (job_) {
        reportingErrors(*messages_, [this, checked] { job_->copyNfoChanged(checked); });
    }
}

void PackagingTab::writeSfvClick(bool checked) {
    if (job_) {
        reportingErrors(*messages_, [this, checked] { job_->writeSfvChanged(checked); });
    }
}

void PackagingTab::CompressionTypeChange(QRadioButton* button) {
    if (!job_) {
        return;
    }
    // Finds the archiver whose button was checked. The buttons are distinct, so at most one round
    // of the loop calls the job.
    for (Archiver archiver : {Archiver::Arj, Archiver::Rar, Archiver::Ace}) {
        if (archiverButton(archiver) == button) {
            reportingErrors(*messages_, [this, archiver] { job_->selectArchiver(archiver); });
        }
    }
}

// False before bind() too, when there is no runner to ask.
bool PackagingTab::innerRunning() const {
    return eventLoopRunner_ && eventLoopRunner_->running();
}

// Does nothing when no archiver is running, so callers need not ask first.
void PackagingTab::cancelInnerRun() {
    if (innerRunning()) {
        eventLoopRunner_->stop();
    }
}

void PackagingTab::createInnerPackageButtonClick() {
    // The event loop keeps turning during the run, so this slot could be entered again; the check
    // keeps a second archiver from being started.
    if (job_ && !innerRunning()) {
        // Nothing of the job changes while the archiver runs.
        setEnabled(false);
        // The destructor enables the tab again on every way out, an exception included. It runs
        // after reportingErrors() has returned, so the tab is still disabled while a problem is
        // being shown.
        struct EnableAfterwards {
            QWidget& tab;
            ~EnableAfterwards() { tab.setEnabled(true); }
        } enableAfterwards{*this};
        reportingErrors(*messages_, [this] {
            // The model refuses what cannot run and makes the default base folder; the window
            // words what stopped it.
            const ReleaseJob::InnerResult result = job_->createInnerPackage();
            // An empty problem means there is nothing to tell the user, and no message appears.
            if (!result.problem.empty()) {
                messages_->showMessage(result.problem);
            }
        });
    }
}

// Makes no ZIPs itself: it asks the job whether the package may be made and then opens the
// progress window. The work is done in createZips().
void PackagingTab::createOuterPackageButtonClick() {
    if (!job_) {
        return;
    }
    // Starts as false so that an error raised by the check keeps the progress window closed.
    bool mayCreate = false;
    reportingErrors(*messages_, [this, &mayCreate] { mayCreate = job_->mayCreateOuterPackage(); });
    if (mayCreate && showProgressWindow_) {
        showProgressWindow_();
    }
}

// Returns whether nothing failed, not whether the release is finished: a run cancelled after two
// of five disks, with no failure, returns true. Without a job it returns true as well, as there
// was nothing to do.
bool PackagingTab::createZips() {
    if (!job_) {
        return true;
    }
    // Stays false when createZips() raises an error, so the caller sees a failed run although no
    // result came back.
    bool complete = false;
    reportingErrors(*messages_, [this, &complete] {
        const OuterResult result = job_->createZips(*progress_);
        complete = result.nothingFailed();
        // Failure is tested first because a cancelled run can have failed too, and then the
        // failure is what the user must hear. With nothing failed, a cancelled run gets its own
        // message about the disks done.
        if (!complete) {
            messages_->showMessage(describeOuterResult(result));
        } else if (result.cancelled) {
            messages_->showMessage(describeCancelledRun(result));
        }
        // Called for every outcome, as the result itself tells whether a check was made.
        showReleaseCheck(result);
    });
    return complete;
}

void PackagingTab::showReleaseCheck(const OuterResult& result) {
    // Only a finished release is checked; its findings hold the warnings about the texts
    // too, as they are found again in the ZIPs.
    if (result.releaseCheck) {
        // An empty list of findings is shown as well; only a missing check shows nothing.
        const std::vector<release_check::Finding>& findings = result.releaseCheck->findings;
        messages_->showDetails(releaseCheckSummary(findings), releaseCheckDetails(findings));
    }
}

// The names are proposed anew each time this is called, not just the first time; before bind() it
// has no effect.
void PackagingTab::packagingTabShown() {
    if (job_) {
        reportingErrors(*messages_, [this] { job_->proposeNames(); });
    }
}

}  // namespace zembra
