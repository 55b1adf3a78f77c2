/*
 * Works the options dialog the way a user does, with real widgets, a registry file in a temporary
 * folder, and scripted message boxes and file pickers. Showing the form loads the settings into
 * the fields and the grid; OK writes them back, while the other ways out write nothing. The tests
 * prepare settings with store() and check them with stored(), both through a Registry of their
 * own, so the dialog's work is seen from outside. One form is often shown several times and keeps
 * its widgets' contents in between, which makes the order of store, show and reject matter.
 * Widgets are found by object name, so renaming one in the dialog breaks its tests.
 */
#include "settings/option_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "settings/defaults_grid.h"
#include "settings/explorer_integration.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"
#include "support/widget_fit.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zembra {
namespace {

using test::ScriptedFolderPicker;
using test::ScriptedMessages;
using test::TempDir;

// Compared whole with the text the dialog shows, so both must change together.
constexpr const char* kReservedMessage =
    "\"release-notes\" and \"install-notes\" are reserved. They cannot be defined here.";

// form_ is handed the store, the messages and the picker, so it must stay declared after them: it
// is then built last and destroyed first.
class OptionFormTest : public ::testing::Test {
  protected:
    // Runs after form_ has been constructed, so the tests only pass if the dialog looks up the
    // desktop entry's path later than in its constructor.
    void SetUp() override {
        // Registering writes the desktop entry below XDG_DATA_HOME.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // Looks for the name and the type together. Throwing ends the test with the missing name in
    // the message, where a null reference would crash it, and lets EXPECT_NO_THROW serve as an
    // existence check.
    template <typename T>
    T& child(const char* name) {
        T* widget = form_.findChild<T*>(name);
        if (!widget) {
            throw std::runtime_error(std::string("no widget ") + name);
        }
        return *widget;
    }
    QLineEdit& edit(const char* name) { return child<QLineEdit>(name); }
    DefaultsGrid& grid() { return child<DefaultsGrid>("StringGrid"); }

    // The settings key's value as text ("(missing)", "(no key)", or a number as "#5").
    std::string stored(const char* name) {
        Registry registry(store_);
        // Opened without creating it, because some tests go on to check that the key or the whole
        // registry file does not exist.
        if (!registry.openKey(kSettingsKey, false)) {
            return "(no key)";
        }
        // The type is asked first, as numbers and strings are read by different calls. The number
        // 5 comes back as "#5", which no test can mistake for the string "5".
        switch (registry.dataType(name)) {
            case RegistryDataType::None:
                return "(missing)";
            case RegistryDataType::Integer:
                return "#" + std::to_string(registry.readInteger(name));
            case RegistryDataType::String:
                break;
        }
        return registry.readString(name);
    }
    // Makes the settings key if needed. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void store(const char* name, const std::string& text) {
        Registry registry(store_);
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeString(name, text);
    }
    void storeNumber(const char* name, int32_t number) {
        Registry registry(store_);
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeInteger(name, number);
    }

    // Row 0 is the header row, so the list starts with "Name" or "Value" and the first field is at
    // index 1.
    QStringList column(int columnIndex) {
        QStringList texts;
        for (int row = 0; row < grid().rowCount(); ++row) {
            texts << grid().cellText(columnIndex, row);
        }
        return texts;
    }

    // Edits a cell as the user does: opens its editor, types, presses Return.
    void typeIntoCell(int columnIndex, int row, const QString& text) {
        // Page 2 holds the grid; it is brought to the front before a cell editor is opened in it.
        child<QTabWidget>("PageControl").setCurrentIndex(2);
        QModelIndex index = grid().model()->index(row, columnIndex);
        grid().setCurrentIndex(index);
        grid().edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid().indexWidget(index));
        ASSERT_NE(editor, nullptr);
        // The typed text has to replace the old cell text, not be added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits through a queued call, then goes.
        QCoreApplication::sendPostedEvents();
        // No event loop is running here, so a deferred deletion is carried out only when its event
        // type is asked for by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(grid().indexWidget(index), nullptr);
    }

