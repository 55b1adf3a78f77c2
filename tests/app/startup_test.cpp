/*
 * Runs the program's start and close through the main form fixture and checks what ends up in the
 * settings, on the screen and in the message list. A test first stores settings and registers
 * answers for the dialogs that may open, because start() shows them while it runs. It then reads
 * the controls, dialogs.shown() and messages. Some tests end one start, change the stored values
 * and start again, to see the settings read anew. closeAndEnd() closes the window and so stores
 * its placement, while end() finishes without storing it.
 */
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "app/main_form_fixture.h"
#include "app/splash_form.h"
#include "app/zembra_application.h"
#include "packaging/packaging_tab.h"
#include "packaging/packaging_test_support.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

// Works from the available area, which may not begin at 0, 0, so its origin is added. For an area
// of 1280 by 1024 at 0, 0 and a window of 676 by 490 this gives (1280 - 676) / 2 = 302 and (1024 -
// 490) / 2 = 267.
QPoint centredPosition(QSize size) {
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2};
}

class StartupTest : public MainFormTest {
  protected:
    // What closing the window in normal state at 40, 30 with 700 by 500 stores.
    void storeNormalPlacement() {
        // State 0 is a normal window, 1 a maximised one. It must be stored with the other four:
        // without a state the window is centred and the stored left and top are not used.
        storeInteger("WindowState", 0);
        storeInteger("WindowLeft", 40);
        storeInteger("WindowTop", 30);
        storeInteger("WindowWidth", 700);
        storeInteger("WindowHeight", 500);
    }
};

TEST_F(StartupTest, FirstRunOpensOptionsThenAboutBoxAndCentresTheWindow) {
    // Begins as true so that the test also fails if the options dialog never opens and the handler
    // never runs.
    bool splashShownAtStart = true;
    dialogs.on("optionForm", [&](QDialog& dialog) {
        splashShownAtStart = windows().splashForm().isVisible();
        return pressButton(dialog, "okButton");
    });
    // The About box is the splash form shown as a dialog, so it is answered under that name.
    dialogs.on("splashForm", pressing("CloseButton"));

    start();
    EXPECT_FALSE(splashShownAtStart);
    EXPECT_EQ(dialogs.shown(), (std::vector<QString>{"optionForm", "splashForm"}));
    // The version is stored without its point: "100" is version 1.00.
    EXPECT_EQ(storedString("CurrentVersion"), "100");
    EXPECT_EQ(storedString("cleanNFO"), "clean/tolvane98.nfo") << "the options were stored";
    EXPECT_EQ(form().size(), QSize(676, 490));
    EXPECT_EQ(form().geometry().topLeft(), centredPosition(QSize(676, 490)));
    // The timer runs when the form serves as a splash; after its use as the About box it must be
    // idle.
    EXPECT_FALSE(windows().splashForm().timer()->isActive());
    EXPECT_TRUE(messages.shown().empty());
}

