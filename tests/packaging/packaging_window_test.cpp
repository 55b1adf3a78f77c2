// The packaging workflow end to end through the main window: the real arj makes the inner
// package, the progress window runs the outer package, and independent readers check what
// came out.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "app/main_form_fixture.h"
#include "app/progress_form.h"
#include "packaging/description_files.h"
#include "packaging/packaging_tab.h"
#include "packaging/packaging_test_support.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/message_box.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

class PackagingWindowTest : public MainFormTest {
  protected:
    PackagingWindowTest() {
        fs::create_directories(dir / "base");
        writeFile(dir / "brask98.nfo", "additional file\r\n");
    }

    // About bytes of files that do not compress, in subfolders, with a name without extension
    // and one with blanks.
    Tree sourceTree(std::size_t bytes) {
        const std::size_t part = bytes / 4;
        return {{"setup.exe", randomBytes(part, 1)},
                {"README", "read me first\n"},
                {"data/level one.dat", randomBytes(part, 2)},
                {"data/deeper/level2.bin", randomBytes(part, 3)},
                {"docs/manual.txt", std::string(part, 'x')},
                {"docs/.hidden config", randomBytes(1000, 4)}};
    }

    void startWith(const Tree& tree) {
        storeInstalledSettings();
        storeString("otherFile", (dir / "brask98.nfo").string());
        storeInteger("SaveNFOInBaseFolder", 1);
        writeTree(dir / "source", tree);
        openWindow();
    }

    // The main window over the settings and folders startWith made, on the packaging tab.
    void openWindow() {
        start();
        control<QLineEdit>("SourceFolderEdit")
            ->setText(QString::fromStdString((dir / "source").string()));
        control<QLineEdit>("baseFolderEdit")
            ->setText(QString::fromStdString((dir / "base").string()));
        form().tags().changeTag("release-name", "Some Great Tool Pro");
        control<QTabWidget>("pages")->setCurrentWidget(control<QWidget>("packageTab"));
    }

    fs::path target() const { return dir / "base" / "Some.Great.Tool.Pro-VLT"; }

    // Runs the outer package in the progress window and closes it with its button.
    void createOuter() {
        dialogs.on("progressForm", [this](QDialog& window) {
            // The activation comes through the event loop, as it does for a modal window.
            QCoreApplication::processEvents();
            labelAtEnd_ = window.findChild<QLabel*>("progressLabel")->text().toStdString();
            buttonAtEnd_ = window.findChild<QPushButton*>("cancelButton")->text().toStdString();
            titleAtEnd_ = window.windowTitle().toStdString();
            frontAtEnd_ = windowInFront();
            return pressButton(window, "cancelButton");
        });
        control<QPushButton>("createOuterPackageButton")->click();
    }

    std::string memoText(const char* name) {
        return editorTextBytes(cp437Lines(*control<QPlainTextEdit>(name)));
    }

