/*
 * Builds the main window and ties its pages, menus and settings store together. The constructor
 * makes the store, the status line and the pages; attachWindows then binds the packaging tab to
 * them and to the progress window, and showing the window loads the stored release job into the
 * controls. The tag rows are shared by the grid, the packaging tab and the two generate commands,
 * which fill the NFO and file_id.diz editors. Closing the window stores its placement, and the
 * next load puts it back.
 */
#include "app/main_form.h"

#include <charconv>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/artwork.h"
#include "app/dialog_runner.h"
#include "app/nfo_display_form.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "app/tag_grid.h"
#include "dupe/dupe_tab.h"
#include "info/info_generation.h"
#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_export.h"
#include "packaging/info_settings.h"
#include "packaging/packaging_tab.h"
#include "packaging/release_paths.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/label_status_line.h"
#include "platform/qt/locale.h"
#include "platform/qt/reporting_errors.h"
#include "platform/qt/shell.h"
#include "platform/qt/status_text.h"
#include "platform/qt/window_placement.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"

namespace zembra {

namespace {

constexpr int kDesignedWidth = 676;
constexpr int kDesignedHeight = 490;
// Below this the packaging tab's groups no longer show their captions and fields whole.
constexpr int kMinimumWidth = 660;
constexpr int kMinimumHeight = 420;

// A stored number as text; anything else ends the command, as a failed conversion does.
int toWholeNumber(const std::string& text) {
    int number = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over here:
    // "+100" gives 100.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [end, error] = std::from_chars(first, last, number);
    // from_chars stops at the first character that is no digit and still reports success, so "12x"
    // is caught only by end != last. Empty text and a lone "+" leave first equal to last, and a
    // number too large for int sets error.
    if (first == last || error != std::errc() || end != last) {
        throw Error("'" + text + "' is not a valid integer value");
    }
    return number;
}

// The one local folder being dragged, if that is what the drag holds.
std::optional<QString> draggedFolder(const QMimeData* data) {
    // The order matters: urls()[0] is read only once there is known to be exactly one entry.
    // Several folders at once, or a web address, give no folder.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls()[0].isLocalFile()) {
        return std::nullopt;
    }
    // Cleaning drops a trailing slash, so "/data/rel/" and "/data/rel" arrive as the same text.
    const QString path = QDir::cleanPath(data->urls()[0].toLocalFile());
    if (!QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    return path;
}

// Takes a dragged folder as a copy or a link of it, never as a move: a file manager that is
// told "moved" deletes its own entry.
bool acceptCopyOrLink(QDropEvent& event) {
    const Qt::DropAction proposed = event.proposedAction();
    if (proposed == Qt::CopyAction || proposed == Qt::LinkAction) {
        event.acceptProposedAction();
        return true;
    }
    // Reached when the drag proposes something else, such as a move. If a copy is among the
    // possible actions it is chosen before a link; a drag that allows nothing but a move is
    // refused below.
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event.possibleActions() & action) {
            // The action is set first and then confirmed with accept(); acceptProposedAction()
            // would put the proposed move back.
            event.setDropAction(action);
            event.accept();
            return true;
        }
    }
    event.ignore();
    return false;
}

// Adds a menu entry and returns it so that the caller can connect it in the same statement. The
// object name is a fixed handle that stays the same when the caption is translated; without a
// shortcut argument the empty key sequence assigns none.
QAction* addCommand(QMenu* menu, const char* name, const QString& caption,
                    const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    return action;
}

}  // namespace

