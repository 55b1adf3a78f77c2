/*
 * Builds the options dialog from four tab pages and carries its values between the widgets and the
 * settings key. The constructor creates the widgets and connects their signals but loads nothing;
 * the values come in when showEvent calls FormShow and go out in okButtonClick. In between, typed
 * text, picked paths and added or removed grid rows live in the widgets alone, so Cancel has
 * nothing to undo. The two tag lists share one grid: row n holds field n in column 1 and its value
 * in column 2, below the captions in row 0. The folder menu buttons stand outside this cycle and
 * act on the store directly.
 */
#include "settings/option_form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "info/tag_list.h"
#include "platform/qt/reporting_errors.h"
#include "platform/qt/window_placement.h"
#include "settings/defaults.h"
#include "settings/defaults_grid.h"
#include "settings/explorer_integration.h"
#include "settings/reg_storage.h"

namespace zembra {

namespace {

// Shown by StringGridSetEditText; the two names quoted here must match the ones compared there.
constexpr const char* kReservedNamesMessage =
    "\"release-notes\" and \"install-notes\" are reserved. They cannot be defined here.";

// The settings hold UTF-8 in std::string and the widgets hold QString; text crosses between them
// through this pair, so non-ASCII names survive a load and a save.
QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}
std::string toUtf8(const QString& text) {
    return text.toStdString();
}

// Made without a parent: the edit gets its owner once the layout it is put in is installed on a
// widget by inGroup.
QLineEdit* makeEdit(const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    return edit;
}

QToolButton* makeSpeedButton(const char* name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText("...");
    return button;
}

// Installing the layout makes the group box the parent of the widgets in it, and the page in turn
// owns the group box. The returned page has no parent until addTab takes it.
QWidget* inGroup(const char* title, QLayout* contents) {
    auto* page = new QWidget;
    auto* group = new QGroupBox(title);
    group->setLayout(contents);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    return page;
}

// The stored text, or the default when the value is missing or empty.
std::string storedOr(const Registry& settings, const char* name, const char* defaultText) {
    // Missing and empty are treated alike, so a field that was cleared and saved shows its default
    // again at the next showing.
    std::string text = settings.readString(name);
    return text.empty() ? defaultText : text;
}

// For settings whose dialog default is the one in the table; those with a default of their own for
// the dialog call the overload above.
std::string storedOr(const Registry& settings, const StringSetting& value) {
    return storedOr(settings, value.name, value.defaultValue);
}

}  // namespace

// The store, message service and picker are kept as references and must outlive the dialog. The
// application object must exist already, because the program path is taken from it.
TOptionForm::TOptionForm(RegistryStore& store, MessageService& messages, FolderPicker& picker,
                         QWidget* parent)
    : QDialog(parent),
      store_(store),
      messages_(messages),
      picker_(picker),
      programPath_(toUtf8(QCoreApplication::applicationFilePath())) {
    setObjectName("optionForm");
    setWindowTitle("Zembra - Options");

    pageControl_ = new QTabWidget;
    pageControl_->setObjectName("PageControl");
    pageControl_->addTab(makeGeneralTab(), "General");
    pageControl_->addTab(makeFoldersTab(), "Folders / Source");
    pageControl_->addTab(makeDefaultsTab(), "Defaults");
    pageControl_->addTab(makeRegisterTab(), "Register");

    okButton_ = new QPushButton("&OK");
    okButton_->setObjectName("okButton");
    // Enter then works as a click on OK unless the focused widget uses the key itself.
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton("&Cancel");
    cancelButton_->setObjectName("cancelButton");
    // Escape and the close box reject the dialog as Cancel does.
    connect(okButton_, &QPushButton::clicked, this, &TOptionForm::okButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageControl_);
    layout->addLayout(buttons);
    // The designed size, made taller where this system's font needs more room for the pages.
    setFixedSize(QSize(424, 303).expandedTo(layout->totalMinimumSize()));
}

