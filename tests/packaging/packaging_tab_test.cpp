// The packaging tab's handlers on their own: folder buttons, check boxes, archiver buttons,
// name fields, the Create buttons' refusals.
#include "packaging/packaging_tab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "archivers/archiver_fakes.h"
#include "archivers/compression.h"
#include "info/tag_list.h"
#include "info/tag_rows.h"
#include "packaging/packaging_test_support.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::RecordingStatusLine;
using test::ScriptedFolderPicker;
using test::ScriptedMessages;
using test::ScriptedRunner;
using test::TempDir;

// Drives one PackagingTab as a user would, by clicking and filling child widgets found by object
// name, and checks field texts, stored settings and recorded messages. The fixture binds the tab
// to a registry in a temporary folder and to a scripted folder picker, message box and process
// runner, so no dialog opens and no archiver starts. A click runs its handlers before it returns;
// scripted answers must therefore be queued before the click that asks for them. The tests go from
// single controls to whole Create runs and their refusals.
std::vector<std::string> captionsOf(const QComboBox& combo) {
    std::vector<std::string> captions;
    for (int i = 0; i < combo.count(); ++i) {
        captions.push_back(combo.itemText(i).toStdString());
    }
    return captions;
}

class PackagingTabTest : public ::testing::Test {
  protected:
    // The settings key is opened and the tag rows are loaded before bind, so the tab finds both in
    // place when it is connected.
    PackagingTabTest() {
        Registry(store_).openKey(kSettingsKey, true);
        tags_.load(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues));
        // The tab works on the fixture's own objects: a test changes a tag or queues an answer
        // here and the handlers see it. The showModal callback only counts, so a test can prove
        // that the progress window was not asked for.
        tab_.bind({.registry = store_,
                   .settings = settings_,
                   .messages = messages_,
                   .statusLine = status_,
                   .clock = clock_,
                   .programFolder = test::programDir(),
                   .tags = tags_,
                   .releaseNotesEdit = releaseNotes_,
                   .installNotesEdit = installNotes_,
                   .nfoMemo = nfo_,
                   .fileIdDizMemo = fileIdDiz_,
                   .progress = {.progressLabel = label_,
                                .progressBar = bar_,
                                .cancelled = cancelled_,
                                .zippedDisks = zippedDisks_,
                                .showModal = [this] { ++progressShown_; }},
                   .folderPicker = &picker_,
                   .runner = &runner_});
    }

    // Finds a child by type and object name together. A renamed widget, or one of another class,
    // is reported with the name looked for.
    template <typename T>
    T* control(const char* name) {
        T* found = tab_.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string text(const char* name) { return control<QLineEdit>(name)->text().toStdString(); }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // registry file lies in it, and the store comes before the settings that use it.
    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
    ScriptedMessages messages_;
    RecordingStatusLine status_;
    FixedClock clock_{{1998, 12, 21}};
    TagRows tags_;
    QPlainTextEdit releaseNotes_, installNotes_, nfo_, fileIdDiz_;
    QLabel label_;
    QProgressBar bar_;
    bool cancelled_ = false;
    int zippedDisks_ = 0;
    int progressShown_ = 0;
    ScriptedFolderPicker picker_;
    ScriptedRunner runner_;
    // Declared last, so the tab is destroyed first, while everything it was bound to still exists.
    PackagingTab tab_;
};

TEST_F(PackagingTabTest, SourceFolderButtonFallsBackToTheFieldsText) {
    auto* field = control<QLineEdit>("SourceFolderEdit");
    field->setText("/typed");
    // nullopt is a cancelled dialog. The fallback handed to the picker, here the typed text, then
    // counts as the chosen folder and is stored like a picked one.
    picker_.answerFolder(std::nullopt);
    control<QToolButton>("sourceSpeedButton")->click();
    ASSERT_EQ(picker_.folderRequests().size(), 1u);
    EXPECT_EQ(picker_.folderRequests()[0].title, "Select source folder for packing...");
    EXPECT_EQ(picker_.folderRequests()[0].fallback, "/typed");
    EXPECT_EQ(settings_.readString("lastSourceDir", ""), "/typed");

    picker_.answerFolder("/picked/source");
    control<QToolButton>("sourceSpeedButton")->click();
    EXPECT_EQ(text("SourceFolderEdit"), "/picked/source");
    EXPECT_EQ(settings_.readString("lastSourceDir", ""), "/picked/source");
}