TmainForm::TmainForm(const AppServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName("mainForm");
    setWindowTitle("Zembra");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDesignedWidth, kDesignedHeight);

    // The store and, below, the status line have to exist before buildPages, because the
    // dupe-checking tab is given references to both of them.
    settings_ = std::make_unique<TRegStorage>(services_.registry);

    statusText_ = new StatusText(tr("Ready..."));
    statusText_->setObjectName("statusText");
    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(statusText_, 1);
    statusLine_ = std::make_unique<LabelStatusLine>(*statusText_);

    buildMenus();
    buildPages();

    // Ctrl+Q closes the window as its close box does, so the placement is kept.
    auto* quit = new QAction(this);
    quit->setObjectName("quitShortcut");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With the application as its context the shortcut is not tied to this window being the active
    // one, as a window shortcut would be.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);

    // Ctrl+Tab and Ctrl+PageDown turn the page, Ctrl+Shift+Tab and Ctrl+PageUp turn it back,
    // from every control: the tag grid and its cell editor would take them as moves otherwise.
    auto turnPage = [this](const char* name, QList<QKeySequence> keys, int step) {
        auto* turn = new QAction(this);
        turn->setObjectName(name);
        turn->setShortcuts(keys);
        turn->setShortcutContext(Qt::WindowShortcut);
        connect(turn, &QAction::triggered, this, [this, step] {
            const int count = pages_->count();
            // Adding count keeps the sum from going negative when turning back. With seven pages,
            // back from page 0 gives (0 - 1 + 7) % 7 = 6, and forward from page 6 gives (6 + 1 +
            // 7) % 7 = 0.
            pages_->setCurrentIndex((pages_->currentIndex() + step + count) % count);
        });
        addAction(turn);
    };
    turnPage("nextPageShortcut",
             {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // Qt reports Shift+Tab as the key Backtab, with or without the Shift modifier set, so both
    // forms are listed.
    turnPage("previousPageShortcut",
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
              QKeySequence(Qt::CTRL | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
             -1);

    // A folder dropped on the window or on the source field becomes the source folder.
    setAcceptDrops(true);
    // The field handles drags itself, so they would not reach this window's own drag handlers; the
    // filter sees them first. It can be installed only after buildPages has made the packaging
    // tab.
    packagingTab_->sourceFolderEdit()->installEventFilter(this);

    // Any stored size is taken, also one smaller than the contents want.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);

    // The marker is passed as the default, so getting it back means that no state is stored. It is
    // read here, before closeEvent can write one, and used up by the first showing.
    centreOnFirstShow_ =
        settings_->readInteger(setting::kWindowState.name, setting::kWindowStateNeverStored) ==
        setting::kWindowStateNeverStored;
}

// Defined here because the header only declares TRegStorage and StatusLine, and a unique_ptr needs
// the complete type to delete its object.
TmainForm::~TmainForm() = default;

// Call this before the window is first shown. Loading the release job opens the options window and
// the splash picture only if their pointers are set, and passes over them without a word
// otherwise.
void TmainForm::attachWindows(TsplashForm& splash, QDialog& options, TprogressForm& progress,
                              TnfoDisplayForm& nfoDisplay) {
    splashForm_ = &splash;
    optionForm_ = &options;
    progressForm_ = &progress;
    nfoDisplayForm_ = &nfoDisplay;

    // The tab gets references to this window's store, tag rows and editors instead of copies, so
    // it works on what the user sees at that moment. They therefore have to stay in place as long
    // as the tab uses them; buildPages must have made the editors already.
    packagingTab_->bind({
        .registry = services_.registry,
        .settings = *settings_,
        .messages = services_.messages,
        .statusLine = *statusLine_,
        .clock = services_.clock,
        .programFolder = services_.programFolder,
        .tags = tags_,
        .releaseNotesEdit = *releaseNotesEdit_,
        .installNotesEdit = *installNotesEdit_,
        .nfoMemo = *nfoMemo_,
        .fileIdDizMemo = *fileIdDizMemo_,
        .progress = {.progressLabel = *progress.progressLabel(),
                     .progressBar = *progress.progressBar(),
                     .cancelled = progress.cancelled,
                     .zippedDisks = progress.zippedDisks,
                     .showModal = [this] { services_.dialogs.run(*progressForm_); },
                     .showWatching =
                         [&progress](std::function<void()> cancel) {
                             progress.showWatching(std::move(cancel));
                         },
                     .endWatching = [&progress] { progress.endWatching(); }},
    });
    progress.setOwner(this);
    // Hands the progress window the tab's zip step as a callback; the result of createZips goes
    // back to the progress window.
    progress.setActivationHook([this] { return packagingTab_->createZips(); });
}

void TmainForm::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("File1");
    connect(addCommand(file, "Explorebasefolder1", tr("&Explore base folder"),
                       QKeySequence(Qt::CTRL | Qt::Key_E)),
            &QAction::triggered, this, &TmainForm::Explorebasefolder1Click);
    file->addSeparator();
    connect(addCommand(file, "Quit1", tr("E&xit")), &QAction::triggered, this,
            &TmainForm::Quit1Click);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName("Edit1");
    QMenu* shortcut = edit->addMenu(tr("&Create shortcut"));
    shortcut->setObjectName("Createshortcut1");
    connect(addCommand(shortcut, "Desktop1", tr("Desktop")), &QAction::triggered, this,
            &TmainForm::Desktop1Click);
    connect(addCommand(shortcut, "StartMenu1", tr("Start menu")), &QAction::triggered, this,
            &TmainForm::StartMenu1Click);
    connect(addCommand(shortcut, "Startmenuprograms1", tr("Programs")), &QAction::triggered, this,
            &TmainForm::Startmenuprograms1Click);
    edit->addSeparator();
    connect(
        addCommand(edit, "Preferences1", tr("&Preferences"), QKeySequence(Qt::CTRL | Qt::Key_P)),
        &QAction::triggered, this, &TmainForm::Preferences1Click);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName("Help1");
    connect(addCommand(help, "HelpTopics1", tr("&Help Topics"), QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, &TmainForm::HelpTopics1Click);
    connect(addCommand(help, "Readme1", tr("&Readme")), &QAction::triggered, this,
            &TmainForm::Readme1Click);
    help->addSeparator();
    connect(addCommand(help, "About1", tr("&About..."), QKeySequence(Qt::CTRL | Qt::Key_A)),
            &QAction::triggered, this, &TmainForm::About1Click);
}

// Puts an editor on a new page, with an optional button below it; a null button leaves that row
// out. The layout makes the page the parent of both, and the stretch of 1 gives the editor all the
// height the button does not need.
QWidget* TmainForm::buildEditorPage(const char* name, QPlainTextEdit* editor, QToolButton* button) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(editor, 1);
    if (button) {
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return page;
}

// Makes the pages in the order in which their tabs appear. Every control that attachWindows,
// loadReleaseJob and the event filter use is created here, so this runs once, in the constructor,
// ahead of them.
void TmainForm::buildPages() {
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pages");
    // Narrower tabs, so that all seven fit the designed width.
    pages_->setStyleSheet("QTabBar::tab { padding: 4px 6px; }");
    setCentralWidget(pages_);

    StringGrid_ = new QTableWidget(0, 2);
    StringGrid_->setObjectName("StringGrid");
    StringGrid_->horizontalHeader()->hide();
    StringGrid_->verticalHeader()->hide();
    StringGrid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid_->verticalHeader()->setDefaultSectionSize(18);
    StringGrid_->setColumnWidth(0, 150);
    StringGrid_->setColumnWidth(1, 400);
    // The value column fills the grid's width, however wide the window is.
    StringGrid_->horizontalHeader()->setStretchLastSection(true);
    StringGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid_->setTabKeyNavigation(true);
    // The value cell's editor opens as soon as the cell becomes current.
    StringGrid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The grid object works on the same tag rows that loading fills and the generate commands
    // read, so there is no second copy of the tags to keep in step.
    tagGrid_ = new TagGrid(*StringGrid_, tags_);
    auto* general = new QWidget;
    general->setObjectName("generalTab");
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(StringGrid_);
    pages_->addTab(general, tr("Release Information"));

    releaseNotesEdit_ = new QPlainTextEdit;
    releaseNotesEdit_->setObjectName("releaseNotesEdit");
    pages_->addTab(buildEditorPage("releaseNotesTab", releaseNotesEdit_, nullptr),
                   tr("Release Notes"));

    installNotesEdit_ = new QPlainTextEdit;
    installNotesEdit_->setObjectName("installNotesEdit");
    pages_->addTab(buildEditorPage("installNotesTab", installNotesEdit_, nullptr),
                   tr("Installation notes"));

    // Gives both info editors the same set-up. Lines start unwrapped, and the view options loaded
    // later may turn wrapping on for both.
    auto makeInfoEditor = [](const char* name) {
        auto* editor = new NfoEditor;
        editor->setObjectName(name);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        makeCp437Editor(*editor);
        return editor;
    };
    auto makeGenerateButton = [](const char* name, const QString& hint) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setAutoRaise(true);
        button->setIcon(QIcon(generatePicture()));
        button->setIconSize(QSize(24, 24));
        return button;
    };

    auto* nfoEditor = makeInfoEditor("nfoMemo");
    addExportPngAction(*nfoEditor);
    // The member has the base type QPlainTextEdit, while the local variable keeps the NfoEditor
    // type for the list of editors further down.
    nfoMemo_ = nfoEditor;
    createNFOButton_ = makeGenerateButton("createNFOButton", tr("Generate NFO"));
    connect(createNFOButton_, &QToolButton::clicked, this, &TmainForm::createNFOButtonClick);
    pages_->addTab(buildEditorPage("nfoTab", nfoMemo_, createNFOButton_), tr("nfo file"));

    fileIdDizMemo_ = makeInfoEditor("fileIdDizMemo");
    createFileIdDizButton_ =
        makeGenerateButton("createFileIdDizButton", tr("Generate file_id.diz"));
    connect(createFileIdDizButton_, &QToolButton::clicked, this,
            &TmainForm::createFileIdDizButtonClick);
    pages_->addTab(buildEditorPage("fileIdDizTab", fileIdDizMemo_, createFileIdDizButton_),
                   tr("file_id.diz"));
    // The cast holds because makeInfoEditor made this editor as an NfoEditor; another kind of
    // editor in fileIdDizMemo_ would break it.
    nfoEditors_ = {nfoEditor, static_cast<NfoEditor*>(fileIdDizMemo_)};
    for (NfoEditor* editor : nfoEditors_) {
        // The editor pointer is captured by value, so each connection keeps its own editor after
        // the loop has moved on.
        connect(editor, &NfoEditor::viewOptionsChanged, this,
                [this, editor] { nfoViewOptionsChanged(*editor); });
    }

    packagingTab_ = new PackagingTab;
    auto* package = new QWidget;
    package->setObjectName("packageTab");
    auto* packageLayout = new QVBoxLayout(package);
    packageLayout->setContentsMargins(0, 0, 0, 0);
    // This makes the package widget the tab's parent, which pagesChange relies on to recognise the
    // packaging page. Another widget in between would have to be reflected there.
    packageLayout->addWidget(packagingTab_);
    pages_->addTab(package, tr("Packaging"));

    // The callback looks at nfoDisplayForm_ when it is called, not now: the pointer is still null
    // here and is set by attachWindows.
    dupeTab_ = new DupeTab(*settings_, services_.messages, *statusLine_,
                           [this](const std::vector<std::string>& lines) {
                               if (nfoDisplayForm_) {
                                   nfoDisplayForm_->showNfo(lines);
                               }
                           });
    pages_->addTab(dupeTab_, tr("Dupe-checking"));

    pages_->setCurrentIndex(0);
    // Connected last, because adding the first page already changes the current index; pagesChange
    // would otherwise run while the pages are still being made.
    connect(pages_, &QTabWidget::currentChanged, this, &TmainForm::pagesChange);
}

void TmainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the showing of the window, not its return from the task bar.
    if (!event->spontaneous()) {
        // Runs at every showing by the program itself, so hiding the window and showing it again
        // loads the release job anew over what the controls held.
        FormShow();
    }
}

