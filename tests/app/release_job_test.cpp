/*
 * Runs the main form on prepared settings and checks how the tags, the grid and the two template
 * editors are filled, reloaded and generated. A test stores its settings, calls start(), which
 * loads them, and then reads the controls by object name. gridRows() and memoLines() turn widgets
 * into plain strings for comparison, with editor text as CP437 bytes. Errors are read from the
 * recorded messages, in the order they were reported.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/main_form_fixture.h"
#include "info/info_text.h"
#include "info/tag_rows.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/locale.h"

namespace zembra::test {
namespace {

class ReleaseJobTest : public MainFormTest {
  protected:
    // The grid's rows as "name=value".
    std::vector<std::string> gridRows() {
        // QTableWidget::item() returns null for a cell that was never given an item, so this
        // relies on the form filling both columns of each row.
        auto* grid = control<QTableWidget>("StringGrid");
        std::vector<std::string> rows;
        for (int row = 0; row < grid->rowCount(); ++row) {
            rows.push_back(grid->item(row, 0)->text().toStdString() + "=" +
                           grid->item(row, 1)->text().toStdString());
        }
        return rows;
    }
    // Built from the fixture's clock and the locale's separator, so the expected text does not
    // depend on the day or the country of the test run.
    std::string today() { return tagDateText(clock.today(), localeDateSeparator()); }
    std::vector<std::string> memoLines(const char* name) {
        return cp437Lines(*control<QPlainTextEdit>(name));
    }
    // Looks at one line at a time, so a text that continues on the next line is not found.
    bool memoContains(const char* name, const std::string& text) {
        for (const std::string& line : memoLines(name)) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ReleaseJobTest, DefaultTagsTemplatesAndTodaysDate) {
    storeInstalledSettings();
    start();
    EXPECT_EQ(gridRows(),
              (std::vector<std::string>{"Release-Name=", "Date=" + today(), "Supplier=Team Tolvane",
                                        "Cracker=Team Tolvane", "Packager=Team Tolvane",
                                        "Protection=serial", "OS=Win32", "Disks="}));
    // After loading, the editors hold the templates just as they are on disk. Tag values go in
    // later, through the generate buttons.
    EXPECT_EQ(memoLines("nfoMemo"), loadTemplate(programDir() / "clean/tolvane98.nfo"));
    EXPECT_EQ(memoLines("fileIdDizMemo"), loadTemplate(programDir() / "clean/file_id.diz"));
}

TEST_F(ReleaseJobTest, StoredTagListsGiveTheRowsWithoutADateRow) {
    storeInstalledSettings();
    storeString("tagFields", "A,B");
    // One value for two names: the name without a value gets an empty one, and no date row is
    // added to a list that has none.
    storeString("tagValues", "x");
    start();
    EXPECT_EQ(gridRows(), (std::vector<std::string>{"A=x", "B="}));
}

TEST_F(ReleaseJobTest, DateTagInAnyLetterCaseGetsTodaysDate) {
    for (const char* name : {"date", "DATE", "Date", "dAtE"}) {
        SCOPED_TRACE(name);
        storeInstalledSettings();
        storeString("tagFields", std::string("Release-Name,") + name);
        storeString("tagValues", ",");
        start();
        // The parentheses make "=" + today() a std::string first; name + "=" would try to add two
        // pointers.
        EXPECT_EQ(gridRows(), (std::vector<std::string>{"Release-Name=", name + ("=" + today())}));
        end();
    }
}

TEST_F(ReleaseJobTest, AcceptedOptionsReloadTagsButKeepValuesBeyondTheStoredOnes) {
    storeInstalledSettings();
    start();
    form().tags().changeTag("release-name", "Some Tool");
    form().tags().changeTag("disks", "03");
    form().tags().changeTag("date", "01/01/99");
    dialogs.on("optionForm", pressing("okButton"));
    form().Preferences1Click();
    // The "?" is returned for a tag that does not exist, so an empty result shows that
    // release-name is still there and was set back to nothing.
    EXPECT_EQ(form().tags().getTag("release-name", "?"), "");
    EXPECT_EQ(form().tags().getTag("disks", "?"), "03");
    EXPECT_EQ(form().tags().getTag("date", "?"), today());
}

TEST_F(ReleaseJobTest, GridEditsReachTheTagsAndTheTabKeyMovesBetweenValues) {
    storeInstalledSettings();
    start();
    auto* grid = control<QTableWidget>("StringGrid");
    // The name column is locked; only the value column takes edits.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    grid->item(0, 1)->setText("Some Great Tool Pro");
    EXPECT_EQ(form().tags().getTag("RELEASE-NAME", ""), "Some Great Tool Pro");
    form().tags().changeTag("disks", "03");
    // The other direction: a tag changed in code shows up in the grid. Row 7 is Disks, the last of
    // the eight default rows.
    EXPECT_EQ(grid->item(7, 1)->text(), "03");

    // A widget gets the keyboard focus only in the active window; without this, focusWidget()
    // could be null.
    QApplication::setActiveWindow(&form());
    grid->setFocus();
    grid->setCurrentCell(0, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // By default a table would go from row 0, column 1 to row 1, column 0. Here Tab passes over
    // the name column and lands on the next value.
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 1);
}

TEST_F(ReleaseJobTest, MissingTemplateEndsLoadingThereAndTheProgramGoesOn) {
    storeInstalledSettings();
    storeInteger("WindowState", 0);
    storeInteger("WindowLeft", 40);
    storeInteger("WindowTop", 30);
    const std::string missing = (dir / "missing.nfo").string();
    storeString("cleanNFO", missing);
    storeString("packagedFolder", "/releases");
    start();
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Cannot open file " + missing});
    EXPECT_EQ(form().tags().getTag("date", "?"), "") << "no date after the failing step";
    EXPECT_NE(form().geometry().topLeft(), QPoint(40, 30)) << "no placement after the failing step";
    EXPECT_EQ(control<QLineEdit>("baseFolderEdit")->text(), "/releases") << "earlier steps stay";
    // A text document without text still has one empty block, so an untouched editor may read as
    // no lines or as one empty line.
    EXPECT_TRUE(memoLines("fileIdDizMemo").empty() ||
                memoLines("fileIdDizMemo") == std::vector<std::string>{""});

    EXPECT_TRUE(form().isVisible());
    form().findChild<QAction*>("Explorebasefolder1")->trigger();
    EXPECT_EQ(shell.requests().size(), 1u);
}

TEST_F(ReleaseJobTest, GenerateButtonsFillTheEditorsFromTemplatesTagsAndNotes) {
    storeInstalledSettings();
    start();
    form().tags().changeTag("release-name", "Foo.Bar.1.02");
    form().tags().changeTag("disks", "03");
    auto* pages = control<QTabWidget>("pages");
    pages->setCurrentWidget(control<QWidget>("releaseNotesTab"));
    control<QPlainTextEdit>("releaseNotesEdit")->setPlainText("Fixed the \u00e9l\u00e8ve bug.");

    control<QToolButton>("createFileIdDizButton")->click();
    EXPECT_TRUE(memoContains("fileIdDizMemo", "[xx/03]"));
    EXPECT_TRUE(memoContains("fileIdDizMemo", "Foo.Bar.1.02"));
    // Searched without the closing bracket, so a placeholder with more text after its name would
    // be found too.
    EXPECT_FALSE(memoContains("fileIdDizMemo", "[release-name"));

    control<QToolButton>("createNFOButton")->click();
    EXPECT_TRUE(memoContains("nfoMemo", "Foo.Bar.1.02"));
    // The notes were typed as Unicode and reach the NFO as CP437, where é is 0x82 and è is 0x8A.
    EXPECT_TRUE(memoContains("nfoMemo", "Fixed the \x82l\x8Ave bug."));
    EXPECT_FALSE(memoContains("nfoMemo", "[install-notes"));
}

TEST_F(ReleaseJobTest, GeneratingFromAMissingTemplateKeepsTheEditor) {
    storeInstalledSettings();
    start();
    const std::vector<std::string> before = memoLines("fileIdDizMemo");
    const std::string missing = (dir / "gone.diz").string();
    // Changed after start(), which shows that the button reads the template's path when pressed
    // and not when the program loads.
    storeString("cleanFileIdDiz", missing);
    QTest::mouseClick(control<QToolButton>("createFileIdDizButton"), Qt::LeftButton);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Cannot open file " + missing});
    EXPECT_EQ(memoLines("fileIdDizMemo"), before);
}

}  // namespace
}  // namespace zembra::test