TEST_F(PackagingTabTest, BaseFolderButtonFallsBackToTheFolderPickedLast) {
    auto* field = control<QLineEdit>("baseFolderEdit");
    // Unlike the source button, this one ignores typed text: the fallback is the folder stored by
    // the last pick, which is still empty here.
    field->setText("/typed");
    // Never picked: cancelling empties the field.
    picker_.answerFolder(std::nullopt);
    control<QToolButton>("baseSpeedButton")->click();
    EXPECT_EQ(picker_.folderRequests().back().title, "Select base folder...");
    EXPECT_EQ(picker_.folderRequests().back().fallback, "");
    EXPECT_EQ(text("baseFolderEdit"), "");

    picker_.answerFolder("/rel");
    control<QToolButton>("baseSpeedButton")->click();
    // The typed text is lost again on cancel, this time to the stored "/rel" and not to an empty
    // field.
    field->setText("/typed again");
    picker_.answerFolder(std::nullopt);
    control<QToolButton>("baseSpeedButton")->click();
    EXPECT_EQ(picker_.folderRequests().back().fallback, "/rel");
    EXPECT_EQ(text("baseFolderEdit"), "/rel");
    EXPECT_EQ(settings_.readString("lastBaseDir", ""), "/rel");
}

TEST_F(PackagingTabTest, InnerCreateButtonFollowsTheSourceFolder) {
    auto* button = control<QPushButton>("createInnerPackageButton");
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClicks(control<QLineEdit>("SourceFolderEdit"), "/s");
    EXPECT_TRUE(button->isEnabled());
    // clear() emits textChanged but not textEdited, so a handler tied to typing alone would leave
    // the button enabled.
    control<QLineEdit>("SourceFolderEdit")->clear();
    EXPECT_FALSE(button->isEnabled());
}

// Each read passes the opposite of the expected value as its default, so a setting that was not
// written fails the check. The first click turns recursion off, which shows that its box starts
// checked.
TEST_F(PackagingTabTest, CheckBoxesStoreTheirState) {
    control<QCheckBox>("recurseCheckBox")->click();
    EXPECT_FALSE(settings_.readBool("recurseFolders", true));
    control<QCheckBox>("saveNFO")->setChecked(true);
    EXPECT_TRUE(settings_.readBool("SaveNFOInBaseFolder", false));
    control<QCheckBox>("saveNFO")->click();
    EXPECT_FALSE(settings_.readBool("SaveNFOInBaseFolder", true));
    control<QCheckBox>("writeSfvCheckBox")->click();
    EXPECT_TRUE(settings_.readBool("writeSfv", false));
    control<QCheckBox>("writeSfvCheckBox")->click();
    EXPECT_FALSE(settings_.readBool("writeSfv", true));
}

// Ten capitals are typed into each field: the inner name keeps eight and the outer six, both in
// lower case. Six characters and a two-digit disk number again make eight, as in "vlt-sg01".
TEST_F(PackagingTabTest, NameFieldsTakeLowerCaseUpToTheirLimit) {
    QTest::keyClicks(control<QLineEdit>("innerFilesEdit"), "ABCDEFGHIJ");
    QTest::keyClicks(control<QLineEdit>("outerFilesEdit"), "ABCDEFGHIJ");
    EXPECT_EQ(text("innerFilesEdit"), "abcdefgh");
    EXPECT_EQ(text("outerFilesEdit"), "abcdef");
}