void TmainForm::FormShow() {
    // Centred only on the very first showing, with the size the release job restored; also
    // when loading ends early with an error.
    struct CentreAfterwards {
        TmainForm& form;
        ~CentreAfterwards() {
            if (form.centreOnFirstShow_) {
                // Cleared so that later showings leave the window where the user put it. The
                // destructor runs after loadReleaseJob has restored the size, which the centring
                // needs.
                form.centreOnFirstShow_ = false;
                centreClientArea(form);
            }
        }
    } centreAfterwards{*this};
    reportingErrors(services_.messages, [this] { loadReleaseJob(); });
}

void TmainForm::loadReleaseJob() {
    packagingTab_->setLastArchiverButton(nullptr);

    // If the settings key cannot be opened, the options window comes first. Its result is not
    // looked at: after a cancel the loading still goes on with what the settings return.
    if (!settings_->openKey() && optionForm_) {
        services_.dialogs.run(*optionForm_);
    }

    // A stored version that is no number throws here, and then nothing below is loaded: the
    // controls and the placement stay as they were.
    checkVersion();

    QLineEdit* sourceFolder = packagingTab_->sourceFolderEdit();
    // Exactly one folder argument takes the place of the stored source folder; with two or more
    // the stored one is used, as with none.
    if (services_.arguments.size() == 1) {
        sourceFolder->setText(QString::fromStdString(services_.arguments[0]));
        statusLine_->setStatusText("ready... [initialized with source folder: \"" +
                                   sourceFolder->text().toStdString() + "\"]");
    } else {
        sourceFolder->setText(QString::fromStdString(settings_->read(setting::kLastSourceDir)));
    }

    // The stored numbers are 0 for ARJ, 1 for RAR and 2 for ACE. Any other number leaves the radio
    // buttons as they are, so a new archiver needs its own case here.
    switch (settings_->read(setting::kLastArchiver)) {
        case 0:
            packagingTab_->arjRadioButton()->setChecked(true);
            break;
        case 1:
            packagingTab_->rarRadioButton()->setChecked(true);
            break;
        case 2:
            packagingTab_->aceRadioButton()->setChecked(true);
            break;
        default:
            break;
    }

    packagingTab_->saveNFO()->setChecked(settings_->read(setting::kSaveNfoInBaseFolder));
    packagingTab_->writeSfvCheckBox()->setChecked(settings_->read(setting::kWriteSfv));
    loadTagRows(tags_, *settings_);
    packagingTab_->recurseCheckBox()->setChecked(settings_->read(setting::kRecurseFolders));
    packagingTab_->baseFolderEdit()->setText(
        QString::fromStdString(settings_->read(setting::kPackagedFolder)));
    // Both editors go back to the clean texts here, so a reload replaces what was generated or
    // typed in them.
    setCp437Lines(*nfoMemo_, loadCleanNfo(*settings_, services_.programFolder));
    setCp437Lines(*fileIdDizMemo_, loadCleanFileIdDiz(*settings_, services_.programFolder));
    loadNfoViewOptions();
    // Comes after loadTagRows, so that the date goes into the loaded rows and is not overwritten
    // by them.
    putTodaysDate(tags_, services_.clock, localeDateSeparator());
    restorePlacement();
}