QWidget* TOptionForm::makeGeneralTab() {
    groupEdit_ = makeEdit("groupEdit");
    shortGroupEdit_ = makeEdit("shortGroupEdit");
    showSplashButton_ = new QCheckBox("Show splash screen while loading");
    showSplashButton_->setObjectName("showSplashButton");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Group name:"), 0, 0);
    grid->addWidget(groupEdit_, 0, 1);
    grid->addWidget(new QLabel("Short name:"), 1, 0);
    grid->addWidget(shortGroupEdit_, 1, 1);
    grid->addWidget(showSplashButton_, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return inGroup("General", grid);
}

QWidget* TOptionForm::makeFoldersTab() {
    cleanNFOEdit_ = makeEdit("cleanNFOEdit");
    cleanFileIdDizEdit_ = makeEdit("cleanFileIdDizEdit");
    otherFilesEdit_ = makeEdit("otherFilesEdit");
    packagedEdit_ = makeEdit("packagedEdit");
    QToolButton* nfoButton = makeSpeedButton("nfoSpeedButton");
    QToolButton* fileIdDizButton = makeSpeedButton("fileIdDizSpeedButton");
    QToolButton* otherButton = makeSpeedButton("otherSpeedButton");
    QToolButton* packagedButton = makeSpeedButton("packagedSpeedButton");
    connect(nfoButton, &QToolButton::clicked, this, &TOptionForm::nfoSpeedButtonClick);
    connect(fileIdDizButton, &QToolButton::clicked, this, &TOptionForm::fileIdDizSpeedButtonClick);
    connect(otherButton, &QToolButton::clicked, this, &TOptionForm::otherSpeedButtonClick);
    connect(packagedButton, &QToolButton::clicked, this, &TOptionForm::packagedSpeedButtonClick);

    auto* grid = new QGridLayout;
    // Each entry takes two grid rows: the caption across both columns, then the edit with its
    // button. The third entry, for example, has its caption in row 4 and its edit in row 5.
    const std::tuple<const char*, QLineEdit*, QToolButton*> rows[] = {
        {"Clean NFO-file:", cleanNFOEdit_, nfoButton},
        {"Clean file_id.diz:", cleanFileIdDizEdit_, fileIdDizButton},
        {"Additional file to include:", otherFilesEdit_, otherButton},
        {"Package base folder:", packagedEdit_, packagedButton},
    };
    int row = 0;
    for (const auto& [caption, edit, button] : rows) {
        grid->addWidget(new QLabel(caption), row, 0, 1, 2);
        grid->addWidget(edit, row + 1, 0);
        grid->addWidget(button, row + 1, 1);
        row += 2;
    }
    // After four entries row is 8, an empty row that takes up the spare height and keeps the
    // fields together at the top.
    grid->setRowStretch(row, 1);
    return inGroup("Folders", grid);
}

QWidget* TOptionForm::makeDefaultsTab() {
    stringGrid_ = new DefaultsGrid;
    stringGrid_->setObjectName("StringGrid");
    connect(stringGrid_, &DefaultsGrid::keyDown, this, &TOptionForm::StringGridKeyDown);
    connect(stringGrid_, &DefaultsGrid::cellEdited, this, &TOptionForm::StringGridSetEditText);

    auto* note = new QLabel(
        "Note: Use INS and DEL to add / delete fields. Change the order of fields by dragging.");
    // Unwrapped, the one-line note would raise the page's minimum width, and with it the fixed
    // size the constructor derives from the layout.
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout;
    layout->addWidget(stringGrid_);
    layout->addWidget(note);
    return inGroup("Default texts", layout);
}

QWidget* TOptionForm::makeRegisterTab() {
    auto* registerButton = new QPushButton("Register with Explorer");
    registerButton->setObjectName("registerButton");
    auto* unregisterButton = new QPushButton("Unregister from Explorer");
    unregisterButton->setObjectName("unregisterButton");
    connect(registerButton, &QPushButton::clicked, this, &TOptionForm::registerButtonClick);
    connect(unregisterButton, &QPushButton::clicked, this, &TOptionForm::unregisterButtonClick);

    auto* registerText = new QLabel(
        "By clicking this button, the program will add a context menu to all folders: \"Pack "
        "with Zembra\"");
    auto* unregisterText = new QLabel("This button removes the context menu.");
    registerText->setWordWrap(true);
    unregisterText->setWordWrap(true);

    auto* grid = new QGridLayout;
    grid->addWidget(registerButton, 0, 0, Qt::AlignTop);
    grid->addWidget(registerText, 0, 1);
    grid->addWidget(unregisterButton, 1, 0, Qt::AlignTop);
    grid->addWidget(unregisterText, 1, 1);
    // The spare width goes to the explanations, while the buttons keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    QWidget* page = inGroup("Context menus", grid);
    page->setObjectName("registerTab");
    return page;
}

void TOptionForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Loading again then would overwrite edits that are not saved yet.
    if (!event->spontaneous()) {
        centreClientArea(*this);
        FormShow();
    }
}