TEST_F(PackagingTabTest, ArchiverButtonsChooseTheDriverAndItsLists) {
    // Choosing an archiver stores its index, 1 for RAR, and fills both lists with what that
    // archiver offers.
    control<QRadioButton>("rarRadioButton")->click();
    EXPECT_EQ(settings_.readInteger("LastArchiver", -1), 1);
    EXPECT_EQ(captionsOf(*control<QComboBox>("volumeSizeCombo")),
              (std::vector<std::string>{"1440kb", "2880kb", "8000kb", "15000kb"}));
    EXPECT_EQ(control<QComboBox>("compressionCombo")->currentText(), "good compression (default)");
    EXPECT_EQ(tab_.lastArchiverButton(), control<QRadioButton>("rarRadioButton"));

    // The RAR choices are stored when ARJ is chosen, and come back with RAR.
    control<QComboBox>("volumeSizeCombo")->setCurrentIndex(3);
    // Index 3 is "15000kb", the last of RAR's four sizes. ARJ's list has one entry, so the index
    // can come back later only from what was stored for RAR.
    control<QLineEdit>("optionsEdit")->setText("-rr");
    control<QRadioButton>("arjRadioButton")->click();
    EXPECT_EQ(captionsOf(*control<QComboBox>("volumeSizeCombo")),
              (std::vector<std::string>{"1440kb"}));
    EXPECT_EQ(text("optionsEdit"), "");
    control<QRadioButton>("rarRadioButton")->click();
    EXPECT_EQ(control<QComboBox>("volumeSizeCombo")->currentIndex(), 3);
    EXPECT_EQ(text("optionsEdit"), "-rr");

    // An index outside the list leaves it without a selection.
    Registry ace(store_);
    // Written through a second Registry on the same store before ACE is chosen, because the click
    // is what loads the stored choices.
    ace.openKey(archiverSettingsKey("ace"), true);
    ace.writeInteger("compressionType", 9);
    control<QRadioButton>("aceRadioButton")->click();
    // QComboBox turns an index past its end into -1, no selection. The bad value is passed over
    // without a message.
    EXPECT_EQ(control<QComboBox>("compressionCombo")->currentIndex(), -1);
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(PackagingTabTest, NoToTheArchiverQuestionSelectsTheOldButtonAgain) {
    fs::create_directories(dir_ / "source");
    control<QRadioButton>("arjRadioButton")->click();
    control<QLineEdit>("SourceFolderEdit")
        ->setText(QString::fromStdString((dir_ / "source").string()));
    control<QLineEdit>("baseFolderEdit")->setText(QString::fromStdString(dir_.path().string()));
    control<QLineEdit>("targetFolderEdit")->setText("Out-VLT");
    control<QLineEdit>("innerFilesEdit")->setText("rel");
    runner_.action = [this](const ProcessRequest&) {
        // Where the archiver is told to write: the job's work folder.
        test::writeArjVolumes(dir_ / "source", tab_.releaseJob().driver()->targetFolder() + "rel",
                              {"volume"});
    };
    messages_.answer(false);  // Release generated 1 files. Update nfo & diz?
    control<QPushButton>("createInnerPackageButton")->click();
    TCompression* arj = tab_.releaseJob().driver();
    ASSERT_TRUE(arj->isCreated());

    messages_.answer(false);
    control<QRadioButton>("rarRadioButton")->click();
    EXPECT_TRUE(control<QRadioButton>("arjRadioButton")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("rarRadioButton")->isChecked());
    EXPECT_EQ(tab_.releaseJob().driver(), arj);
    EXPECT_EQ(messages_.questions().size(), 2u) << "asked once";
    EXPECT_EQ(captionsOf(*control<QComboBox>("volumeSizeCombo")),
              (std::vector<std::string>{"1440kb"}));

    messages_.answer(true);
    control<QRadioButton>("aceRadioButton")->click();
    EXPECT_TRUE(control<QRadioButton>("aceRadioButton")->isChecked());
    EXPECT_FALSE(tab_.releaseJob().driver()->isCreated());
    control<QPushButton>("createOuterPackageButton")->click();
    EXPECT_EQ(messages_.messages().back(), "you need to create inner files first.");
    EXPECT_EQ(progressShown_, 0);
}

TEST_F(PackagingTabTest, CreateButtonsRefuseWithoutArchiverOrTargetDirectory) {
    // The inner button is disabled while the source folder is empty, and click() on a disabled
    // button does nothing, so the refusal would not show.
    control<QLineEdit>("SourceFolderEdit")->setText("/s");
    control<QPushButton>("createInnerPackageButton")->click();
    control<QPushButton>("createOuterPackageButton")->click();
    EXPECT_EQ(messages_.messages(),
              (std::vector<std::string>{"you dont have a compressor!",
                                        "you need to create inner files first."}));

    // Base and target folder both empty: nothing is made in the program's folder.
    control<QRadioButton>("arjRadioButton")->click();
    control<QPushButton>("createInnerPackageButton")->click();
    EXPECT_EQ(messages_.messages().back(), kNoTargetDirectoryMessage);
    // The refusal comes before the runner is called, so no archiver was requested.
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_EQ(progressShown_, 0);
}

TEST_F(PackagingTabTest, ShowingTheTabProposesTheNames) {
    tags_.changeTag("release-name", "Some Great Tool Pro");
    // A name already in its field is kept; the empty ones are filled from the release name. "Some
    // Great Tool Pro" gives the initials "sgtp" after "vlt-", and its words joined by dots before
    // "-VLT".
    control<QLineEdit>("outerFilesEdit")->setText("mine");
    tab_.packagingTabShown();
    EXPECT_EQ(text("outerFilesEdit"), "mine");
    EXPECT_EQ(text("innerFilesEdit"), "vlt-sgtp");
    EXPECT_EQ(text("targetFolderEdit"), "Some.Great.Tool.Pro-VLT");
}

}  // namespace
}  // namespace zembra