// The README's first release: the first start's options taken with OK, a release made with
// zembra-pack into the default base folder, then "Checking a release" as the README shows it:
// zembra-check on the folder, with the settings' additional file, finds no problem.
TEST_F(StartupTest, AFirstReleaseWithTheFirstStartsOptionsChecksClean) {
    dialogs.on("optionForm", pressing("okButton"));
    dialogs.on("splashForm", pressing("CloseButton"));
    start();
    // The window is closed before the two command line programs are run on the same registry file.
    closeAndEnd();
    ASSERT_EQ(storedString("CurrentVersion"), "100");

    std::string data;
    // The bytes run through 0 to 250 in a scattered order: 0, 138, 25, 163 and so on, repeating
    // after 251. The unsigned factor matters, as 299,999 * 7919 is about 2.38 billion, more than a
    // 32-bit int holds.
    for (unsigned i = 0; i < 300'000; ++i) {
        data += static_cast<char>(i * 7919u % 251u);
    }
    std::filesystem::create_directories(dir / "src" / "tool");
    writeFile(dir / "src" / "tool" / "setup.exe", data);
    writeFile(dir / "src" / "tool" / "readme.txt", "Some Great Tool Pro\r\n");
    // Put before a command, these assignments make the shell hand the test's own home folder and
    // registry file to that program alone.
    const std::string home = "HOME=" + shellQuoted(dir.path().string()) + " ZEMBRA_REGISTRY_FILE=" +
                             shellQuoted((dir / "registry.sqlite").string());
    const CommandResult pack =
        runCommand(home + " " + shellQuoted(ZEMBRA_PACK) + " --source " +
                   shellQuoted((dir / "src" / "tool").string()) +
                   " --archiver arj --release-name 'Some Great Tool Pro' --copy-nfo");
    ASSERT_EQ(pack.status, 0) << pack.output;
    EXPECT_NE(pack.output.find("release checked: no problems"), std::string::npos) << pack.output;

    // The folder name comes from the release name: blanks become dots and "-VLT" follows.
    const std::filesystem::path release = dir / "Releases" / "Some.Great.Tool.Pro-VLT";
    ASSERT_TRUE(std::filesystem::is_directory(release)) << pack.output;
    const CommandResult check =
        runCommand(home + " " + shellQuoted(ZEMBRA_CHECK) + " " + shellQuoted(release.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("release checked: no problems"), std::string::npos) << check.output;
    // The summary line alone is not enough: no single error or warning may be listed beside it.
    EXPECT_EQ(check.output.find("error "), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("warning "), std::string::npos) << check.output;
}

// With the options cancelled no settings key is made, so writing the version fails. That failure
// ends the remaining start steps but leaves the window open.
TEST_F(StartupTest, FirstRunWithOptionsCancelledStopsAtTheVersionWrite) {
    dialogs.on("optionForm", pressing("cancelButton"));
    dialogs.on("splashForm", pressing("CloseButton"));
    start();
    EXPECT_EQ(messages.messages(),
              std::vector<std::string>{"Failed to set data for 'CurrentVersion'"});
    EXPECT_FALSE(settingsKeyExists());
    // The later steps did not run: no archiver was selected.
    EXPECT_FALSE(control<QRadioButton>("arjRadioButton")->isChecked());
    EXPECT_TRUE(form().isVisible());
}

TEST_F(StartupTest, SplashShowsOnlyWhenTheKeyExistsWithoutTheFlag) {
    // This one value makes the key exist, which rules out a first run, and it equals this version,
    // so no About box or warning interferes.
    storeString("CurrentVersion", "100");
    start();
    EXPECT_TRUE(windows().splashForm().isVisible());
    EXPECT_TRUE(windows().splashForm().timer()->isActive());
    EXPECT_FALSE(windows().splashForm().isAboutMode());
}

TEST_F(StartupTest, SplashFlagSuppressesTheSplashWhateverItsValue) {
    storeString("CurrentVersion", "100");
    // The value is 0 on purpose: the presence of the flag counts, not what it holds.
    storeInteger("dontShowSplashScreen", 0);
    start();
    EXPECT_FALSE(windows().splashForm().isVisible());
    EXPECT_FALSE(windows().splashForm().timer()->isActive());
}

// One start with a given stored version. An empty optional means that the value is absent, before
// the start in stored and after it in storedAfterwards.
struct VersionCase {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> messages;
    bool aboutBox;
    std::optional<std::string> storedAfterwards;
};

// googletest finds this overload by its argument type and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds the parameter to a fixture that already brings its own test base.
class VersionCheckTest : public MainFormTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheckTest, ComparesTheStoredVersionWithThisOne) {
    const VersionCase& c = GetParam();
    // Keeps the splash away, over which the About box would not be shown, and makes the settings
    // key exist even in the case without a version, so that start is not taken for a first run.
    storeInteger("dontShowSplashScreen", 1);
    if (c.stored) {
        storeString("CurrentVersion", *c.stored);
    }
    // Registered for all cases; the count below tells whether the box really opened.
    dialogs.on("splashForm", pressing("CloseButton"));
    start();
    EXPECT_EQ(messages.messages(), c.messages);
    EXPECT_EQ(dialogs.count("splashForm"), c.aboutBox ? 1 : 0);
    EXPECT_EQ(storedString("CurrentVersion"), c.storedAfterwards);
}