    // What the inner package of sourceTree(8'000'000) made in five volumes, and the texts
    // every disk gets.
    struct FiveDisks {
        std::map<std::string, std::string> volumes;
        std::string diz;
        std::string nfo;
        std::string additional;
    };
    FiveDisks createFiveVolumes() {
        startWith(sourceTree(8'000'000));
        messages.answer(true);  // Update nfo & diz?
        control<QPushButton>("createInnerPackageButton")->click();
        EXPECT_EQ(messages.questions().back(), "Release generated 5 files. Update nfo & diz?");
        FiveDisks made;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "vlt-sgtp" + volumeExtension(Archiver::Arj, i);
            made.volumes[name] = readFile(target() / name);
        }
        made.diz = memoText("fileIdDizMemo");
        made.nfo = memoText("nfoMemo");
        made.additional = readFile(dir / "brask98.nfo");
        return made;
    }

    // The outer Create, one disk at a time, cancelled from the progress window while disk 2
    // is zipped; false when the cancel was never posted.
    bool createOuterCancelledAtDisk2() {
        storeInteger("jobs", 1);
        TprogressForm& progress = windows().progressForm();
        auto* label = progress.findChild<QLabel*>("progressLabel");
        bool posted = false;
        auto connection =
            QObject::connect(progress.progressBar(), &QProgressBar::valueChanged, &progress, [&] {
                if (label->text().contains("vlt-sg02.zip") && !posted) {
                    posted = true;
                    QTimer::singleShot(0, progress.cancelButton(), &QPushButton::click);
                }
            });
        createOuter();
        QObject::disconnect(connection);
        return posted;
    }

    // The release an uninterrupted run makes of made: the five ZIPs and nothing else.
    void expectTheWholeRelease(const FiveDisks& made) {
        std::vector<std::string> zips;
        for (int disk = 1; disk <= 5; ++disk) {
            const std::string zipName = "vlt-sg" + formatDiskNumber(disk) + ".zip";
            zips.push_back(zipName);
            const fs::path zip = target() / zipName;
            expectIndependentReadersAccept(zip);
            const std::string volume = "vlt-sgtp" + volumeExtension(Archiver::Arj, disk - 1);
            const ZipContents contents = zipContents(zip);
            EXPECT_EQ(contents.names, (std::vector<std::string>{volume, "tolvane98.nfo",
                                                                "file_id.diz", "brask98.nfo"}))
                << zipName;
            EXPECT_EQ(contents.members.at(volume), made.volumes.at(volume)) << zipName;
            EXPECT_EQ(contents.members.at("tolvane98.nfo"), made.nfo) << zipName;
            EXPECT_EQ(contents.members.at("file_id.diz"), made.diz) << zipName;
            EXPECT_EQ(contents.members.at("brask98.nfo"), made.additional) << zipName;
        }
        EXPECT_EQ(filesIn(target()), zips) << "no volume, description file or work folder is left";
    }

    static constexpr const char* kGoOnAfterDisk2 =
        "An earlier run stopped after vlt-sg01.zip, vlt-sg02.zip; the volumes vlt-sgtp.a02, "
        "vlt-sgtp.a03, vlt-sgtp.a04 are left. Go on: prove the finished disks and zip the "
        "volumes left?";
    const std::vector<std::string> stoppedAtDisk2_ = {
        "vlt-sg01.zip", "vlt-sg02.zip", "vlt-sgtp.a02", "vlt-sgtp.a03", "vlt-sgtp.a04"};

    std::string labelAtEnd_;
    std::string buttonAtEnd_;
    std::string titleAtEnd_;
    QWidget* frontAtEnd_ = nullptr;
};

TEST_F(PackagingWindowTest, RealArjReleaseFromInnerPackageToOuterZips) {
    const Tree tree = sourceTree(4'000'000);
    startWith(tree);
    EXPECT_EQ(control<QLineEdit>("innerFilesEdit")->text(), "vlt-sgtp");
    EXPECT_EQ(control<QLineEdit>("outerFilesEdit")->text(), "vlt-sg");
    EXPECT_EQ(control<QLineEdit>("targetFolderEdit")->text(), "Some.Great.Tool.Pro-VLT");

    messages.answer(true);  // Update nfo & diz?
    control<QPushButton>("createInnerPackageButton")->click();
    ASSERT_EQ(messages.questions().size(), 1u);
    const std::string question = messages.questions()[0];
    const int volumes = std::stoi(question.substr(std::string("Release generated ").size()));
    EXPECT_GE(volumes, 3);
    EXPECT_EQ(question,
              "Release generated " + std::to_string(volumes) + " files. Update nfo & diz?");
    EXPECT_EQ(statusText(), "Ready...");
    const std::string disks = (volumes < 10 ? "0" : "") + std::to_string(volumes);
    EXPECT_EQ(form().tags().getTag("disks", ""), disks);
    const std::string diz = memoText("fileIdDizMemo");
    const std::string nfo = memoText("nfoMemo");
    EXPECT_NE(diz.find("[xx/" + disks + "]"), std::string::npos) << diz;
    EXPECT_NE(diz.find("Some Great Tool Pro"), std::string::npos);
    EXPECT_NE(nfo.find("Some Great Tool Pro"), std::string::npos);
    EXPECT_NE(nfo.find("Disks      : " + disks), std::string::npos);

    createOuter();
    EXPECT_EQ(labelAtEnd_, "done.");
    EXPECT_EQ(buttonAtEnd_, "&OK");
    EXPECT_FALSE(windows().progressForm().isVisible());
    EXPECT_EQ(statusText(), "Ready...");
    // The default NFO name is longer than 8.3, a rule not among the defaults: no finding.
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"release checked: no problems"}));

    // One ZIP per disk, each holding its volume and the three files at the top; the volume
    // set they carry gives every source file back.
    std::vector<std::string> expected;
    const fs::path unpacked = dir / "unpacked";
    fs::create_directories(unpacked / "tree");
    for (int disk = 1; disk <= volumes; ++disk) {
        const std::string zipName = "vlt-sg" + formatDiskNumber(disk) + ".zip";
        expected.push_back(zipName);
        const fs::path zip = target() / zipName;
        expectIndependentReadersAccept(zip);
        const std::string volume = "vlt-sgtp" + volumeExtension(Archiver::Arj, disk - 1);
        EXPECT_EQ(zipNames(zip), (std::vector<std::string>{volume, "tolvane98.nfo", "file_id.diz",
                                                           "brask98.nfo"}));
        EXPECT_EQ(zipMember(zip, "tolvane98.nfo"), nfo);
        EXPECT_EQ(zipMember(zip, "file_id.diz"), diz);
        writeFile(unpacked / volume, zipMember(zip, volume));
    }
    EXPECT_EQ(filesIn(target()), expected) << "no volume or description file is left";
    CommandResult arjTest = runCommand("cd " + shellQuoted((unpacked / "tree").string()) +
                                       " && arj x -v -y ../vlt-sgtp.arj");
    EXPECT_EQ(arjTest.status, 0) << arjTest.output;
    EXPECT_EQ(readTree(unpacked / "tree"), tree);
    EXPECT_EQ(
        runCommand("cd " + shellQuoted(unpacked.string()) + " && arj t -v -y vlt-sgtp.arj").status,
        0);

    EXPECT_EQ(readFile(dir / "base" / "122198.Some.Great.Tool.Pro.nfo"), nfo);
}