void TmainForm::loadNfoViewOptions() {
    const int step = settings_->read(setting::kNfoZoomStep);
    // A stored step outside the range gives the default step, not the nearest valid one: with 10
    // steps, 9 is kept, while 10 and -1 both become the default.
    applyNfoViewOptions(step >= 0 && step < zoomStepCount() ? step : defaultZoomStep(),
                        settings_->read(setting::kNfoDesktopColours),
                        settings_->read(setting::kNfoWrapLongLines));
}

void TmainForm::nfoViewOptionsChanged(const NfoEditor& changed) {
    // The editors' setters may report a change in turn. While applyNfoViewOptions runs, such
    // reports end here; otherwise the two editors could set each other off, and loading the
    // options would write them straight back.
    if (applyingNfoViewOptions_) {
        return;
    }
    // Both editors follow before anything is stored, so the view stays changed for this session
    // even when writing the settings fails.
    applyNfoViewOptions(changed.zoomStep(), changed.desktopColours(), changed.wrapLongLines());
    reportingErrors(services_.messages, [this, &changed] {
        settings_->write(setting::kNfoZoomStep, changed.zoomStep());
        settings_->write(setting::kNfoDesktopColours, changed.desktopColours());
        settings_->write(setting::kNfoWrapLongLines, changed.wrapLongLines());
    });
}