    // Both points are taken before the press, so rows that move during the drag cannot shift the
    // target. The mouse jumps there in a single move, without visiting the rows between.
    void dragRow(int from, int to) {
        QWidget* viewport = grid().viewport();
        QPoint start = grid().visualRect(grid().model()->index(from, 0)).center();
        QPoint end = grid().visualRect(grid().model()->index(to, 0)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    }

    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    ScriptedMessages messages_;
    ScriptedFolderPicker picker_;
    TOptionForm form_{store_, messages_, picker_};
};

// The dialog has a fixed size: every caption and sample field fits it on every page (run
// again at 125 % and 200 % scaling).
TEST_F(OptionFormTest, NothingIsCutOffOnAnyPage) {
    form_.show();
    edit("groupEdit").setText("Tolvane PC");
    edit("shortGroupEdit").setText("VLT");
    edit("packagedEdit").setText("/home/user/releases");
    auto& pages = child<QTabWidget>("PageControl");
    for (int page = 0; page < pages.count(); ++page) {
        pages.setCurrentIndex(page);
        // Lets the page just brought to the front finish its layout before it is measured.
        QApplication::processEvents();
        // Comparing the joined names with an empty string makes a failure list the controls that
        // are cut off.
        EXPECT_EQ(test::cutOffControls(form_).join("\n").toStdString(), "")
            << pages.tabText(page).toStdString();
    }
}

TEST_F(OptionFormTest, ControlsCarryTheirNamesAndCaptions) {
    EXPECT_EQ(form_.windowTitle(), "Zembra - Options");
    EXPECT_EQ(form_.width(), 424);
    EXPECT_GE(form_.height(), 303);
    // Equal limits are what keeps the user from resizing the dialog.
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize());

    auto& pages = child<QTabWidget>("PageControl");
    ASSERT_EQ(pages.count(), 4);
    QStringList tabs;
    QStringList groups;
    for (int i = 0; i < pages.count(); ++i) {
        tabs << pages.tabText(i);
        groups << pages.widget(i)->findChild<QGroupBox*>()->title();
    }
    EXPECT_EQ(tabs, QStringList({"General", "Folders / Source", "Defaults", "Register"}));
    EXPECT_EQ(groups, QStringList({"General", "Folders", "Default texts", "Context menus"}));
    // The fourth page itself must carry the name, not a widget inside it.
    EXPECT_EQ(pages.widget(3), &child<QWidget>("registerTab"));

    for (const char* name : {"groupEdit", "shortGroupEdit", "cleanNFOEdit", "cleanFileIdDizEdit",
                             "otherFilesEdit", "packagedEdit"}) {
        EXPECT_NO_THROW(edit(name)) << name;
    }
    for (const char* name :
         {"nfoSpeedButton", "fileIdDizSpeedButton", "otherSpeedButton", "packagedSpeedButton"}) {
        EXPECT_NO_THROW(child<QToolButton>(name)) << name;
    }
    EXPECT_EQ(child<QCheckBox>("showSplashButton").text(), "Show splash screen while loading");
    EXPECT_EQ(child<QPushButton>("okButton").text(), "&OK");
    EXPECT_TRUE(child<QPushButton>("okButton").isDefault());
    EXPECT_EQ(child<QPushButton>("cancelButton").text(), "&Cancel");
    EXPECT_EQ(child<QPushButton>("registerButton").text(), "Register with Explorer");
    EXPECT_EQ(child<QPushButton>("unregisterButton").text(), "Unregister from Explorer");