// Only an earlier or missing version opens the About box and is replaced by "100". A later one or
// text that is no number gives a message and stays as stored. The names become part of the test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    ::testing::Values(
        VersionCase{"ThisOne", "100", {}, false, "100"},
        VersionCase{"Later",
                    "101",
                    {"Warning: Later version has been installed. This is version 1.00"},
                    false,
                    "101"},
        VersionCase{"Earlier", "99", {}, true, "100"},
        VersionCase{"Missing", std::nullopt, {}, true, "100"},
        VersionCase{"NotANumber", "abc", {"'abc' is not a valid integer value"}, false, "abc"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// The warning does not replace the stored "101", so the second start meets it again; the messages
// of both starts add up to two.
TEST_F(StartupTest, LaterVersionWarningComesOnEveryStart) {
    storeInstalledSettings();
    storeString("CurrentVersion", "101");
    start();
    end();
    start();
    EXPECT_EQ(messages.messages().size(), 2u);
}

// The version is written although the box was left out, so a next start finds "100" and has no
// reason to open it.
TEST_F(StartupTest, AboutBoxIsNotShownOverTheSplashButTheVersionIsStored) {
    storeString("GroupName", "Tolvane PC");  // installed, splash wanted, no version yet
    start();
    EXPECT_TRUE(windows().splashForm().isVisible());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(storedString("CurrentVersion"), "100");
}

// The argument wins over the stored folder. The test does not create /src/app, and the button is
// enabled all the same.
TEST_F(StartupTest, OneArgumentBecomesTheSourceFolder) {
    storeInstalledSettings();
    storeString("lastSourceDir", "/stored/folder");
    start({"/src/app"});
    EXPECT_EQ(control<QLineEdit>("SourceFolderEdit")->text(), "/src/app");
    EXPECT_EQ(statusText(), "ready... [initialized with source folder: \"/src/app\"]");
    EXPECT_TRUE(control<QPushButton>("createInnerPackageButton")->isEnabled());
}

// Only a single argument counts as a source folder; with two, the start goes on as if there were
// none.
TEST_F(StartupTest, TwoArgumentsAreIgnored) {
    storeInstalledSettings();
    storeString("lastSourceDir", "/stored/folder");
    start({"/src/app", "/other"});
    EXPECT_EQ(control<QLineEdit>("SourceFolderEdit")->text(), "/stored/folder");
    EXPECT_EQ(statusText(), "Ready...");
    EXPECT_TRUE(control<QPushButton>("createInnerPackageButton")->isEnabled());
}

TEST_F(StartupTest, NoSourceFolderLeavesTheInnerCreateButtonDisabled) {
    storeInstalledSettings();
    start();
    EXPECT_EQ(control<QLineEdit>("SourceFolderEdit")->text(), "");
    EXPECT_FALSE(control<QPushButton>("createInnerPackageButton")->isEnabled());
}

// The number 5 belongs to no button, so none may be checked; its null name is tested before a
// std::string is made from it.
TEST_F(StartupTest, LastArchiverSelectsItsButton) {
    const std::vector<std::pair<int, const char*>> cases{
        {0, "arjRadioButton"}, {1, "rarRadioButton"}, {2, "aceRadioButton"}, {5, nullptr}};
    for (auto [stored, selected] : cases) {
        SCOPED_TRACE(stored);
        storeInstalledSettings();
        storeInteger("LastArchiver", stored);
        start();
        for (const char* button : {"arjRadioButton", "rarRadioButton", "aceRadioButton"}) {
            EXPECT_EQ(control<QRadioButton>(button)->isChecked(),
                      selected && std::string(selected) == button)
                << button;
        }
        // Ends this start so that the next round reads its own LastArchiver.
        end();
    }
}

TEST_F(StartupTest, UnknownLastArchiverLeavesNoCompressorForTheInnerPackage) {
    storeInstalledSettings();
    storeInteger("LastArchiver", 5);
    // The folder is passed as the argument because the button stays disabled without a source
    // folder.
    start({dir.path().string()});
    control<QPushButton>("createInnerPackageButton")->click();
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"you dont have a compressor!"});
}