// With an NFO template of an 8.3 name the release passes the check; the remembered "Write
// SFV" adds an SFV that cksfv verifies.
TEST_F(PackagingWindowTest, TheFinishedReleaseIsCheckedAndGetsItsSfv) {
    fs::copy_file(programDir() / "clean" / "tolvane98.nfo", dir / "tolvane.nfo");
    storeString("cleanNFO", (dir / "tolvane.nfo").string());
    storeInteger("writeSfv", 1);
    startWith(sourceTree(2'000'000));
    EXPECT_TRUE(control<QCheckBox>("writeSfvCheckBox")->isChecked());
    messages.answer(true);
    control<QPushButton>("createInnerPackageButton")->click();
    createOuter();
    EXPECT_EQ(labelAtEnd_, "done.");
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"release checked: no problems"}));
    const CommandResult sfv =
        runCommand("cd " + shellQuoted(target().string()) + " && cksfv -q -f vlt-sg.sfv");
    EXPECT_EQ(sfv.status, 0) << sfv.output;
    EXPECT_EQ(filesIn(target()).front(), "vlt-sg.sfv");
}

TEST_F(PackagingWindowTest, TheCommandMakesTheSameReleaseAsTheWindow) {
    const Tree tree = sourceTree(3'000'000);
    startWith(tree);
    control<QPlainTextEdit>("releaseNotesEdit")->setPlainText("Fast and small.");
    writeFile(dir / "notes.txt", "Fast and small.\n");
    messages.answer(true);
    control<QPushButton>("createInnerPackageButton")->click();
    createOuter();
    ASSERT_EQ(labelAtEnd_, "done.");

    fs::create_directories(dir / "command");
    CommandResult result =
        runCommand(shellQuoted(ZEMBRA_PACK) + " --settings-file " + shellQuoted(store.path()) +
                   " --source " + shellQuoted((dir / "source").string()) + " --base " +
                   shellQuoted((dir / "command").string()) +
                   " --archiver arj --release-name 'Some Great Tool Pro' --tag Date=" +
                   shellQuoted(form().tags().getTag("date", "")) + " --release-notes " +
                   shellQuoted((dir / "notes.txt").string()));
    ASSERT_EQ(result.status, 0) << result.output;

    const fs::path commandTarget = dir / "command" / "Some.Great.Tool.Pro-VLT";
    const std::vector<std::string> zips = filesIn(target());
    ASSERT_EQ(filesIn(commandTarget), zips);
    for (const std::string& zip : zips) {
        SCOPED_TRACE(zip);
        const std::vector<std::string> names = zipNames(target() / zip);
        ASSERT_EQ(zipNames(commandTarget / zip), names);
        for (const char* info : {"tolvane98.nfo", "file_id.diz", "brask98.nfo"}) {
            EXPECT_EQ(zipMember(commandTarget / zip, info), zipMember(target() / zip, info))
                << info;
        }
    }
    EXPECT_NE(zipMember(commandTarget / zips[0], "tolvane98.nfo").find("Fast and small."),
              std::string::npos);
    // The volumes differ only in the archiver's time stamps: both sets give the tree back.
    for (const fs::path& release : {target(), commandTarget}) {
        const fs::path unpacked = release / "unpacked";
        fs::create_directories(unpacked / "tree");
        for (int disk = 0; disk < static_cast<int>(zips.size()); ++disk) {
            const std::string volume = "vlt-sgtp" + volumeExtension(Archiver::Arj, disk);
            writeFile(unpacked / volume,
                      zipMember(release / zips[static_cast<size_t>(disk)], volume));
        }
        EXPECT_EQ(runCommand("cd " + shellQuoted((unpacked / "tree").string()) +
                             " && arj x -v -y ../vlt-sgtp.arj")
                      .status,
                  0);
        EXPECT_EQ(readTree(unpacked / "tree"), tree) << release;
    }
}