    QStringList labels;
    // Labels are looked up by text across the whole form, so their page and order are not checked
    // here.
    for (const QLabel* label : form_.findChildren<QLabel*>()) {
        labels << label->text();
    }
    for (const char* text :
         {"Group name:", "Short name:", "Clean NFO-file:", "Clean file_id.diz:",
          "Additional file to include:", "Package base folder:",
          "Note: Use INS and DEL to add / delete fields. Change the order of fields by dragging.",
          "By clicking this button, the program will add a context menu to all folders: \"Pack "
          "with Zembra\"",
          "This button removes the context menu."}) {
        EXPECT_TRUE(labels.contains(text)) << text;
    }

    EXPECT_EQ(grid().columnCount(), 3);
    EXPECT_EQ(grid().columnWidth(0), 10);
    EXPECT_EQ(grid().columnWidth(1), 170);
    // The value column fills the rest: nothing is clipped and nothing scrolls sideways.
    form_.show();
    form_.findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_GE(grid().columnWidth(2), 150);
    EXPECT_EQ(grid().columnWidth(0) + grid().columnWidth(1) + grid().columnWidth(2),
              grid().viewport()->width());
    EXPECT_EQ(grid().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grid().verticalHeader()->defaultSectionSize(), 18);
    // A bar that is there with any number of rows keeps the viewport width constant, so the column
    // widths go on adding up to it.
    EXPECT_EQ(grid().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(OptionFormTest, FirstRunShowsTheDefaultsAndOkWritesThem) {
    form_.show();
    EXPECT_EQ(stored("GroupName"), "(no key)");  // showing writes nothing
    EXPECT_EQ(edit("groupEdit").text(), "Tolvane PC");
    EXPECT_EQ(edit("shortGroupEdit").text(), "VLT");
    EXPECT_EQ(edit("cleanNFOEdit").text(), "clean/tolvane98.nfo");
    EXPECT_EQ(edit("cleanFileIdDizEdit").text(), "clean/file_id.diz");
    EXPECT_EQ(edit("otherFilesEdit").text(), "otherfiles/brask98.nfo");
    EXPECT_EQ(edit("packagedEdit").text(), "~/Releases");
    EXPECT_TRUE(child<QCheckBox>("showSplashButton").isChecked());
    EXPECT_EQ(column(1), QStringList({"Name", "Release-Name", "Date", "Supplier", "Cracker",
                                      "Packager", "Protection", "OS", "Disks"}));
    EXPECT_EQ(column(2), QStringList({"Value", "", "", "", "", "", "serial", "Win32", ""}));

    child<QPushButton>("okButton").click();
    EXPECT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(stored("GroupName"), "Tolvane PC");
    EXPECT_EQ(stored("ShortName"), "VLT");
    EXPECT_EQ(stored("cleanNFO"), "clean/tolvane98.nfo");
    EXPECT_EQ(stored("cleanFileIdDiz"), "clean/file_id.diz");
    EXPECT_EQ(stored("otherFile"), "otherfiles/brask98.nfo");
    EXPECT_EQ(stored("packagedFolder"), "~/Releases");
    // The setting is a negative flag: a ticked box is stored as the absence of the value.
    EXPECT_EQ(stored("dontShowSplashScreen"), "(missing)");
    EXPECT_EQ(stored("tagFields"),
              "Release-Name,Date,Supplier,Cracker,Packager,Protection,OS,Disks");
    // Values pair with the fields by position. Seven commas make eight values: five empty ones,
    // serial for Protection, Win32 for OS and an empty one for Disks.
    EXPECT_EQ(stored("tagValues"), ",,,,,serial,Win32,");
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(OptionFormTest, StoredSettingsAreShownAndEmptyOnesShowTheDefault) {
    store("GroupName", "Razor 1911");
    store("ShortName", "RZR");
    // An empty string is treated like a missing value when shown: the field gets the default.
    store("cleanNFO", "");
    store("packagedFolder", "/releases");
    store("tagFields", "A,B,C");
    // Four values for three fields: the surplus one is not shown and is gone once OK has saved.
    // The quotes keep the value with a space together and are written again on saving.
    store("tagValues", "x,\"y z\",w,surplus");
    storeNumber("dontShowSplashScreen", 0);  // only its existence counts
    form_.show();

    EXPECT_EQ(edit("groupEdit").text(), "Razor 1911");
    EXPECT_EQ(edit("shortGroupEdit").text(), "RZR");
    EXPECT_EQ(edit("cleanNFOEdit").text(), "clean/tolvane98.nfo");
    EXPECT_EQ(edit("packagedEdit").text(), "/releases");
    EXPECT_FALSE(child<QCheckBox>("showSplashButton").isChecked());
    EXPECT_EQ(column(1), QStringList({"Name", "A", "B", "C"}));
    EXPECT_EQ(column(2), QStringList({"Value", "x", "y z", "w"}));

    // Clearing a field stores it empty; the next showing brings the default back.
    edit("cleanNFOEdit").clear();
    edit("shortGroupEdit").clear();
    child<QPushButton>("okButton").click();
    EXPECT_EQ(stored("cleanNFO"), "");
    EXPECT_EQ(stored("ShortName"), "");
    EXPECT_EQ(stored("tagValues"), "x,\"y z\",w");
    // The same form reads the store again on this showing, so the fields cleared above are filled
    // once more.
    form_.show();
    EXPECT_EQ(edit("cleanNFOEdit").text(), "clean/tolvane98.nfo");
    EXPECT_EQ(edit("shortGroupEdit").text(), "VLT");
}

TEST_F(OptionFormTest, ValueCellsBelowTheLastStoredValueStayAsTheyAre) {
    store("tagFields", "A,B,C");
    store("tagValues", "1,2,3");
    form_.show();
    // The form must be hidden first: show() does nothing on a visible window, so the new settings
    // would not be loaded.
    form_.reject();
    store("tagValues", "9");
    form_.show();
    // Only "9" is loaded, into row 1. The "2" and "3" are left from the first showing, since
    // filling does not clear the cells it has no value for.
    EXPECT_EQ(column(2), QStringList({"Value", "9", "2", "3"}));
}

TEST_F(OptionFormTest, CancelEscapeAndCloseWriteNothing) {
    // Three ways out that must end alike: the button, the key and the window's own close.
    const std::pair<const char*, std::function<void(TOptionForm&)>> ways[] = {
        {"Cancel", [this](TOptionForm&) { child<QPushButton>("cancelButton").click(); }},
        {"Escape", [](TOptionForm& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"close box", [](TOptionForm& form) { form.close(); }},
    };
    for (const auto& [what, leave] : ways) {
        SCOPED_TRACE(what);
        form_.show();
        // A text field, the check box and the grid are all changed, so a write from any of them
        // would show up below.
        edit("groupEdit").setText("changed");
        child<QCheckBox>("showSplashButton").setChecked(false);
        QTest::keyClick(&grid(), Qt::Key_Insert);
        leave(form_);
        EXPECT_FALSE(form_.isVisible());
        EXPECT_EQ(form_.result(), QDialog::Rejected);
        EXPECT_EQ(stored("GroupName"), "(no key)");
    }
    // Three rounds of showing, editing and leaving must not even create the store's file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.sqlite"));

    // Now with a settings key in place: the old value survives and no other value is added beside
    // it.
    store("GroupName", "kept");
    form_.show();
    edit("groupEdit").setText("changed");
    child<QPushButton>("cancelButton").click();
    EXPECT_EQ(stored("GroupName"), "kept");
    EXPECT_EQ(stored("tagFields"), "(missing)");
}

TEST_F(OptionFormTest, SplashCheckBoxWritesOrDeletesThePresenceFlag) {
    struct Case {
        bool existsBefore;
        bool checked;
        const char* after;
    };
    // Only the final state of the box decides the result. In the last case the box starts unticked
    // and stays so, yet the stored 7 becomes 1, because OK writes the flag again without
    // comparing.
    const Case cases[] = {
        {false, true, "(missing)"},
        {false, false, "#1"},
        {true, true, "(missing)"},
        {true, false, "#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.existsBefore) + std::to_string(c.checked));
        // Written in each round, then deleted if the case wants it absent, so that the start does
        // not depend on what the previous round left.
        storeNumber("dontShowSplashScreen", 7);
        if (!c.existsBefore) {
            Registry registry(store_);
            registry.openKey(kSettingsKey, false);
            registry.deleteValue("dontShowSplashScreen");
        }
        form_.show();
        // The 7 unticks the box just as any other number would: presence is what counts.
        EXPECT_EQ(child<QCheckBox>("showSplashButton").isChecked(), !c.existsBefore);
        child<QCheckBox>("showSplashButton").setChecked(c.checked);
        child<QPushButton>("okButton").click();
        EXPECT_EQ(stored("dontShowSplashScreen"), c.after);
    }
}

TEST_F(OptionFormTest, InsertAndDeleteKeysAddAndRemoveTheLastRow) {
    store("tagFields", "A,B");
    store("tagValues", "a,b");
    form_.show();

    QTest::keyClick(&grid(), Qt::Key_Insert);
    EXPECT_EQ(column(1), QStringList({"Name", "A", "B", ""}));
    typeIntoCell(2, 3, "typed value");
    // Selects the row of "A", so a Delete that followed the selection would be noticed.
    grid().setCurrentCell(1, 1);
    QTest::keyClick(&grid(), Qt::Key_Delete);  // the last row, not the selected one
    EXPECT_EQ(column(1), QStringList({"Name", "A", "B"}));
    QTest::keyClick(&grid(), Qt::Key_Insert);
    EXPECT_EQ(column(2), QStringList({"Value", "a", "b", ""}));  // the typed value is lost

    // The first press takes the blank row, the second takes "B".
    QTest::keyClick(&grid(), Qt::Key_Delete);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(column(1), QStringList({"Name", "A"}));
    QTest::keyClick(&grid(), Qt::Key_Delete);  // one field always remains
    EXPECT_EQ(column(1), QStringList({"Name", "A"}));

    // While a cell is edited the keys belong to the editor.
    QModelIndex index = grid().model()->index(1, 1);
    grid().edit(index);
    ASSERT_NE(grid().indexWidget(index), nullptr);
    QTest::keyClick(grid().indexWidget(index), Qt::Key_Insert);
    // Two rows are the header and "A": the Insert key sent to the open editor added none.
    EXPECT_EQ(grid().rowCount(), 2);

    child<QPushButton>("okButton").click();
    // OK is pressed while that editor is still open, and the row is saved with its old text.
    EXPECT_EQ(stored("tagFields"), "A");
    EXPECT_EQ(stored("tagValues"), "a");
}

TEST_F(OptionFormTest, DraggingARowMovesNameAndValueTogether) {
    store("tagFields", "A,B,C,D");
    store("tagValues", "a,b,c,d");
    form_.show();

    // A move, not a swap: "A" goes from row 1 to row 3, and "B" and "C" each slide up by one.
    dragRow(1, 3);
    EXPECT_EQ(column(1), QStringList({"Name", "B", "C", "A", "D"}));
    EXPECT_EQ(column(2), QStringList({"Value", "b", "c", "a", "d"}));
    dragRow(4, 1);
    EXPECT_EQ(column(1), QStringList({"Name", "D", "B", "C", "A"}));
    // Aimed at row 0, "B" ends in row 1, the highest place a field can have, and pushes "D" down.
    dragRow(2, 0);  // the header row stays first
    EXPECT_EQ(column(1), QStringList({"Name", "B", "D", "C", "A"}));

    child<QPushButton>("okButton").click();
    EXPECT_EQ(stored("tagFields"), "B,D,C,A");
    // Values are checked in the saved text as well, since the two lists are tied together only by
    // position.
    EXPECT_EQ(stored("tagValues"), "b,d,c,a");
}

TEST_F(OptionFormTest, ReservedNamesAreMarkedInvalid) {
    struct Case {
        int column;
        const char* typed;
        const char* cell;
        bool refused;
    };
    // The comparison ignores case but takes the whole name, so "release-notes2" passes, and the
    // suffix is added to the spelling that was typed. Column 2 holds values, where the same words
    // are allowed.
    const Case cases[] = {
        {1, "Install-Notes", "Install-Notes-invalid", true},
        {1, "release-notes", "release-notes-invalid", true},
        {1, "RELEASE-NOTES", "RELEASE-NOTES-invalid", true},
        {1, "release-notes2", "release-notes2", false},
        {2, "install-notes", "install-notes", false},
    };
    form_.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages pile up over the cases, so each case is judged by how many it adds.
        size_t before = messages_.messages().size();
        typeIntoCell(c.column, 2, c.typed);
        EXPECT_EQ(grid().cellText(c.column, 2), c.cell);
        EXPECT_EQ(messages_.messages().size(), before + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_EQ(messages_.messages().back(), kReservedMessage);
        }
    }

    // Names that come from the settings are not checked.
    form_.reject();
    store("tagFields", "release-notes");
    form_.show();
    EXPECT_EQ(grid().cellText(1, 1), "release-notes");
    // Still the three from the refused names above: loading a reserved name adds no message.
    EXPECT_EQ(messages_.messages().size(), 3u);
}

TEST_F(OptionFormTest, FilePickersReplaceTheFieldOnlyWhenConfirmed) {
    form_.show();
    const std::pair<const char*, const char*> pickers[] = {
        {"nfoSpeedButton", "cleanNFOEdit"},
        {"fileIdDizSpeedButton", "cleanFileIdDizEdit"},
        {"otherSpeedButton", "otherFilesEdit"},
    };
    for (const auto& [button, field] : pickers) {
        SCOPED_TRACE(button);
        QString before = edit(field).text();
        // An empty answer plays a cancelled picker, which must leave the field's text alone.
        picker_.answerFile(std::nullopt);
        child<QToolButton>(button).click();
        EXPECT_EQ(edit(field).text(), before);
        picker_.answerFile("/templates/new one.nfo");
        child<QToolButton>(button).click();
        EXPECT_EQ(edit(field).text(), "/templates/new one.nfo");
    }
    // Three buttons pressed twice each; a cancelled request is recorded as well.
    ASSERT_EQ(picker_.fileRequests().size(), 6u);
    // All three buttons ask the picker in exactly the same way, so one expected request covers
    // them.
    FolderPicker::FileRequest expected{"Select directory", "All files", "*", true};
    for (const FolderPicker::FileRequest& request : picker_.fileRequests()) {
        EXPECT_EQ(request, expected);
    }
}

TEST_F(OptionFormTest, BaseFolderPickerKeepsTheFieldWhenCancelled) {
    form_.show();
    picker_.answerFolder("/data/releases");
    child<QToolButton>("packagedSpeedButton").click();
    EXPECT_EQ(edit("packagedEdit").text(), "/data/releases");
    picker_.answerFolder(std::nullopt);
    child<QToolButton>("packagedSpeedButton").click();
    EXPECT_EQ(edit("packagedEdit").text(), "/data/releases");
    ASSERT_EQ(picker_.folderRequests().size(), 2u);
    EXPECT_EQ(picker_.folderRequests()[1].title, "select base dir for packaged releases...");
    // The fallback is the field's current text, here the folder chosen by the first click.
    EXPECT_EQ(picker_.folderRequests()[1].fallback, "/data/releases");
    // OK then stores the kept folder, not the default.
    child<QPushButton>("okButton").click();
    EXPECT_EQ(stored("packagedFolder"), "/data/releases");
}

TEST_F(OptionFormTest, AWrongTypeStopsTheFillingAndAFailedWriteStillCloses) {
    store("ShortName", "before");
    // A first showing that succeeds fills the fields, so that later it can be told which of them
    // the failed showing left alone.
    form_.show();
    form_.reject();
    store("tagFields", "A,B");
    // A number where a string is expected makes reading this value raise.
    storeNumber("GroupName", 5);
    form_.show();
    // One message, though more settings follow: filling ends at the first value that cannot be
    // read. The grid comes before it and already has the new fields.
    EXPECT_EQ(messages_.messages(), std::vector<std::string>{"Invalid data type for 'GroupName'"});
    EXPECT_EQ(column(1), QStringList({"Name", "A", "B"}));  // filled before the failure
    EXPECT_EQ(edit("groupEdit").text(), "Tolvane PC");      // from the previous showing
    EXPECT_EQ(edit("shortGroupEdit").text(), "before");

    test::writeFile(dir_ / "plain-file", "x");
    // The store's folder is a plain file, so reading finds nothing and writing fails.
    RegistryStore unwritable((dir_ / "plain-file" / "registry.sqlite").string());
    ScriptedMessages messages;
    TOptionForm form(unwritable, messages, picker_);
    form.show();
    form.findChild<QPushButton*>("okButton")->click();
    // Showing the form reported nothing, and saving reports once: it gives up at GroupName and
    // does not go on to fail for each further value.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_TRUE(messages.messages()[0].starts_with(
        "Failed to set data for 'GroupName': the settings store \""));
    // The failure is told to the user, but OK still counts as accepted and the dialog closes with
    // nothing saved.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(OptionFormTest, RegisterTakesEffectAtOnceAndUnregisterReportsNothing) {
    std::filesystem::path entry = dir_ / "data" / "applications" / "zembra-pack.desktop";
    // Opens the key anew on each call, so it sees the state after the latest click.
    auto command = [this] {
        Registry registry(store_);
        registry.setRootKey(RegistryRoot::ClassesRoot);
        return registry.openKey(kFolderCommandKey, false) ? registry.readString("") : "(none)";
    };
    // Until setProgramPath is called, the dialog registers the running program, which here is the
    // test binary.
    std::string program = QCoreApplication::applicationFilePath().toStdString();

    child<QPushButton>("unregisterButton").click();  // nothing registered yet
    EXPECT_EQ(command(), "(none)");

    form_.show();
    child<QPushButton>("registerButton").click();
    // A second registration must replace the first without an error.
    child<QPushButton>("registerButton").click();
    child<QPushButton>("cancelButton").click();  // the registration does not wait for OK
    EXPECT_EQ(command(), "\"" + program + "\" \"%1\"");
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(stored("GroupName"), "(no key)");

    // Registering again under another path overwrites the command, so no unregistering is needed
    // in between.
    form_.setProgramPath("/moved/zembra");
    form_.show();
    child<QPushButton>("registerButton").click();
    EXPECT_EQ(command(), "\"/moved/zembra\" \"%1\"");

    child<QPushButton>("unregisterButton").click();
    // The second click finds nothing left to remove and must stay silent.
    child<QPushButton>("unregisterButton").click();
    EXPECT_EQ(command(), "(none)");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(messages_.shown().empty());

    test::writeFile(dir_ / "plain-file", "x");
    RegistryStore unwritable((dir_ / "plain-file" / "registry.sqlite").string());
    ScriptedMessages messages;
    TOptionForm form(unwritable, messages, picker_);
    // The button works without the form ever being shown, so nothing it needs may be set up only
    // on showing.
    form.findChild<QPushButton*>("registerButton")->click();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_TRUE(
        messages.messages()[0].starts_with("Failed to set data for '': the settings store"));
    // The registry step fails first, so the desktop entry removed above is not written again.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace zembra