// Brings both editors to the same three options, including the one in which the user made the
// change. The flag must cover the whole loop, since each setter may emit viewOptionsChanged.
void TmainForm::applyNfoViewOptions(int zoomStep, bool desktopColours, bool wrapLongLines) {
    applyingNfoViewOptions_ = true;
    for (NfoEditor* editor : nfoEditors_) {
        editor->setZoomStep(zoomStep);
        editor->setDesktopColours(desktopColours);
        editor->setWrapLongLines(wrapLongLines);
    }
    applyingNfoViewOptions_ = false;
}

void TmainForm::checkVersion() {
    const int stored = toWholeNumber(settings_->read(setting::kCurrentVersion));
    // A stored 90 is below 100: the about window is shown and "100" is written, so the next load
    // finds them equal and does neither. A stored 110 brings the warning and is left in place, so
    // the warning returns at each load.
    if (stored < kVersionNumber) {
        About1Click();
        settings_->write(setting::kCurrentVersion, std::to_string(kVersionNumber));
    } else if (stored > kVersionNumber) {
        services_.messages.showMessage(
            "Warning: Later version has been installed. This is version 1.00");
    }
}

void TmainForm::restorePlacement() {
    // Read in this order: left, top, width, height.
    const int left = settings_->read(setting::kWindowLeft);
    const int top = settings_->read(setting::kWindowTop);
    const int width = settings_->read(setting::kWindowWidth);
    const int height = settings_->read(setting::kWindowHeight);
    // The rectangle is set also when the stored state is maximized or minimized. closeEvent leaves
    // the four numbers alone in those states, so they still describe the last normal placement, to
    // which the window can return.
    placeClientArea(*this, QRect(left, top, width, height));
    // Only the maximized and minimized flags are taken out; other state flags of the window are
    // carried over.
    const Qt::WindowStates normal = windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    switch (settings_->read(setting::kWindowState)) {
        case 0:
            setWindowState(normal);
            break;
        case 1:
            setWindowState(normal | Qt::WindowMaximized);
            break;
        case 2:
            setWindowState(normal | Qt::WindowMinimized);
            break;
        default:
            break;
    }
}