TEST_F(PackagingWindowTest, CancelDuringDiskTwoOfFive) {
    startWith(sourceTree(8'000'000));
    messages.answer(false);
    control<QPushButton>("createInnerPackageButton")->click();
    ASSERT_EQ(messages.questions()[0], "Release generated 5 files. Update nfo & diz?");

    // Two disks at once. The click is posted once disk 2 is being zipped: it only arrives if
    // the run lets the window handle its events, and then no further disk starts.
    storeInteger("jobs", 2);
    TprogressForm& progress = windows().progressForm();
    auto* label = progress.findChild<QLabel*>("progressLabel");
    bool posted = false;
    QObject::connect(progress.progressBar(), &QProgressBar::valueChanged, &progress, [&] {
        if (label->text().contains("vlt-sg02.zip") && !posted) {
            posted = true;
            QTimer::singleShot(0, progress.cancelButton(), &QPushButton::click);
        }
    });
    messages.answer(true);  // the clean file_id.diz has no disk counter: go on anyway
    createOuter();
    EXPECT_TRUE(posted);
    EXPECT_EQ(labelAtEnd_, "aborted. press OK to continue.");
    EXPECT_EQ(buttonAtEnd_, "&OK");
    EXPECT_EQ(titleAtEnd_, "aborting...");
    EXPECT_EQ(filesIn(target()),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sgtp.a02",
                                        "vlt-sgtp.a03", "vlt-sgtp.a04"}));
    expectIndependentReadersAccept(target() / "vlt-sg02.zip");

    // The next showing starts afresh; volume 0 is gone, so nothing is zipped, and with
    // volumes left that is not "done." (regression: it was). The button keeps "&Cancel", as
    // after a failing step. The message names the disks done and the volumes left.
    ASSERT_EQ(messages.messages(),
              std::vector<std::string>{"Cancelled: disks vlt-sg01.zip and vlt-sg02.zip are "
                                       "done; the volumes of the other disks stay in " +
                                       target().string() + "."});
    messages.answer(false);  // not going on with the disks done
    messages.answer(true);
    createOuter();
    EXPECT_NE(labelAtEnd_, "done.");
    EXPECT_EQ(titleAtEnd_, "Progress");
    EXPECT_GT(windows().progressForm().progressBar()->maximum(), 0) << "no busy animation";
    EXPECT_EQ(buttonAtEnd_, "&Cancel");
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[1],
              "The release is not complete: disks vlt-sg01.zip and vlt-sg02.zip were zipped by "
              "an earlier run that stopped before the others, and the volumes vlt-sgtp.a02, "
              "vlt-sgtp.a03, vlt-sgtp.a04 are left in " +
                  target().string() +
                  ". Create the inner package again to make the whole release.");
    EXPECT_EQ(filesIn(target()).size(), 5u);
}