// Loads the grid first, then the edits, then the check box. An error ends the loading where it
// occurs: with a value of the wrong type under the group name, the grid is already filled while
// the edits keep their earlier text.
void TOptionForm::FormShow() {
    reportingErrors(messages_, [this] {
        Registry settings(store_);
        // Without the key nothing is open, and every value reads as missing.
        settings.openKey(kSettingsKey, false);

        // The temporary string behind c_str() lives until the end of the whole statement, and
        // storedOr returns a string of its own, so no pointer outlasts it.
        std::vector<std::string> fields = readTagList(
            storedOr(settings, setting::kTagFields, std::string(kDefaultTagFields).c_str()));
        // One row more than there are fields, for the captions. The rows must exist before the
        // cells are filled.
        stringGrid_->setRows(1 + static_cast<int>(fields.size()));
        stringGrid_->setCellText(1, 0, "Name");
        for (size_t i = 0; i < fields.size(); ++i) {
            stringGrid_->setCellText(1, static_cast<int>(i) + 1, fromUtf8(fields[i]));
        }

        // Surplus values are dropped; value cells below the last value stay as they are.
        std::vector<std::string> values =
            readTagList(storedOr(settings, setting::kTagValues, setting::kOptionsDefaultTagValues));
        stringGrid_->setCellText(2, 0, "Value");
        // With three fields the grid has four rows: values 0 to 2 go to rows 1 to 3, and a fourth
        // value stops the loop because 3 + 1 is not below 4.
        for (size_t i = 0; i < values.size() && static_cast<int>(i) + 1 < stringGrid_->rowCount();
             ++i) {
            stringGrid_->setCellText(2, static_cast<int>(i) + 1, fromUtf8(values[i]));
        }

        groupEdit_->setText(fromUtf8(storedOr(settings, setting::kGroupName)));
        shortGroupEdit_->setText(fromUtf8(storedOr(settings, setting::kShortName)));
        cleanNFOEdit_->setText(fromUtf8(storedOr(settings, setting::kCleanNfo)));
        cleanFileIdDizEdit_->setText(fromUtf8(storedOr(settings, setting::kCleanFileIdDiz)));
        // This field and the next take only the name from the table, whose default is empty. The
        // proposal shown here is stored by OK even if the user never touched the field.
        otherFilesEdit_->setText(fromUtf8(
            storedOr(settings, setting::kOtherFile.name, setting::kOptionsDefaultOtherFile)));
        packagedEdit_->setText(fromUtf8(storedOr(settings, setting::kPackagedFolder.name,
                                                 setting::kOptionsDefaultPackagedFolder)));

        // The stored flag means the opposite of the box: its absence, also when the whole key is
        // missing, shows as checked.
        showSplashButton_->setChecked(!settings.valueExists(setting::kDontShowSplashScreen.name));
    });
}