TEST_F(StartupTest, CheckBoxesAndBaseFolderComeFromTheSettings) {
    storeInstalledSettings();
    start();
    EXPECT_FALSE(control<QCheckBox>("saveNFO")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("recurseCheckBox")->isChecked());
    EXPECT_EQ(control<QLineEdit>("baseFolderEdit")->text(), "");
    end();

    // Any number but 0 should tick the box, hence 5 and not 1.
    storeInteger("SaveNFOInBaseFolder", 5);
    storeInteger("recurseFolders", 0);
    storeString("packagedFolder", "output/");
    start();
    EXPECT_TRUE(control<QCheckBox>("saveNFO")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("recurseCheckBox")->isChecked());
    EXPECT_EQ(control<QLineEdit>("baseFolderEdit")->text(), "output/");
}

TEST_F(StartupTest, StoredPlacementIsRestored) {
    storeInstalledSettings();
    storeNormalPlacement();
    start();
    EXPECT_EQ(form().geometry().topLeft(), QPoint(40, 30));
    EXPECT_EQ(form().size(), QSize(700, 500));
}

// The stored width and height are used even without a state; only the position is replaced by the
// centre.
TEST_F(StartupTest, WithoutAStoredStateTheWindowIsCentredOnce) {
    storeInstalledSettings();
    storeInteger("WindowWidth", 680);
    storeInteger("WindowHeight", 440);
    start();
    EXPECT_EQ(form().size(), QSize(680, 440));
    EXPECT_EQ(form().geometry().topLeft(), centredPosition(QSize(680, 440)));
    closeAndEnd();

    // Once a state is stored, the stored left and top are used.
    EXPECT_EQ(storedInteger("WindowState"), 0);
    // The close has just stored state 0, so changing left and top is enough to move the next
    // window.
    storeInteger("WindowLeft", 10);
    storeInteger("WindowTop", 20);
    start();
    EXPECT_EQ(form().geometry().topLeft(), QPoint(10, 20));
}

// The maximised size must not overwrite the normal one: state 1 is stored beside the old left and
// width, and showNormal() after the next start goes back to them.
TEST_F(StartupTest, ClosedWhileMaximisedKeepsTheNormalPlacementOfBefore) {
    storeInstalledSettings();
    storeNormalPlacement();
    start();
    form().showMaximized();
    closeAndEnd();
    EXPECT_EQ(storedInteger("WindowState"), 1);
    EXPECT_EQ(storedInteger("WindowLeft"), 40);
    EXPECT_EQ(storedInteger("WindowWidth"), 700);

    start();
    EXPECT_TRUE(form().isMaximized());
    form().showNormal();
    EXPECT_EQ(form().geometry().topLeft(), QPoint(40, 30));
    EXPECT_EQ(form().size(), QSize(700, 500));
}

TEST_F(StartupTest, ClosingInNormalStateStoresThePlacement) {
    storeInstalledSettings();
    start();
    // Moves the window first and resizes it afterwards, so the top left corner stays at 50, 60.
    form().setGeometry(QRect(QPoint(50, 60), form().size()));
    form().resize(700, 480);
    closeAndEnd();
    EXPECT_EQ(storedInteger("WindowState"), 0);
    EXPECT_EQ(storedInteger("WindowLeft"), 50);
    EXPECT_EQ(storedInteger("WindowTop"), 60);
    EXPECT_EQ(storedInteger("WindowWidth"), 700);
    EXPECT_EQ(storedInteger("WindowHeight"), 480);
}

TEST_F(StartupTest, ClosingEndsTheProgramAlsoWhenThePlacementCannotBeStored) {
    dialogs.on("optionForm", pressing("cancelButton"));
    dialogs.on("splashForm", pressing("CloseButton"));
    start();
    int ends = 0;
    // Counts the signal, since closing must report the end once and not again after the failed
    // write.
    QObject::connect(&form(), &TmainForm::closed, [&] { ++ends; });
    form().close();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(form().isVisible());
    // Only the last message is compared, because the cancelled options already left one about
    // 'CurrentVersion' during the start.
    EXPECT_EQ(messages.messages().back(), "Failed to set data for 'WindowState'");
}

// Here the program ends without the window being closed, so not even the maximised state is
// written.
TEST_F(StartupTest, ExitStoresNothing) {
    storeInstalledSettings();
    start();
    form().showMaximized();
    end();
    EXPECT_EQ(storedInteger("WindowState"), std::nullopt);
}

}  // namespace
}  // namespace zembra::test