// An archiver that writes its volumes slowly (some five seconds) and shrugs off SIGTERM:
// while it runs the window keeps serving its events (a timer fires, the bar is painted as it
// moves), the tab is disabled, and Cancel (or a close) stops the archiver's whole group and
// leaves no file of the run; nothing asks about the NFO.
TEST_F(PackagingWindowTest, TheArchiverRunsWhileTheWindowServesAndCancelStopsIt) {
    const fs::path programs = dir / "programs";
    const fs::path logs = dir / "logs";
    fs::create_directories(programs);
    fs::create_directories(logs);
    writeFile(programs / "arj",
              "#!/bin/sh\n"
              "trap '' TERM\n"
              "echo $$ > " +
                  shellQuoted((dir / "group").string()) +
                  "\n"
                  "for a; do case \"$a\" in *.arj) out=${a%.arj};; esac; done\n"
                  "ext=arj; n=0\n"
                  "while [ $n -lt 12 ]; do\n"
                  "  i=0; while [ $i -lt 20 ]; do head -c 2000 /dev/urandom >> \"$out.$ext\";\n"
                  "    sleep 0.02; i=$((i+1)); done\n"
                  "  n=$((n+1)); ext=$(printf a%02d $n)\n"
                  "done\n");
    fs::permissions(programs / "arj", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnvironmentVariable searchPath("PATH", programs.string() + ":" + (path ? path : ""));
    ScopedEnvironmentVariable logFolder("TMPDIR", logs.string());
    startWith({{"setup.exe", randomBytes(200'000, 1)}});
    control<QRadioButton>("arjRadioButton")->setChecked(true);

    TprogressForm& progress = windows().progressForm();
    QProgressBar* bar = progress.progressBar();
    auto* label = progress.findChild<QLabel*>("progressLabel");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } paintCounter;
    bar->installEventFilter(&paintCounter);
    // The Cancel button, the progress window's close (the window manager's close box) and
    // the main window's close all stop the archiver.
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"Cancel", [&] { progress.cancelButton()->click(); }},
        {"progress window's close", [&] { progress.close(); }},
        {"main window's close", [&] { form().close(); }},
    };
    for (std::size_t run = 0; run < stops.size(); ++run) {
        SCOPED_TRACE(stops[run].first);
        fs::remove(dir / "group");
        QObject context;
        std::vector<int> barValues;
        QObject::connect(bar, &QProgressBar::valueChanged, &context,
                         [&](int value) { barValues.push_back(value); });
        bool tabDisabledMeanwhile = false;
        bool windowShownMeanwhile = false;
        bool ownedByTheMainWindow = false;
        bool cancelled = false;
        const int ticksBefore = ticks;
        const int paintsBefore = paintCounter.paints;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Stop once the second volume is being written and the window has shown it.
            if (!cancelled && label->text().contains("vlt-sgtp.a01") &&
                paintCounter.paints > paintsBefore && ticks > ticksBefore + 5) {
                cancelled = true;
                tabDisabledMeanwhile =
                    !control<QPushButton>("createInnerPackageButton")->isEnabled() &&
                    !control<QLineEdit>("SourceFolderEdit")->isEnabled();
                windowShownMeanwhile = progress.isVisible();
                // A window manager's minimise then takes the main window along.
                ownedByTheMainWindow =
                    progress.windowHandle() != nullptr &&
                    progress.windowHandle()->transientParent() == form().windowHandle();
                stops[run].second();
            }
        });
        watcher.start(20);
        control<QPushButton>("createInnerPackageButton")->click();

        EXPECT_TRUE(cancelled) << "the run ended without being stopped";
        EXPECT_TRUE(tabDisabledMeanwhile);
        EXPECT_TRUE(windowShownMeanwhile);
        EXPECT_TRUE(ownedByTheMainWindow);
        EXPECT_GE(std::set<int>(barValues.begin(), barValues.end()).size(), 2u) << "the bar moved";
        EXPECT_FALSE(progress.isVisible());
        EXPECT_TRUE(form().isVisible());
        EXPECT_TRUE(control<QPushButton>("createInnerPackageButton")->isEnabled());
        EXPECT_TRUE(messages.questions().empty()) << "nothing asks about the NFO";
        ASSERT_EQ(messages.messages().size(), run + 1);
        EXPECT_TRUE(messages.messages().back().starts_with("cancelled: arj"))
            << messages.messages().back();
        // The target folder this run made is gone with everything in it, the log too.
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_TRUE(filesIn(logs).empty());
        const pid_t group = std::stoi(readFile(dir / "group"));
        bool groupGone = false;
        for (int i = 0; i < 3000 && !groupGone; ++i) {
            groupGone = ::kill(-group, 0) == -1 && errno == ESRCH;
            if (!groupGone) {
                QThread::msleep(10);
            }
        }
        EXPECT_TRUE(groupGone) << "the archiver's process group is still there";
    }
}