// Stores the values one after another with no rollback: a failing write leaves the earlier ones
// stored and skips the rest.
void TOptionForm::okButtonClick() {
    reportingErrors(messages_, [this] {
        Registry settings(store_);
        // A key that cannot be made leaves none open; the first write then fails.
        settings.openKey(kSettingsKey, true);

        settings.writeString(setting::kGroupName.name, toUtf8(groupEdit_->text()));
        settings.writeString(setting::kShortName.name, toUtf8(shortGroupEdit_->text()));
        settings.writeString(setting::kCleanFileIdDiz.name, toUtf8(cleanFileIdDizEdit_->text()));
        settings.writeString(setting::kOtherFile.name, toUtf8(otherFilesEdit_->text()));
        settings.writeString(setting::kCleanNfo.name, toUtf8(cleanNFOEdit_->text()));
        settings.writeString(setting::kPackagedFolder.name, toUtf8(packagedEdit_->text()));

        // The number written has no meaning, since readers look only at whether the value exists.
        // Showing the splash screen again therefore takes a deletion, not a 0.
        if (!showSplashButton_->isChecked()) {
            settings.writeInteger(setting::kDontShowSplashScreen.name, 1);
        } else if (settings.valueExists(setting::kDontShowSplashScreen.name)) {
            settings.deleteValue(setting::kDontShowSplashScreen.name);
        }

        std::vector<std::string> fields;
        std::vector<std::string> values;
        // Starts below the captions and adds to both lists for every row, empty cells included, so
        // that a value keeps the same position as its field. The rows are saved in the order they
        // have on screen.
        for (int row = 1; row < stringGrid_->rowCount(); ++row) {
            fields.push_back(toUtf8(stringGrid_->cellText(1, row)));
            values.push_back(toUtf8(stringGrid_->cellText(2, row)));
        }
        settings.writeString(setting::kTagFields, writeTagList(fields));
        settings.writeString(setting::kTagValues, writeTagList(values));
    });
    // Stands outside the guarded block, so the dialog closes after a reported error as well.
    accept();
}

// Shared by the three file buttons. The chosen path goes only into the edit and reaches the
// settings with OK.
void TOptionForm::pickFileInto(QLineEdit& field) {
    FolderPicker::FileRequest request;
    request.title = "Select directory";
    request.filterName = "All files";
    // Every file: "*.*" would leave out names without a dot here.
    request.pattern = "*";
    request.folderMustExist = true;
    // Without a chosen file the result is empty and the field keeps its text.
    if (std::optional<std::string> file = picker_.selectFile(request)) {
        field.setText(fromUtf8(*file));
    }
}

void TOptionForm::nfoSpeedButtonClick() {
    pickFileInto(*cleanNFOEdit_);
}
void TOptionForm::fileIdDizSpeedButtonClick() {
    pickFileInto(*cleanFileIdDizEdit_);
}
void TOptionForm::otherSpeedButtonClick() {
    pickFileInto(*otherFilesEdit_);
}

void TOptionForm::packagedSpeedButtonClick() {
    // Cancel gives the field's own text back, so the configured folder is kept.
    packagedEdit_->setText(fromUtf8(picker_.selectFolder("select base dir for packaged releases...",
                                                         toUtf8(packagedEdit_->text()))));
}

// New rows are added empty at the end. With a header and two field rows, Delete goes from 3 rows
// to 2, and a further Delete does nothing because 2 is not above 2.
void TOptionForm::StringGridKeyDown(int key) {
    if (key == Qt::Key_Insert) {
        stringGrid_->setRows(stringGrid_->rowCount() + 1);
    } else if (key == Qt::Key_Delete && stringGrid_->rowCount() > 2) {
        // Always the last row, whichever is selected; one field row remains.
        stringGrid_->setRows(stringGrid_->rowCount() - 1);
    }
}

// Only names are checked; values in column 2 may be any text. The comparison ignores case but the
// correction keeps the user's spelling: "Release-Notes" becomes "Release-Notes-invalid", which no
// longer matches a reserved name.
void TOptionForm::StringGridSetEditText(int column, int row) {
    if (column != 1) {
        return;
    }
    const QString text = stringGrid_->cellText(column, row);
    const QString name = text.toLower();
    if (name == "release-notes" || name == "install-notes") {
        messages_.showMessage(kReservedNamesMessage);
        stringGrid_->setCellText(column, row, text + "-invalid");
    }
}

// Registers programPath_, which setProgramPath may have changed from the running executable. Both
// failures registerFolderMenu can raise end up in the message service.
void TOptionForm::registerButtonClick() {
    reportingErrors(messages_, [this] {
        registerFolderMenu(store_, programPath_, folderMenuDesktopEntryPath());
    });
}

// Needs no error reporting, as unregisterFolderMenu passes over whatever it cannot remove. The
// entry's path comes from the same function as in registering, so both address the same file while
// XDG_DATA_HOME is unchanged.
void TOptionForm::unregisterButtonClick() {
    unregisterFolderMenu(store_, folderMenuDesktopEntryPath());
}

}  // namespace zembra