namespace zembra {
namespace {

TEST_F(PackagingTabTest, CreateButtonsRefuseUnusableNamesBeforeAnythingRuns) {
    fs::create_directories(dir_ / "source");
    control<QRadioButton>("arjRadioButton")->click();
    control<QLineEdit>("SourceFolderEdit")
        ->setText(QString::fromStdString((dir_ / "source").string()));
    control<QLineEdit>("baseFolderEdit")->setText(QString::fromStdString(dir_.path().string()));
    control<QLineEdit>("innerFilesEdit")->setText("rel");
    control<QLineEdit>("outerFilesEdit")->setText("rel");
    struct NameCase {
        const char* field;
        QString text;
        std::string refusal;
    };
    const NameCase cases[] = {
        {"targetFolderEdit", "Evil\" -d \"X", "The target folder cannot hold a double quote"},
        {"innerFilesEdit", "vlt-sg[", "The inner file name \"vlt-sg[\" cannot be used"},
        {"outerFilesEdit", QString::fromUtf8("\xC3\xBC"),
         "The outer file name \"\xC3\xBC\" cannot be used"},
        // The target is one folder inside the base folder, never the source folder.
        {"targetFolderEdit", "../victimdir", "The target folder must be one folder name"},
        {"targetFolderEdit", "..", "The target folder must be one folder name"},
        {"targetFolderEdit", "Out\nVLT", "The target folder must be one folder name"},
        {"targetFolderEdit", "source",
         "The target directory " + (dir_ / "source").string() + "/ is the source folder"},
        // Other options are switches only.
        {"optionsEdit", "notes", "The other options hold \"notes\", which is not a switch"},
        {"optionsEdit", "-jm \"", "The other options hold a double quote (\") without its pair"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.field);
        const QString before = control<QLineEdit>(c.field)->text();
        control<QLineEdit>("targetFolderEdit")->setText("Out-VLT");
        control<QLineEdit>(c.field)->setText(c.text);
        for (const char* button : {"createInnerPackageButton", "createOuterPackageButton"}) {
            // The refusal is shown, either by the slot's own error path or by the event
            // boundary's.
            const size_t shownBefore = messages_.messages().size();
            try {
                tab_.findChild<QPushButton*>(button)->click();
                ASSERT_EQ(messages_.messages().size(), shownBefore + 1) << button << " went on";
                EXPECT_EQ(messages_.messages().back().rfind(c.refusal, 0), 0u)
                    << messages_.messages().back();
            } catch (const std::exception& error) {
                EXPECT_EQ(std::string(error.what()).rfind(c.refusal, 0), 0u) << error.what();
            }
        }
        control<QLineEdit>(c.field)->setText(before);
    }
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_FALSE(fs::exists(dir_ / "Out-VLT"));
    EXPECT_EQ(progressShown_, 0);
}

}  // namespace
}  // namespace zembra
