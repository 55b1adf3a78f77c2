/*
 * Drives the main window and its packaging tab through Qt's widget tree, finding controls by
 * object name and checking layout, menus, shortcuts, drops, dialogs and error messages. The window
 * tests share one order: fill the settings store, call start(), act on a control or command, then
 * read the widgets, the stored values, or what the scripted messages, dialogs and shell recorded.
 * Settings go in before start() when the window is to open with them, and an answer to a dialog is
 * set before the command that opens it. The packaging tab and the click error test need no main
 * window and run without the fixture.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/main_form_fixture.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "app/zembra_application.h"
#include "nfoview/nfo_editor.h"
#include "packaging/packaging_tab.h"
#include "platform/error.h"
#include "support/widget_fit.h"

namespace zembra::test {
namespace {

using MainFormLayoutTest = MainFormTest;

TEST_F(MainFormLayoutTest, HasItsCaptionSevenTabsAndTheReadyStatus) {
    storeInstalledSettings();
    start();
    EXPECT_EQ(form().windowTitle(), "Zembra");
    auto* pages = control<QTabWidget>("pages");
    // Object name and visible caption of each page in tab order. The order matters to other tests
    // too, which select pages by number: index 0 is Release Information and index 5 is Packaging.
    const std::vector<std::pair<QString, QString>> tabs{{"generalTab", "Release Information"},
                                                        {"releaseNotesTab", "Release Notes"},
                                                        {"installNotesTab", "Installation notes"},
                                                        {"nfoTab", "nfo file"},
                                                        {"fileIdDizTab", "file_id.diz"},
                                                        {"packageTab", "Packaging"},
                                                        {"dupeTab", "Dupe-checking"}};
    // Stops the test when the count differs, because the loop below runs to pages->count() and
    // would read past the end of tabs if there were more pages than entries.
    ASSERT_EQ(pages->count(), static_cast<int>(tabs.size()));
    for (int i = 0; i < pages->count(); ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), tabs[i].first);
        EXPECT_EQ(pages->tabText(i), tabs[i].second);
    }
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(statusText(), "Ready...");
    EXPECT_EQ(control<QWidget>("StatusBar")->isVisible(), true);
}

// Covers two kinds of editor in one table. The two notes editors wrap their lines and use another
// font, while the nfo and file_id.diz editors keep lines unwrapped in DejaVu Sans Mono.
TEST_F(MainFormLayoutTest, EditorsAndGenerateButtons) {
    storeInstalledSettings();
    start();
    struct Editor {
        const char* name;
        const char* tab;
        bool cp437;
    };
    for (Editor e :
         {Editor{"releaseNotesEdit", "releaseNotesTab", false},
          Editor{"installNotesEdit", "installNotesTab", false}, Editor{"nfoMemo", "nfoTab", true},
          Editor{"fileIdDizMemo", "fileIdDizTab", true}}) {
        SCOPED_TRACE(e.name);
        auto* editor = control<QPlainTextEdit>(e.name);
        ASSERT_NE(editor, nullptr);
        // Looks the editor up a second time, starting from its tab. The lookup from the form above
        // succeeds wherever the editor sits, so this one is what ties it to the right page.
        EXPECT_NE(control<QWidget>(e.tab)->findChild<QPlainTextEdit*>(e.name), nullptr);
        // Compares two truth values, so one line covers both directions: unwrapped when cp437 is
        // true, wrapped when it is false. The font check below works the same way.
        EXPECT_EQ(editor->lineWrapMode() == QPlainTextEdit::NoWrap, e.cp437);
        EXPECT_EQ(editor->font().family() == "DejaVu Sans Mono", e.cp437);
    }
    for (auto [name, tab, hint] :
         {std::tuple{"createNFOButton", "nfoTab", "Generate NFO"},
          std::tuple{"createFileIdDizButton", "fileIdDizTab", "Generate file_id.diz"}}) {
        // The search starts at the tab, so a button of the right name on another page is not found
        // and the test stops here before the pointer is used.
        auto* button = control<QWidget>(tab)->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), hint);
        EXPECT_TRUE(button->autoRaise());
        EXPECT_FALSE(button->icon().isNull());
    }
}

TEST_F(MainFormLayoutTest, NfoEditorsShareTheirViewOptionsAndTheNextStartHasThem) {
    storeInstalledSettings();
    start();
    for (const char* name : {"nfoMemo", "fileIdDizMemo"}) {
        auto* editor = control<NfoEditor>(name);
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->wrapLongLines()) << name << ": off by default";
        EXPECT_TRUE(editor->viewActions().contains(editor->wrapAction())) << name;
    }
    auto* nfo = control<NfoEditor>("nfoMemo");
    auto* diz = control<NfoEditor>("fileIdDizMemo");
    // Wrapping is switched in the nfo editor, zoom and colours in the file_id.diz editor. The loop
    // then expects all three changes in both, which shows that options travel in either direction.
    nfo->wrapAction()->trigger();
    diz->viewActions().front()->trigger();  // zoom in
    diz->setDesktopColours(true);
    for (NfoEditor* editor : {nfo, diz}) {
        EXPECT_TRUE(editor->wrapLongLines());
        EXPECT_EQ(editor->zoomStep(), defaultZoomStep() + 1);
        EXPECT_TRUE(editor->desktopColours());
    }
    // Read while the window is still open, so the option must be stored when it changes and not
    // first when the window closes.
    EXPECT_EQ(storedInteger("nfoWrapLongLines"), 1);

    // A second start over the same store stands for the next run of the program. The nfo and diz
    // pointers belong to the first run's windows, which is why the loop below looks the editors up
    // again.
    closeAndEnd();
    start();
    for (const char* name : {"nfoMemo", "fileIdDizMemo"}) {
        auto* editor = control<NfoEditor>(name);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->wrapLongLines()) << name;
        EXPECT_EQ(editor->zoomStep(), defaultZoomStep() + 1) << name;
        EXPECT_TRUE(editor->desktopColours()) << name;
    }
}

TEST_F(MainFormLayoutTest, TagGridHasAFixedNameColumnAndAValueColumn) {
    storeInstalledSettings();
    start();
    auto* grid = control<QTableWidget>("StringGrid");
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->columnWidth(0), 150);
    EXPECT_GE(grid->columnWidth(1), 400);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 18);
    // With this on, the grid itself handles the Tab key to move between cells. That is why turning
    // pages with Ctrl+Tab from inside the grid has a test of its own.
    EXPECT_TRUE(grid->tabKeyNavigation());
}

TEST_F(MainFormLayoutTest, ColumnsAndFieldsStretchWithTheWindow) {
    storeInstalledSettings();
    start({"/home/user/src/some-great-tool"});
    auto* grid = control<QTableWidget>("StringGrid");
    auto* source = control<QLineEdit>("SourceFolderEdit");
    // Tries the designed width first and then a wider window, so columns that merely happen to fit
    // at 676 fail at 1100.
    for (int width : {676, 1100}) {
        form().resize(width, 490);
        // Brings both pages to the front after each resize, since the layout of a hidden page may
        // not be brought up to date until it is shown. The tag grid is measured after page 0 has
        // had its turn and the source field while page 5 is in front.
        for (int page : {0, 5}) {
            form().pages()->setCurrentIndex(page);
            QApplication::processEvents();
        }
        // The value column ends at the grid's right edge: no empty strip, no scrolling.
        EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1), grid->viewport()->width())
            << "at width " << width;
        // The whole folder shows in its field.
        const int textWidth = source->fontMetrics().horizontalAdvance(source->text());
        // Demands some room beyond the bare text: in a field 200 pixels wide the folder may take
        // at most 191.
        EXPECT_LT(textWidth, source->width() - 8) << "at width " << width;
    }
    // The percentage is drawn inside the progress bar.
    EXPECT_EQ(form().progressForm()->progressBar()->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
}

// At the designed size every caption, list choice and sample field shows whole, on every tab
// (run again at 125 % and 200 % scaling).
// The window cannot be made so small that the groups collapse: at its smallest every caption
// and field still shows whole.
TEST_F(MainFormLayoutTest, NothingIsCutOffAtTheSmallestSize) {
    storeInstalledSettings();
    start({"/home/user/src/some-great-tool"});
    // Asks for less than the window allows. Qt raises the request to the minimum size, so the
    // width and height read below are that minimum and not 300 by 200.
    form().resize(300, 200);
    QApplication::processEvents();
    EXPECT_GE(form().width(), 600);
    EXPECT_GE(form().height(), 400);
    EXPECT_LE(form().width(), 676) << "not larger than designed";
    for (int page = 0; page < form().pages()->count(); ++page) {
        form().pages()->setCurrentIndex(page);
        QApplication::processEvents();
        // Joins the names of the cut-off controls and compares them with an empty text, so a
        // failure prints which controls are cut off instead of just a count. The caption added to
        // the message tells the page.
        EXPECT_EQ(cutOffControls(form()).join("\n").toStdString(), "")
            << form().pages()->tabText(page).toStdString();
    }
}

TEST_F(MainFormLayoutTest, NothingIsCutOffAtTheDesignedSize) {
    storeInstalledSettings();
    start({"/home/user/src/some-great-tool"});
    form().tags().changeTag("release-name", "Some Great Tool Pro v2.10");
    PackagingTab& packaging = *form().packagingTab();
    // The two file names use up their limits of 8 and 6 characters, so the fields are checked with
    // the longest names they can hold.
    packaging.innerFilesEdit()->setText("vlt-sgtp");
    packaging.outerFilesEdit()->setText("vlt-sg");
    packaging.targetFolderEdit()->setText("Some.Great.Tool.Pro.v2.10-VLT");
    packaging.baseFolderEdit()->setText("/home/user/releases");
    form().resize(676, 490);
    for (int page = 0; page < form().pages()->count(); ++page) {
        form().pages()->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_EQ(cutOffControls(form()).join("\n").toStdString(), "")
            << form().pages()->tabText(page).toStdString();
    }
    // Every archiver's lists, not just the first one's.
    form().pages()->setCurrentIndex(5);
    // The loop over the pages has seen the lists in one state only. Each archiver is chosen in
    // turn here and the packaging page measured again, because the choices offered depend on the
    // archiver.
    for (QRadioButton* archiver :
         {packaging.arjRadioButton(), packaging.rarRadioButton(), packaging.aceRadioButton()}) {
        archiver->setChecked(true);
        QApplication::processEvents();
        EXPECT_EQ(cutOffControls(form()).join("\n").toStdString(), "")
            << archiver->text().toStdString();
    }
}

// Builds the tab alone, without a main window or stored settings, so the values at the end are the
// tab's own starting state and not something an earlier run left behind.
TEST(PackagingTabLayout, ControlsWithTheirCaptionsLimitsHintsAndGroups) {
    PackagingTab tab;
    // Gives the title of the group box that is the direct parent of the named control. A control
    // outside a group gives an empty title, which is what createOuterPackageButton expects. A
    // missing control gives the same title but fails the check inside, so the two cases stay
    // apart.
    auto groupOf = [&](const char* name) {
        auto* widget = tab.findChild<QWidget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        auto* group = widget ? qobject_cast<QGroupBox*>(widget->parentWidget()) : nullptr;
        return group ? group->title() : QString();
    };
    const QString inner = "Inner package information";
    const QString outer = "Outer package information";
    const QString type = "Inner archive type";
    for (auto [name, group] :
         std::vector<std::pair<const char*, QString>>{{"innerFilesEdit", inner},
                                                      {"SourceFolderEdit", inner},
                                                      {"sourceSpeedButton", inner},
                                                      {"createInnerPackageButton", inner},
                                                      {"targetFolderEdit", outer},
                                                      {"outerFilesEdit", outer},
                                                      {"baseFolderEdit", outer},
                                                      {"baseSpeedButton", outer},
                                                      {"saveNFO", outer},
                                                      {"arjRadioButton", type},
                                                      {"rarRadioButton", type},
                                                      {"aceRadioButton", type},
                                                      {"recurseCheckBox", type},
                                                      {"volumeSizeCombo", type},
                                                      {"compressionCombo", type},
                                                      {"optionsEdit", type},
                                                      {"createOuterPackageButton", ""}}) {
        EXPECT_EQ(groupOf(name), group) << name;
    }

    // The ampersand marks the access key and is part of text(). The two Create buttons stand on
    // one page, so their keys must differ: Alt+R for the inner package and Alt+C for the outer
    // one.
    for (auto [name, caption] : std::vector<std::pair<const char*, QString>>{
             {"createInnerPackageButton", "C&reate"},
             {"createOuterPackageButton", "&Create"},
             {"saveNFO", "Copy NFO to Base Folder"},
             {"recurseCheckBox", "Recurse subfolders"},
             {"arjRadioButton", "ARJ  (recommended for small releases)"},
             {"rarRadioButton", "RAR (recommended for large releases)"},
             {"aceRadioButton", "ACE  (might compress better than RAR)"}}) {
        EXPECT_EQ(tab.findChild<QAbstractButton*>(name)->text(), caption) << name;
    }
    // Each field's caption is the label in front of it.
    for (auto [name, caption] :
         std::vector<std::pair<const char*, QString>>{{"innerFilesEdit", "Filenames:"},
                                                      {"SourceFolderEdit", "Source folder:"},
                                                      {"targetFolderEdit", "Target folder:"},
                                                      {"outerFilesEdit", "Filenames:"},
                                                      {"baseFolderEdit", "Base folder:"},
                                                      {"volumeSizeCombo", "Volume size:"},
                                                      {"compressionCombo", "Compression:"},
                                                      {"optionsEdit", "Other options:"}}) {
        auto* field = tab.findChild<QWidget*>(name);
        bool found = false;
        for (auto* label : tab.findChildren<QLabel*>()) {
            // The label must be the field's buddy as well as have the right text. The text alone
            // would not do: "Filenames:" stands in front of both the inner and the outer field.
            found = found || (label->buddy() == field && label->text() == caption);
        }
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(tab.sourceSpeedButton()->toolTip(), "Select folder");
    EXPECT_EQ(tab.baseSpeedButton()->toolTip(), "Select folder");
    EXPECT_EQ(tab.saveNFO()->toolTip(), "Enable this to copy the NFO to the base folder.");
    EXPECT_FALSE(tab.volumeSizeCombo()->isEditable());
    EXPECT_FALSE(tab.compressionCombo()->isEditable());

    // The state when the window opens.
    EXPECT_FALSE(tab.createInnerPackageButton()->isEnabled());
    EXPECT_TRUE(tab.createOuterPackageButton()->isEnabled());
    EXPECT_TRUE(tab.recurseCheckBox()->isChecked());
    EXPECT_FALSE(tab.saveNFO()->isChecked());
    // No archiver is chosen in a new tab. Code that reads the choice must therefore cope with
    // three unchecked buttons until one is set.
    for (QRadioButton* button :
         {tab.arjRadioButton(), tab.rarRadioButton(), tab.aceRadioButton()}) {
        EXPECT_FALSE(button->isChecked());
    }
}

// The same 13 typed characters go into both file name fields. The inner one keeps 8, "vlt-some",
// and the outer one 6, "vlt-so"; keys pressed after the limit are dropped.
TEST(PackagingTabLayout, FileNamesAreLowerCaseAndLimited) {
    PackagingTab tab;
    QTest::keyClicks(tab.innerFilesEdit(), "VLT-SomeGreat");
    EXPECT_EQ(tab.innerFilesEdit()->text(), "vlt-some");
    QTest::keyClicks(tab.outerFilesEdit(), "VLT-SomeGreat");
    EXPECT_EQ(tab.outerFilesEdit()->text(), "vlt-so");
    // Setting the text from code sends no key events, so the change to lower case must also work
    // for values that are loaded and not typed.
    tab.outerFilesEdit()->setText("ABC");
    EXPECT_EQ(tab.outerFilesEdit()->text(), "abc");
    // The target folder is the counterexample: its 23 characters keep their capitals and none are
    // cut off.
    QTest::keyClicks(tab.targetFolderEdit(), "Some.Great.Tool.Pro-VLT");
    EXPECT_EQ(tab.targetFolderEdit()->text(), "Some.Great.Tool.Pro-VLT");
}

// Goes both ways, from empty to one character and back, so the button has to follow each edit of
// the field and not just the first one.
TEST(PackagingTabLayout, InnerCreateIsEnabledExactlyWithASourceFolder) {
    PackagingTab tab;
    QTest::keyClicks(tab.sourceFolderEdit(), "/");
    EXPECT_TRUE(tab.createInnerPackageButton()->isEnabled());
    QTest::keyClick(tab.sourceFolderEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(tab.createInnerPackageButton()->isEnabled());
}

using MenuTest = MainFormTest;

TEST_F(MenuTest, MenusHoldTheirItemsInOrderWithAccessKeysAndShortcuts) {
    storeInstalledSettings();
    start();
    struct Item {
        const char* name;  // empty for a separator
        const char* caption;
        QKeySequence shortcut;
    };
    // The whole menu bar as expected, in order. An empty shortcut is compared as well, so giving
    // Exit or Readme a key makes the test fail until this table is changed.
    const std::vector<std::pair<QString, std::vector<Item>>> menus{
        {"&File",
         {{"Explorebasefolder1", "&Explore base folder", QKeySequence("Ctrl+E")},
          {"", "", {}},
          {"Quit1", "E&xit", {}}}},
        {"&Edit",
         {{"Createshortcut1", "&Create shortcut", {}},
          {"", "", {}},
          {"Preferences1", "&Preferences", QKeySequence("Ctrl+P")}}},
        {"&Help",
         {{"HelpTopics1", "&Help Topics", QKeySequence("F1")},
          {"Readme1", "&Readme", {}},
          {"", "", {}},
          {"About1", "&About...", QKeySequence("Ctrl+A")}}},
    };
    QList<QAction*> bar = form().menuBar()->actions();
    // Both size checks end the test, as the loops below index the expected table by the position
    // found in the real menu.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (size_t m = 0; m < menus.size(); ++m) {
        EXPECT_EQ(bar[m]->text(), menus[m].first);
        QList<QAction*> items = bar[m]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].second.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& want = menus[m].second[static_cast<size_t>(i)];
            if (*want.name == '\0') {
                EXPECT_TRUE(items[i]->isSeparator());
                continue;
            }
            // An entry that opens a submenu is a QAction owned by that QMenu, and the object name
            // is set on the menu. For Createshortcut1 the name is therefore read from the menu,
            // for plain commands from the action.
            QString name =
                items[i]->menu() ? items[i]->menu()->objectName() : items[i]->objectName();
            EXPECT_EQ(name, want.name);
            EXPECT_EQ(items[i]->text(), want.caption);
            EXPECT_EQ(items[i]->shortcut(), want.shortcut) << want.name;
        }
    }
    auto* shortcuts = form().findChild<QMenu*>("Createshortcut1");
    QStringList places;
    for (QAction* action : shortcuts->actions()) {
        places << action->objectName() + "=" + action->text();
    }
    EXPECT_EQ(places, QStringList({"Desktop1=Desktop", "StartMenu1=Start menu",
                                   "Startmenuprograms1=Programs"}));
}

// The files that lie beside the program are named with its folder: the working folder is the
// user's.
std::string besideProgram(const char* file) {
    return (programDir() / file).string();
}

TEST_F(MenuTest, ShellRequestsOfTheCommands) {
    storeInstalledSettings();
    storeString("packagedFolder", "/releases");
    start();
    const std::vector<std::pair<const char*, ShellRequest>> cases{
        {"Explorebasefolder1", {ShellRequest::Verb::Explore, "/releases", ""}},
        {"HelpTopics1", {ShellRequest::Verb::Open, besideProgram("Zembra.html"), ""}},
        {"Readme1", {ShellRequest::Verb::Open, besideProgram("readme.txt"), ""}},
        {"Desktop1", {ShellRequest::Verb::Open, besideProgram("Create Shortcut.sh"), "Desktop"}},
        {"StartMenu1",
         {ShellRequest::Verb::Open, besideProgram("Create Shortcut.sh"), "Startmenu"}},
        {"Startmenuprograms1",
         {ShellRequest::Verb::Open, besideProgram("Create Shortcut.sh"), "Programs"}},
    };
    // Triggers each command and looks at the newest request. The total after the loop must equal
    // the number of cases, so a command that sends two requests is caught even when its last one
    // is right.
    for (const auto& [action, request] : cases) {
        form().findChild<QAction*>(action)->trigger();
        ASSERT_FALSE(shell.requests().empty()) << action;
        EXPECT_EQ(shell.requests().back(), request) << action;
    }
    EXPECT_EQ(shell.requests().size(), cases.size());
    EXPECT_TRUE(messages.shown().empty()) << "the results of open and explore are not looked at";
}

// The default base folder: "~" means nothing to the shell, and the folder may not be made yet.
TEST_F(MenuTest, ExploreOpensTheDefaultBaseFolderInTheHomeFolder) {
    // A fresh folder stands in for the user's home, so the expected path is known and the real
    // home folder is left alone.
    const TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    storeInstalledSettings();
    storeString("packagedFolder", "~/Releases");
    start();
    form().findChild<QAction*>("Explorebasefolder1")->trigger();
    // Puts HOME back before the first ASSERT, which leaves the test when it fails and would
    // otherwise hand the changed variable to the tests that follow.
    qputenv("HOME", oldHome);
    ASSERT_EQ(shell.requests().size(), 1u);
    EXPECT_EQ(shell.requests().back(),
              (ShellRequest{ShellRequest::Verb::Explore, (home.path() / "Releases").string(), ""}));
    // Nothing in the test creates this folder, so finding it shows that the program made it before
    // it asked the shell to explore it.
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Releases"));
}

TEST_F(MenuTest, FailingFilesOnlyTheShortcutScriptIsReported) {
    storeInstalledSettings();
    start();
    for (const char* file : {"Create Shortcut.sh", "Zembra.html", "readme.txt"}) {
        shell.failFor(besideProgram(file));
    }
    shell.failFor("");
    for (const char* action : {"Explorebasefolder1", "HelpTopics1", "Readme1", "Desktop1"}) {
        form().findChild<QAction*>(action)->trigger();
    }
    // Compares the complete list of messages. Four commands were triggered and one message is
    // expected, which also proves that the other three stayed silent.
    EXPECT_EQ(messages.messages(),
              std::vector<std::string>{"Unable to execute \"Create Shortcut.sh\". File is missing "
                                       "or cannot be run."});
}

TEST_F(MenuTest, KeyboardShortcutsReachTheCommands) {
    storeInstalledSettings();
    storeString("packagedFolder", "/releases");
    start();
    // Shortcuts belong to the active window.
    QApplication::setActiveWindow(&form());
    QTest::keyClick(&form(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&form(), Qt::Key_F1);
    // Ends the test unless both keys arrived, because the next two lines index the requests. The
    // order of the list is the order of the keys.
    ASSERT_EQ(shell.requests().size(), 2u);
    EXPECT_EQ(shell.requests()[0].verb, ShellRequest::Verb::Explore);
    EXPECT_EQ(shell.requests()[1].file, besideProgram("Zembra.html"));
}

// The menu table gives Exit no shortcut, so Ctrl+Q is a key of the window itself and would not be
// missed by the menu test.
TEST_F(MenuTest, CtrlQClosesTheWindowKeepingThePlacement) {
    storeInstalledSettings();
    start();
    // Counts the closed signal instead of noting it in a flag, so a close that is reported twice
    // fails.
    int ends = 0;
    QObject::connect(&form(), &TmainForm::closed, [&] { ++ends; });
    QApplication::setActiveWindow(&form());
    QTest::keyClick(&form(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(storedInteger("WindowState"), 0) << "closing stored the placement";
}

TEST_F(MenuTest, AFolderDroppedOnTheWindowOrTheSourceFieldBecomesTheSourceFolder) {
    storeInstalledSettings();
    test::writeFile(dir / "file.txt", "x");
    std::filesystem::create_directories(dir / "dropped one");
    start();
    auto* sourceField = control<QLineEdit>("SourceFolderEdit");
    // The action the drop was accepted with, Qt::IgnoreAction when refused.
    auto dropAs = [&](QWidget& target, const std::filesystem::path& path, Qt::DropActions offered,
                      Qt::KeyboardModifiers keys) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
        QDragEnterEvent enter(QPoint(5, 5), offered, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(&target, &enter);
        // Plays the part of the drag system, which delivers a drop only after the enter event was
        // accepted with an action the source offers. If the source offers just a move and the
        // window answers with a copy, the result is IgnoreAction and no drop is sent.
        if (!enter.isAccepted() || !(offered & enter.dropAction())) {
            return Qt::IgnoreAction;
        }
        QDropEvent dropped(QPointF(5, 5), offered, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(&target, &dropped);
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    };
    auto drop = [&](QWidget& target, const std::filesystem::path& path) {
        return dropAs(target, path, Qt::CopyAction, Qt::NoModifier) != Qt::IgnoreAction;
    };
    const std::string folder = (dir / "dropped one").string();
    // The source field is tried on its own because a QLineEdit handles text drops itself. Without
    // its own treatment of folders it could insert the dropped address as text and not pass the
    // drop on to the window.
    for (QWidget* target : {static_cast<QWidget*>(&form()), static_cast<QWidget*>(sourceField)}) {
        // A known text in the field shows that a refused drop changes nothing. It also keeps the
        // second target from passing on the folder left there by the first.
        sourceField->setText("before");
        EXPECT_FALSE(drop(*target, dir / "file.txt")) << "a file is not a folder";
        EXPECT_EQ(sourceField->text(), "before");
        EXPECT_TRUE(drop(*target, dir / "dropped one"));
        EXPECT_EQ(sourceField->text().toStdString(), folder);
        EXPECT_EQ(statusText(), "ready... [initialized with source folder: \"" + folder + "\"]");
    }
    // Taken as a copy or a link of the folder, never as a move, whatever the drag proposes
    // (Shift proposes a move): the file manager would delete its entry after a move.
    const struct {
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        Qt::DropAction taken;
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::NoModifier, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::LinkAction},
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ControlModifier | Qt::ShiftModifier,
         Qt::LinkAction},
        {Qt::MoveAction, Qt::ShiftModifier, Qt::IgnoreAction},
    };
    for (QWidget* target : {static_cast<QWidget*>(&form()), static_cast<QWidget*>(sourceField)}) {
        // A copy is taken when offered, even with Shift held. With move and link offered the link
        // is taken, and Ctrl+Shift gets a link although a copy is offered too. A source that
        // offers nothing but a move is refused.
        for (const auto& c : cases) {
            sourceField->setText("before");
            EXPECT_EQ(dropAs(*target, dir / "dropped one", c.offered, c.keys), c.taken)
                << target->objectName().toStdString() << " offered " << c.offered.toInt()
                << " keys " << c.keys.toInt();
            EXPECT_EQ(sourceField->text().toStdString(),
                      c.taken == Qt::IgnoreAction ? "before" : folder);
        }
    }
}

TEST_F(MenuTest, CtrlTabAndCtrlPageDownTurnThePageAlsoFromTheTagGrid) {
    storeInstalledSettings();
    start();
    QApplication::setActiveWindow(&form());
    auto* grid = control<QTableWidget>("StringGrid");
    // The grid needs at least one row, since the loop makes cell (0, 1) current to open its
    // editor.
    ASSERT_GT(grid->rowCount(), 0);
    QTabWidget* pages = form().pages();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        int page;
    } cases[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                 {Qt::Key_PageDown, Qt::ControlModifier, 1},
                 {Qt::Key_PageUp, Qt::ControlModifier, pages->count() - 1},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, pages->count() - 1}};
    // Each case starts again from page 0, so forward keys end at 1 and backward keys wrap round to
    // the last page, which is 6 with seven tabs.
    for (const auto& c : cases) {
        pages->setCurrentIndex(0);
        grid->setFocus();
        grid->setCurrentCell(0, 1);  // opens the value cell's editor
        QApplication::processEvents();
        // The key goes to whatever has the focus, which may be the cell's editor and not the grid.
        // That is the hard case, as the editor sees Ctrl+Tab before the tab widget does.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused == grid || grid->isAncestorOf(focused));
        QTest::keyClick(focused, c.key, c.keys);
        EXPECT_EQ(pages->currentIndex(), c.page)
            << QKeySequence(c.key | c.keys).toString().toStdString();
    }
}

TEST_F(MenuTest, AboutShowsTheAboutBoxUnlessTheSplashIsUp) {
    storeString("CurrentVersion", "100");  // splash wanted
    start();
    ASSERT_TRUE(windows().splashForm().isVisible());
    form().About1Click();
    EXPECT_TRUE(dialogs.shown().empty());

    // Calls the timer's handler directly, so the splash ends at once and the test need not wait.
    windows().splashForm().splashTimerTimer();
    bool aboutMode = false;
    // The about box and the splash are one form in two modes. The mode is noted while the dialog
    // is open, because it has been reset by the time About1Click() returns, as the last check
    // shows.
    dialogs.on("splashForm", [&](QDialog& dialog) {
        aboutMode = windows().splashForm().isAboutMode();
        return pressButton(dialog, "CloseButton");
    });
    form().About1Click();
    EXPECT_EQ(dialogs.count("splashForm"), 1);
    EXPECT_TRUE(aboutMode);
    EXPECT_FALSE(windows().splashForm().isAboutMode());
}

TEST_F(MenuTest, PreferencesWithOkReloadsTheReleaseJobWithCancelNothing) {
    storeInstalledSettings();
    storeString("packagedFolder", "/first");
    start();
    auto* base = control<QLineEdit>("baseFolderEdit");
    // Three different values tell the outcomes apart: "/first" was loaded at the start, "/typed"
    // survives as long as nothing is reloaded, and "/second" can come only from reading the store
    // again.
    base->setText("/typed");
    storeString("packagedFolder", "/second");

    dialogs.on("optionForm", pressing("cancelButton"));
    form().Preferences1Click();
    EXPECT_EQ(base->text(), "/typed");

    dialogs.on("optionForm", pressing("okButton"));
    form().Preferences1Click();
    EXPECT_EQ(base->text(), "/second");
    EXPECT_EQ(dialogs.count("optionForm"), 2);
}

TEST_F(MenuTest, ErrorEndingACommandIsShownAndTheProgramGoesOn) {
    storeInstalledSettings();
    storeString("packagedFolder", "/first");
    start();
    QApplication::setActiveWindow(&form());
    // Stored after start(), so the window opens normally and the bad number is first met when the
    // options are confirmed.
    storeString("CurrentVersion", "1.0");
    storeString("packagedFolder", "/second");
    dialogs.on("optionForm", pressing("okButton"));

    // Uses the shortcut and not a direct call, so the command runs inside the application's event
    // handling, where an error that leaves a handler is turned into a message.
    QTest::keyClick(&form(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(dialogs.count("optionForm"), 1);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"'1.0' is not a valid integer value"});
    EXPECT_EQ(control<QLineEdit>("baseFolderEdit")->text(), "/first") << "later steps undone";

    // A second command proves that the program still works after the error, and with the old base
    // folder: it explores "/first", although "/second" is in the store.
    QTest::keyClick(&form(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(shell.requests().size(), 1u);
    EXPECT_EQ(shell.requests()[0].file, "/first");
    EXPECT_TRUE(form().isVisible());
}

TEST_F(MenuTest, DupeTabGetsTheReleaseNameAndTheFocusEachTimeItComesToTheFront) {
    storeInstalledSettings();
    start();
    QApplication::setActiveWindow(&form());
    form().tags().changeTag("release-name", "Some Tool");
    auto* pages = control<QTabWidget>("pages");
    auto* dupeEdit = control<QLineEdit>("dupeEdit");
    pages->setCurrentWidget(control<QWidget>("dupeTab"));
    EXPECT_EQ(dupeEdit->text(), "Some Tool");
    EXPECT_TRUE(dupeEdit->hasFocus());

    // A mask typed by the user stays while another page is in front and is replaced when the page
    // comes back, so the name is filled in on arrival and not on leaving.
    dupeEdit->setText("Other*");
    pages->setCurrentIndex(0);
    EXPECT_EQ(dupeEdit->text(), "Other*");
    pages->setCurrentWidget(control<QWidget>("dupeTab"));
    EXPECT_EQ(dupeEdit->text(), "Some Tool");

    // Leaves the dupe page first, since selecting the page that is already in front is no change
    // and would not fill the field again.
    pages->setCurrentIndex(0);
    form().tags().changeTag("release-name", "");
    pages->setCurrentWidget(control<QWidget>("dupeTab"));
    EXPECT_EQ(dupeEdit->text(), "") << "also an empty release name replaces the mask";
}

TEST(ErrorBoundary, AnErrorLeavingAClickHandlerBecomesAMessage) {
    ScriptedMessages messages;
    // There is no fixture here to route errors, so the test hands its own message list to the
    // application.
    ZembraApplication::instance()->setErrorMessages(&messages);
    QPushButton button("Go");
    int presses = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++presses;
        throw Error("Cannot open file clean/missing.nfo");
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // The second click checks that the first error left the button and the event handling in
    // working order: two presses must give two messages.
    QTest::mouseClick(&button, Qt::LeftButton);
    // Takes the pointer back before messages goes out of scope, because the application object
    // outlives this test.
    ZembraApplication::instance()->setErrorMessages(nullptr);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(messages.messages(),
              std::vector<std::string>(2, "Cannot open file clean/missing.nfo"));
}

}  // namespace
}  // namespace zembra::test