// Cancelled at disk 2 of 5 and then gone on with: a finished disk that was spoilt meanwhile
// stops the run with its name and zips nothing; once it is sound again the run proves the
// finished disks and zips the volumes left as disks 3 to 5, and the release is the one an
// uninterrupted run makes: the same ZIPs holding the archiver's volumes byte for byte, with
// the same NFO and file_id.diz.
TEST_F(PackagingWindowTest, ACancelledReleaseGoesOnToTheSameRelease) {
    const FiveDisks made = createFiveVolumes();
    ASSERT_TRUE(createOuterCancelledAtDisk2());
    ASSERT_EQ(filesIn(target()), stoppedAtDisk2_);

    // A byte of disk 1's volume data spoilt: the run names the disk and zips nothing.
    const std::string sound = readFile(target() / "vlt-sg01.zip");
    std::string spoilt = sound;
    spoilt[spoilt.size() / 3] = static_cast<char>(spoilt[spoilt.size() / 3] ^ 0x20);
    writeFile(target() / "vlt-sg01.zip", spoilt);
    const std::size_t shown = messages.messages().size();
    messages.answer(true);  // go on?
    createOuter();
    ASSERT_GE(messages.questions().size(), 2u);
    EXPECT_EQ(messages.questions().back(), kGoOnAfterDisk2);
    ASSERT_EQ(messages.messages().size(), shown + 1);
    const std::string refusal = messages.messages().back();
    EXPECT_TRUE(
        refusal.starts_with("Cannot go on with the release: the finished disks cannot "
                            "be proven: vlt-sg01.zip"))
        << refusal;
    EXPECT_EQ(refusal.find("vlt-sg02.zip"), std::string::npos) << "disk 2 is sound: " << refusal;
    EXPECT_EQ(filesIn(target()), stoppedAtDisk2_);

    writeFile(target() / "vlt-sg01.zip", sound);
    messages.answer(true);  // go on?
    createOuter();
    EXPECT_EQ(labelAtEnd_, "done.");
    EXPECT_EQ(messages.messages().back(), "release checked: no problems");
    expectTheWholeRelease(made);
}

// Cancelled at disk 2 of 5 and the program closed: a new window over the same settings and
// target has no inner run of its own, yet its outer Create finds the stopped release and asks
// to go on. Declined, nothing is touched and the next Create asks again; accepted, the
// finished disks are proven (a spoilt one is named) and the release is the one an
// uninterrupted run makes.
TEST_F(PackagingWindowTest, AReleaseStoppedBeforeARestartGoesOnInANewWindow) {
    const FiveDisks made = createFiveVolumes();
    ASSERT_TRUE(createOuterCancelledAtDisk2());
    ASSERT_EQ(filesIn(target()), stoppedAtDisk2_);
    closeAndEnd();

    openWindow();
    const std::size_t asked = messages.questions().size();
    messages.answer(false);  // go on?
    createOuter();
    ASSERT_EQ(messages.questions().size(), asked + 1);
    EXPECT_EQ(messages.questions().back(), kGoOnAfterDisk2);
    EXPECT_EQ(labelAtEnd_, "aborted. press OK to continue.");
    EXPECT_EQ(filesIn(target()), stoppedAtDisk2_);
    for (const auto& [name, bytes] : made.volumes) {
        if (fs::exists(target() / name)) {
            EXPECT_EQ(readFile(target() / name), bytes) << name;
        }
    }

    const std::string sound = readFile(target() / "vlt-sg02.zip");
    std::string spoilt = sound;
    spoilt[spoilt.size() / 2] = static_cast<char>(spoilt[spoilt.size() / 2] ^ 0x01);
    writeFile(target() / "vlt-sg02.zip", spoilt);
    messages.answer(true);  // go on?
    createOuter();
    EXPECT_EQ(messages.questions().back(), kGoOnAfterDisk2);
    const std::string refusal = messages.messages().back();
    EXPECT_TRUE(
        refusal.starts_with("Cannot go on with the release: the finished disks cannot "
                            "be proven: vlt-sg02.zip"))
        << refusal;
    EXPECT_EQ(filesIn(target()), stoppedAtDisk2_);

    writeFile(target() / "vlt-sg02.zip", sound);
    messages.answer(true);  // go on?
    createOuter();
    EXPECT_EQ(messages.questions().back(), kGoOnAfterDisk2);
    EXPECT_EQ(labelAtEnd_, "done.");
    EXPECT_EQ(messages.messages().back(), "release checked: no problems");
    EXPECT_TRUE(messages.scriptUsedUp());
    expectTheWholeRelease(made);
}