void TmainForm::closeEvent(QCloseEvent* event) {
    // Closing while the archiver runs stops it; the window stays until its run has ended.
    if (packagingTab_->innerRunning()) {
        event->ignore();
        // Only asks the run to stop. This close request is dropped, not kept for later, so nothing
        // in this handler closes the window once the run has ended.
        packagingTab_->cancelInnerRun();
        return;
    }
    // The window closes and the program ends also when storing the placement fails.
    event->accept();
    // Declared after the early return above, so a refused close does not emit closed(); from here
    // on the signal goes out however the function is left.
    struct EndAfterwards {
        TmainForm& form;
        ~EndAfterwards() { emit form.closed(); }
    } endAfterwards{*this};

    const Qt::WindowStates state = windowState();
    // Minimized is tested first, so a window that was maximized and then minimized has both flags
    // and is stored as 2. The numbers match the cases in restorePlacement.
    const int stored = state & Qt::WindowMinimized ? 2 : state & Qt::WindowMaximized ? 1 : 0;
    settings_->write(setting::kWindowState, stored);
    // The rectangle of a maximized window is about the size of the screen; storing it would lose
    // the normal size that restorePlacement needs.
    if (stored == 0) {
        // The client area, as restorePlacement puts it back.
        const QRect client = geometry();
        settings_->write(setting::kWindowLeft, client.x());
        settings_->write(setting::kWindowTop, client.y());
        settings_->write(setting::kWindowWidth, client.width());
        settings_->write(setting::kWindowHeight, client.height());
    }
}

// Replaces the source field's text and gives the same status line as a start with one folder. It
// writes no setting itself.
void TmainForm::takeDroppedFolder(const QString& folder) {
    QLineEdit* sourceFolder = packagingTab_->sourceFolderEdit();
    sourceFolder->setText(folder);
    statusLine_->setStatusText("ready... [initialized with source folder: \"" +
                               sourceFolder->text().toStdString() + "\"]");
}

void TmainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only to a widget that has accepted the drag, so without this dropEvent
    // would not be called.
    if (draggedFolder(event->mimeData())) {
        acceptCopyOrLink(*event);
    }
}

void TmainForm::dropEvent(QDropEvent* event) {
    if (std::optional<QString> folder = draggedFolder(event->mimeData())) {
        // The action is settled again at the drop, since the modifier keys may have changed since
        // the drag came in; a refused drop leaves the source field alone.
        if (acceptCopyOrLink(*event)) {
            takeDroppedFolder(*folder);
        }
    }
}