TEST_F(PackagingWindowTest, AFailingStepEndsTheRunWithItsMessage) {
    startWith({{"small.txt", "small\n"}});
    messages.answer(false);
    control<QPushButton>("createInnerPackageButton")->click();
    const std::string volume = (target() / "vlt-sgtp.arj").string();
    ASSERT_TRUE(fs::exists(volume));

    // The NFO cannot be saved: a folder has its name. The label still says how the last run
    // ended.
    fs::create_directories(target() / "tolvane98.nfo");
    windows().progressForm().findChild<QLabel*>("progressLabel")->setText("done.");
    messages.answer(true);  // the clean file_id.diz has no disk counter: go on anyway
    createOuter();
    const std::string nfo = (target() / "tolvane98.nfo").string();
    EXPECT_EQ(messages.messages(),
              (std::vector<std::string>{"Cannot create file " + nfo + " (Is a directory)"}));
    EXPECT_EQ(buttonAtEnd_, "&Cancel");
    EXPECT_EQ(labelAtEnd_, "Progress...");
    // The message box belongs in front of the progress window, which stays on top.
    EXPECT_EQ(frontAtEnd_, &windows().progressForm());
    EXPECT_FALSE(windows().progressForm().isVisible()) << "the button closed it";
    EXPECT_TRUE(fs::exists(volume));
}