bool TmainForm::eventFilter(QObject* watched, QEvent* event) {
    // The source field would paste the folder's address as text; it takes the folder instead.
    if (watched == packagingTab_->sourceFolderEdit() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop)) {
        // The cast covers all three event types, because QDragEnterEvent and QDragMoveEvent both
        // derive from QDropEvent.
        auto* drop = static_cast<QDropEvent*>(event);
        if (std::optional<QString> folder = draggedFolder(drop->mimeData())) {
            // Entering and moving only accept the drag, so that the cursor shows the right action;
            // the folder is taken at the drop itself.
            if (acceptCopyOrLink(*drop) && event->type() == QEvent::Drop) {
                takeDroppedFolder(*folder);
            }
            // Keeps the event from the field, also when the action was refused. Drags of anything
            // but a single folder, such as plain text, go on to the field's usual handling.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TmainForm::Explorebasefolder1Click() {
    // The shell knows no "~"; and the default folder, made when a release first needs it,
    // is made here too so that there is something to open.
    const std::string baseFolder = packagingTab_->baseFolderEdit()->text().toStdString();
    createDefaultBaseFolder(baseFolder, packagingTab_->releaseJob().baseDirectory());
    services_.shell.execute({ShellRequest::Verb::Explore, expandHomeFolder(baseFolder), ""});
}

void TmainForm::Quit1Click() {
    // Ends the event loop without closing the window, so the placement is not stored.
    QCoreApplication::exit(0);
}

void TmainForm::Desktop1Click() {
    createShortcut("Desktop");
}
void TmainForm::StartMenu1Click() {
    createShortcut("Startmenu");
}
void TmainForm::Startmenuprograms1Click() {
    createShortcut("Programs");
}

// Runs the script in the program's folder with the place as its argument. The three places are
// fixed words that the script has to know, so unlike the menu captions they are not translated.
void TmainForm::createShortcut(const std::string& place) {
    const std::string script = (services_.programFolder / "Create Shortcut.sh").string();
    if (!services_.shell.execute({ShellRequest::Verb::Open, script, place})) {
        services_.messages.showMessage(
            "Unable to execute \"Create Shortcut.sh\". File is missing or cannot be run.");
    }
}

void TmainForm::Preferences1Click() {
    // Only an accepted options window reloads the job. The reload covers everything loadReleaseJob
    // sets, so unsaved entries in those controls and the current window placement give way to the
    // stored ones.
    if (optionForm_ && services_.dialogs.run(*optionForm_) == QDialog::Accepted) {
        reportingErrors(services_.messages, [this] { loadReleaseJob(); });
    }
}

void TmainForm::openBesideProgram(const std::string& file) {
    services_.shell.execute(
        {ShellRequest::Verb::Open, (services_.programFolder / file).string(), ""});
}

void TmainForm::HelpTopics1Click() {
    openBesideProgram("Zembra.html");
}
void TmainForm::Readme1Click() {
    openBesideProgram("readme.txt");
}

// Serves both the menu and checkVersion. It does nothing before attachWindows has run or while the
// splash window is already on the screen.
void TmainForm::About1Click() {
    if (splashForm_ && !splashForm_->isVisible()) {
        splashForm_->showAbout();
    }
}

// Builds the text from the clean file_id.diz and the current tags. The new lines are made before
// the editor is touched, so if that fails the earlier text stays and the error is reported.
void TmainForm::createFileIdDizButtonClick() {
    reportingErrors(services_.messages, [this] {
        setCp437Lines(
            *fileIdDizMemo_,
            createFileIdDiz(cleanFileIdDizPath(*settings_, services_.programFolder), tags_));
    });
}

// Works like the file_id.diz command but also takes in the lines of both notes pages, so later
// changes to the notes show up only after generating again.
void TmainForm::createNFOButtonClick() {
    reportingErrors(services_.messages, [this] {
        setCp437Lines(*nfoMemo_, createNfo(cleanNfoPath(*settings_, services_.programFolder), tags_,
                                           displayedLines(*releaseNotesEdit_),
                                           displayedLines(*installNotesEdit_)));
    });
}

void TmainForm::pagesChange(int index) {
    // Pages are recognised by their widget, not their number, so reordering the tabs needs no
    // change here. For packaging that is the widget around the tab, hence parentWidget().
    if (pages_->widget(index) == packagingTab_->parentWidget()) {
        packagingTab_->packagingTabShown();
    }
    if (pages_->widget(index) == dupeTab_) {
        dupeTab_->dupeEdit()->setFocus();
        // Each visit puts the current release name into the field, replacing an earlier entry;
        // without that tag the field becomes empty.
        dupeTab_->dupeEdit()->setText(QString::fromStdString(tags_.getTag("release-name", "")));
    }
}

}  // namespace zembra