// A finished release in the window: the outer Create again zips nothing and leaves the SFV;
// a new inner run whose archiver fails leaves the release as it was; a new sound one replaces
// only the release's own files and lists every one of them in its question.
TEST_F(PackagingWindowTest, AFinishedReleaseIsTheJobsOnlyWhereItsNamesGo) {
    // The failed run below keeps its log; it goes with the test's folder.
    ScopedEnvironmentVariable tmp("TMPDIR", dir.path().string());
    fs::copy_file(programDir() / "clean" / "tolvane98.nfo", dir / "tolvane.nfo");
    storeString("cleanNFO", (dir / "tolvane.nfo").string());
    storeInteger("writeSfv", 1);
    const Tree tree = sourceTree(2'000'000);
    startWith(tree);
    messages.answer(true);
    control<QPushButton>("createInnerPackageButton")->click();
    createOuter();
    ASSERT_EQ(labelAtEnd_, "done.");
    const std::vector<std::string> release = {"vlt-sg.sfv", "vlt-sg01.zip", "vlt-sg02.zip"};
    ASSERT_EQ(filesIn(target()), release);
    const Tree finished = readTree(target());

    // The outer Create again: nothing to zip, "done.", the SFV as it was.
    createOuter();
    EXPECT_EQ(labelAtEnd_, "done.");
    EXPECT_EQ(messages.messages().back(), "release checked: no problems");
    EXPECT_TRUE(readTree(target()) == finished);

    // arj fails on an empty source: the finished release stays whole.
    fs::remove_all(dir / "source");
    fs::create_directories(dir / "source");
    messages.answer(true);  // Target directory ... already exists. Continue?
    control<QPushButton>("createInnerPackageButton")->click();
    EXPECT_NE(messages.messages().back().find(" ended with exit status"), std::string::npos)
        << messages.messages().back();
    EXPECT_EQ(filesIn(target()), release);
    EXPECT_TRUE(readTree(target()) == finished);

    // The user's files beside the release stay; the release's own and our leftovers go.
    const std::vector<std::string> mine = {"keep.txt", "vlt-sgtp.txt", "vlt-sgtp.arj.bak",
                                           "vlt-sgtp.a01.old", "vlt-sg.sfv.bak"};
    for (const std::string& name : mine) {
        writeFile(target() / name, "mine");
    }
    writeFile(target() / "ZTW-vlt-sg02.zip-Xy12Zw", "partial");
    writeFile(target() / "tolvane.nfo", "an NFO left behind");
    writeTree(dir / "source", {{"small.txt", "small\n"}});
    messages.answer(true);  // Target directory ... already exists. Continue?
    messages.answer(true);  // Update nfo & diz?
    control<QPushButton>("createInnerPackageButton")->click();
    const std::vector<std::string> questions = messages.questions();
    ASSERT_GE(questions.size(), 2u);
    EXPECT_EQ(questions[questions.size() - 2],
              "Target directory \"" + target().string() +
                  "/\" already exists (or cannot be created). Continue? It holds files of an "
                  "earlier release, which are removed once the new volumes are made: "
                  "ZTW-vlt-sg02.zip-Xy12Zw, vlt-sg.sfv, vlt-sg01.zip, vlt-sg02.zip. These are "
                  "replaced: tolvane.nfo.");
    createOuter();
    EXPECT_EQ(labelAtEnd_, "done.");
    std::vector<std::string> left = mine;
    left.insert(left.end(), {"vlt-sg.sfv", "vlt-sg01.zip"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(filesIn(target()), left);
    for (const std::string& name : mine) {
        EXPECT_EQ(readFile(target() / name), "mine") << name;
    }
}

// A failed archiver run asks nothing about the NFO: the message names arj, its exit status and
// its log, which stays. After a sound run the log is gone.
TEST_F(PackagingWindowTest, AFailedArchiverRunIsReportedAndAsksNothing) {
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    ScopedEnvironmentVariable tmp("TMPDIR", logs.string());
    startWith({{"small.txt", "small\n"}});
    // A switch arj does not know: it ends with exit status 7 and makes nothing.
    control<QLineEdit>("optionsEdit")->setText("-2x");
    messages.answer(true);
    control<QPushButton>("createInnerPackageButton")->click();
    EXPECT_TRUE(messages.questions().empty()) << messages.questions().front();
    const std::vector<std::string> kept = filesIn(logs);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(messages.messages().size(), 1u);
    const std::string message = messages.messages().front();
    EXPECT_NE(message.find("arj"), std::string::npos) << message;
    EXPECT_NE(
        message.find(" ended with exit status 7; its output is in " + (logs / kept[0]).string()),
        std::string::npos)
        << message;
    EXPECT_EQ(form().tags().getTag("disks", "?"), "");
    EXPECT_FALSE(fs::exists(target())) << "the empty target folder the failed run made is gone";

    control<QLineEdit>("optionsEdit")->setText("");
    messages.answer(true);  // Update nfo & diz?
    control<QPushButton>("createInnerPackageButton")->click();
    ASSERT_EQ(messages.questions().size(), 1u);
    EXPECT_EQ(messages.questions().back(), "Release generated 1 files. Update nfo & diz?");
    EXPECT_EQ(filesIn(logs), kept) << "the sound run's log is removed";
}

// Regression: with the target folder changed after the inner run, the ZIPs were written
// there holding only the description files, and the window said "done.".
TEST_F(PackagingWindowTest, TheOuterCreateRefusesWhenTheVolumesAreElsewhere) {
    startWith({{"small.txt", "small\n"}});
    messages.answer(false);
    control<QPushButton>("createInnerPackageButton")->click();
    ASSERT_TRUE(fs::exists(target() / "vlt-sgtp.arj"));
    fs::create_directories(dir / "base" / "Err.Case-VLT");
    control<QLineEdit>("targetFolderEdit")->setText("Err.Case-VLT");
    int shown = 0;
    dialogs.on("progressForm", [&shown](QDialog& window) {
        ++shown;
        return pressButton(window, "cancelButton");
    });
    control<QPushButton>("createOuterPackageButton")->click();
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(
        messages.messages()[0].find("The volumes of the inner package are in " + target().string()),
        std::string::npos)
        << messages.messages()[0];
    EXPECT_TRUE(filesIn(dir / "base" / "Err.Case-VLT").empty());
    EXPECT_TRUE(fs::exists(target() / "vlt-sgtp.arj"));
}

// Regression: after Preferences > OK reloaded the release job, No to the archiver question
// was followed by the same question again, and Yes to that left ARJ with a fresh driver.
TEST_F(PackagingWindowTest, NoToTheArchiverQuestionAfterPreferencesEndsIt) {
    startWith({{"small.txt", "small\n"}});
    messages.answer(false);  // Update nfo & diz?
    control<QPushButton>("createInnerPackageButton")->click();
    ASSERT_TRUE(fs::exists(target() / "vlt-sgtp.arj"));
    dialogs.on("optionForm", pressing("okButton"));
    form().Preferences1Click();

    messages.answer(false);  // forget the generated files?
    control<QRadioButton>("rarRadioButton")->click();
    EXPECT_EQ(messages.questions().size(), 2u) << messages.questions().back();
    EXPECT_EQ(messages.questions().back(),
              "By changing archiver the program will forget about generated files. continue?");
    EXPECT_TRUE(control<QRadioButton>("arjRadioButton")->isChecked());
    EXPECT_TRUE(messages.scriptUsedUp());

    // The driver and its run stay: the outer package is made.
    // The reload took the folders from the settings.
    control<QLineEdit>("baseFolderEdit")->setText(QString::fromStdString((dir / "base").string()));
    control<QLineEdit>("targetFolderEdit")->setText("Some.Great.Tool.Pro-VLT");
    messages.answer(true);  // the clean file_id.diz has no disk counter: go on anyway
    createOuter();
    for (const std::string& message : messages.messages()) {
        EXPECT_NE(message, kCreateInnerFilesFirstMessage);
    }
    EXPECT_EQ(filesIn(target()), std::vector<std::string>{"vlt-sg01.zip"});
}

}  // namespace
}  // namespace zembra::test
