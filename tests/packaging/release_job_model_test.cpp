// The release-job model without a window: archiver choice, name proposals, the inner package
// with scripted volumes and stand-in archivers, and the outer package checked by independent
// ZIP readers.
#include "packaging/release_job.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <fstream>
#include <functional>

#include "archivers/archiver_fakes.h"
#include "archivers/compression.h"
#include "archivers/volume_set.h"
#include "info/tag_list.h"
#include "packaging/description_files.h"
#include "packaging/packaging_test_support.h"
#include "packaging/release_job_values.h"
#include "packaging/release_plan.h"
#include "packaging/target_lock.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::RecordingProgress;
using test::RecordingStatusLine;
using test::ScriptedMessages;
using test::ScriptedRunner;
using test::TempDir;

// A full scripted volume: 1440 * 1024 = 1,474,560 bytes, the size that the planned ARJ command
// line asks for with -v1440. The sizes of the source trees below are chosen against this number.
constexpr int kVolumeBytes = 1440 * 1024;

// Each case gets a temporary folder and registry of its own, and a job whose questions, status
// texts and archiver runs are scripted or recorded. The cases play the window's part: they write
// into fields_, queue the answers, call the job, then look at the fields, the messages and the
// files on disk.
class ReleaseJobModelTest : public ::testing::Test {
  protected:
    // The body runs after job_ has been built on the still empty fields_. That works because the
    // job shares fields_ with the case and reads it when a method is called; many cases below
    // change fields_ between two calls for the same reason.
    ReleaseJobModelTest() {
        Registry registry(store_);
        registry.openKey(kSettingsKey, true);
        fs::create_directories(dir_ / "base");
        fs::create_directories(dir_ / "source");
        fields_.source = (dir_ / "source").string();
        fields_.base = (dir_ / "base").string();
        fields_.tagRows.load(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues));
        fields_.tagRows.changeTag("release-name", "Some Great Tool Pro");
        // The bytes B0 to B2 lie outside ASCII, so the later comparison of the NFO in the ZIP with
        // the editor text also covers characters that a text conversion would change.
        fields_.nfo = {"NFO line 1", "NFO \xB0\xB1\xB2 line 2"};
        // The number after the slash is what an accepted update replaces by the volume count:
        // after a run of 12 volumes the line reads [xx/12].
        fields_.fileIdDiz = {"DIZ [xx/03]"};
        writeFile(dir_ / "brask98.nfo", "the additional file\r\n");
        // The additional file is found through this setting, not through the fields. It goes into
        // each ZIP as the last member, after the volume, the NFO and file_id.diz.
        settings_.writeString(setting::kOtherFile.name, (dir_ / "brask98.nfo").string());
    }

    static void writeFile(const fs::path& path, const std::string& bytes) {
        test::writeFile(path, bytes);
    }

    // The folder is spelled out rather than computed, so it holds for the release name set in the
    // constructor and the unset ShortName. It has no slash at the end, while the job's own folder
    // names and messages have one; comparisons add it.
    fs::path target() const { return dir_ / "base" / "Some.Great.Tool.Pro-VLT"; }

    // The runner makes count volumes of the current archiver, each of its own random bytes:
    // ARJ volumes that hold source files of those bytes; RAR and ACE volumes of the volume
    // size but the last.
    void runnerMakesVolumes(int count, std::size_t size = 4000) {
        // The folder, the inner name and the archiver are read when the runner is called, not when
        // the script is set. The volumes therefore land in the work folder that the driver points
        // to during the run, and a script set before a change of archiver would follow it.
        runner_.action = [this, count, size](const ProcessRequest&) {
            const std::string base = job_.driver()->targetFolder() + fields_.inner;
            std::vector<std::string> payloads;
            for (int i = 0; i < count; ++i) {
                payloads.push_back(test::randomBytes(size, static_cast<unsigned>(i + 1)));
            }
            // The job compares ARJ volumes with the source folder before it accepts a run, so
            // arbitrary bytes would be refused here. The helper writes the source files and the
            // volumes from the same payloads to make the two agree.
            if (*job_.driverKind() == Archiver::Arj) {
                test::writeArjVolumes(fields_.source, base, payloads);
                return;
            }
            for (int i = 0; i < count; ++i) {
                // With a count of 3 and a size of 4000 the files get 1,474,560, 1,474,560 and 4000
                // bytes. Growing a payload pads it with zero bytes; its random start still tells
                // the volumes apart.
                payloads[static_cast<std::size_t>(i)].resize(i + 1 < count ? kVolumeBytes : size);
                writeFile(base + test::volumeExtension(*job_.driverKind(), i),
                          payloads[static_cast<std::size_t>(i)]);
            }
        };
    }

    // An archiver chosen, names proposed, the inner package made and the update accepted.
    void makeInnerPackage(int volumes, std::size_t size = 4000) {
        // The order matters: the script needs a driver and an inner name when it runs, and the
        // answer must be queued before the call that asks. One answer is enough because the target
        // folder does not exist yet, so the update question is the one that comes.
        job_.selectArchiver(Archiver::Arj);
        job_.proposeNames();
        runnerMakesVolumes(volumes, size);
        messages_.answer(true);
        // A failed ASSERT returns from this helper alone; the case that called it goes on with its
        // next line.
        ASSERT_EQ(job_.createInnerPackage().volumeCount(), volumes);
    }

    // The services of a job of a case's own, reporting to the messages given.
    ReleaseJobServices servicesWith(MessageService& messages) {
        // The store, runner, status line and clock are the fixture's own, so a script set on
        // runner_ also serves a job built from this, and its settings are shared with job_.
        return {store_, settings_, messages, status_, runner_, clock_, test::programDir()};
    }

    // The index counts from 0: volume 0 ends in .arj, volume 1 in .a01 and volume 10 in .a10. The
    // path is the final place in the target folder, not the work folder, and follows a change of
    // fields_.inner.
    std::string volume(int index) const {
        return (target() / (fields_.inner + test::volumeExtension(Archiver::Arj, index))).string();
    }

    // The order of these members is needed. The registry file lies in dir_, settings_ stands on
    // store_, and job_ takes the rest, so it is declared last; destruction runs the other way and
    // removes the folder after its users are gone.
    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
    ScriptedMessages messages_;
    RecordingStatusLine status_;
    ScriptedRunner runner_;
    // 21 December 1998 becomes the prefix 122198, month, day and year, in the name of the dated
    // NFO copy.
    FixedClock clock_{{1998, 12, 21}};
    ReleaseJobValues fields_;
    ReleaseJob job_{{store_, settings_, messages_, status_, runner_, clock_, test::programDir()},
                    fields_};
};

// --- archiver choice ----------------------------------------------------------------------

TEST_F(ReleaseJobModelTest, SelectingAnArchiverFillsItsListsAndIsRemembered) {
    job_.selectArchiver(Archiver::Rar);
    // The default of -1 tells a missing value from a stored one: ARJ is stored as 0, so a default
    // of 0 would hide that nothing was written.
    EXPECT_EQ(settings_.readInteger("LastArchiver", -1), 1);
    EXPECT_EQ(fields_.volumeSizes.captions,
              (std::vector<std::string>{"1440kb", "2880kb", "8000kb", "15000kb"}));
    EXPECT_EQ(fields_.compressions.captions.size(), 6u);
    EXPECT_EQ(fields_.compressions.selected, 3);

    // The same archiver again changes nothing: the driver stays and nothing is stored.
    TCompression* driver = job_.driver();
    fields_.otherOptionsText.text = "-typed";
    job_.selectArchiver(Archiver::Rar);
    EXPECT_EQ(job_.driver(), driver);
    Registry rar(store_);
    // The typed option would be stored under this key if the second selection counted as a switch.
    // Its absence shows that choosing the same archiver does not pass through the storing step.
    ASSERT_TRUE(rar.openKey(archiverSettingsKey("rar"), true));
    EXPECT_FALSE(rar.valueExists("otherParams"));
}

TEST_F(ReleaseJobModelTest, SwitchingArchiversStoresTheOldChoicesFirst) {
    job_.selectArchiver(Archiver::Ace);
    // The choices are written into the fields as a user would type them. Nothing stores them yet;
    // the selection of another archiver does.
    fields_.otherOptionsText.text = "-ace-only";
    fields_.volumeSizes.selected = 2;
    job_.selectArchiver(Archiver::Arj);
    EXPECT_TRUE(messages_.shown().empty()) << "no question before a run";
    EXPECT_EQ(job_.driverKind(), Archiver::Arj);
    // The empty text shows that the ACE option was not carried over into the ARJ choices.
    EXPECT_EQ(fields_.otherOptionsText.text, "");
    EXPECT_EQ(settings_.readInteger("LastArchiver", -1), 0);

    // Each archiver keeps its own choices.
    job_.selectArchiver(Archiver::Ace);
    // The fields held the ARJ choices a moment ago, so these values can have come back only from
    // what the first switch stored.
    EXPECT_EQ(fields_.otherOptionsText.text, "-ace-only");
    EXPECT_EQ(fields_.volumeSizes.selected, 2);
}

// After a completed run the driver knows which volumes it made, and a new driver would lose that.
// The case first declines the switch and then accepts it, and looks at the driver, the fields and
// the stored choices after each answer.
TEST_F(ReleaseJobModelTest, SwitchingAfterACompletedRunAsksFirst) {
    makeInnerPackage(1);
    TCompression* arj = job_.driver();
    fields_.otherOptionsText.text = "-arj-choice";

    // No: ARJ is selected again, the same driver stays, its choices are stored anyway.
    messages_.answer(false);
    job_.selectArchiver(Archiver::Rar);
    ASSERT_EQ(messages_.questions().back(), kForgetGeneratedFilesQuestion);
    EXPECT_EQ(messages_.shown().back().caption, "Update");
    // The field had to be put back as well as the driver; otherwise the window would show RAR
    // while the ARJ volumes are still the ones to be zipped.
    EXPECT_EQ(fields_.selectedArchiver, Archiver::Arj);
    EXPECT_EQ(job_.driver(), arj);
    EXPECT_TRUE(job_.driver()->isCreated());
    Registry arjKey(store_);
    ASSERT_TRUE(arjKey.openKey(archiverSettingsKey("arj"), true));
    EXPECT_EQ(arjKey.readString("otherParams"), "-arj-choice");
    // The window raises the selection for the button it selected again; it ends there.
    job_.selectArchiver(Archiver::Arj);
    // No answer is queued for this call. Selecting the archiver that is already current must end
    // without a second question, or the window's reaction to its own button would ask again.
    EXPECT_EQ(job_.driver(), arj);

    // Yes: a fresh RAR driver, which knows of no run.
    messages_.answer(true);
    job_.selectArchiver(Archiver::Rar);
    EXPECT_EQ(job_.driverKind(), Archiver::Rar);
    EXPECT_FALSE(job_.driver()->isCreated());
    // This check shows its reason through the messages itself, unlike createInnerPackage, which
    // hands its problem back as a value for the front end to show.
    EXPECT_FALSE(job_.mayCreateOuterPackage());
    EXPECT_EQ(messages_.messages().back(), kCreateInnerFilesFirstMessage);
    // The volumes stay on disk.
    EXPECT_TRUE(fs::exists(volume(0)));
}

TEST_F(ReleaseJobModelTest, ACommandLineFrontEndLeavesTheSettingsAlone) {
    // This must come before the first selection, because selecting an archiver already writes
    // LastArchiver.
    job_.setRemembersChoices(false);
    job_.selectArchiver(Archiver::Ace);
    fields_.otherOptionsText.text = "-x";
    job_.selectArchiver(Archiver::Arj);
    job_.recurseChanged(false);
    job_.copyNfoChanged(true);
    Registry registry(store_);
    // The fixture made this key beforehand, so it can be opened although the job stored nothing in
    // it. The three names are the values the calls above would otherwise write.
    ASSERT_TRUE(registry.openKey(kSettingsKey, false));
    for (const char* name : {"LastArchiver", "recurseFolders", "SaveNFOInBaseFolder"}) {
        EXPECT_FALSE(registry.valueExists(name)) << name;
    }
    // The ACE options are looked for separately, since switching away from an archiver stores them
    // under that archiver's key and not under the common settings.
    ASSERT_TRUE(registry.openKey(archiverSettingsKey("ace"), true));
    EXPECT_FALSE(registry.valueExists("otherParams"));
}

TEST_F(ReleaseJobModelTest, CheckBoxChangesAreStored) {
    job_.recurseChanged(false);
    job_.copyNfoChanged(true);
    // Both defaults are the opposite of the expected value, so a setting that was never stored
    // fails the check instead of passing by its default.
    EXPECT_FALSE(settings_.readBool("recurseFolders", true));
    EXPECT_TRUE(settings_.readBool("SaveNFOInBaseFolder", false));
}

// --- name proposals -----------------------------------------------------------------------

TEST_F(ReleaseJobModelTest, ProposesOnlyIntoEmptyFields) {
    // The short name ends the target folder in capitals, abc giving -ABC, and leaves the vlt- of
    // the two file names alone. From Some Great Tool Pro the outer name takes the first letters of
    // two words, sg, and the inner name those of all four, sgtp.
    settings_.writeString("ShortName", "abc");
    job_.proposeNames();
    EXPECT_EQ(fields_.outer, "vlt-sg");
    EXPECT_EQ(fields_.inner, "vlt-sgtp");
    EXPECT_EQ(fields_.target, "Some.Great.Tool.Pro-ABC");

    // A changed release name changes nothing until a field is cleared.
    fields_.tagRows.changeTag("release-name", "Other Name");
    // Only the cleared field gets a new proposal, on from Other Name. The outer and target names
    // keep what was derived from the old release name, as they would keep a name typed by the
    // user.
    fields_.inner.clear();
    job_.proposeNames();
    EXPECT_EQ(fields_.outer, "vlt-sg");
    EXPECT_EQ(fields_.inner, "vlt-on");
    EXPECT_EQ(fields_.target, "Some.Great.Tool.Pro-ABC");

    // The tag row exists here but has no value. Without a release name nothing may be proposed,
    // not even a bare prefix; joining the three names checks them at once.
    ReleaseJobValues empty;
    empty.tagRows.load({"Release-Name"}, {});
    ReleaseJob other({store_, settings_, messages_, status_, runner_, clock_, "/"}, empty);
    other.proposeNames();
    EXPECT_EQ(empty.outer + empty.inner + empty.target, "");
}

// --- inner package ------------------------------------------------------------------------

TEST_F(ReleaseJobModelTest, InnerPackageRefusesWithoutArchiverOrTargetDirectory) {
    // The target is given and the archiver is not, so the refusal must come from the missing
    // archiver. It comes before the folder is made, which the check on Foo-VLT shows.
    fields_.target = "Foo-VLT";
    ReleaseJob::InnerResult result = job_.createInnerPackage();
    EXPECT_EQ(result.status, ReleaseJob::InnerStatus::NoCompressor);
    // The problem is a value; the front end words it.
    EXPECT_EQ(result.problem, kNoCompressorMessage);
    EXPECT_TRUE(messages_.messages().empty());
    EXPECT_FALSE(fs::exists(dir_ / "base" / "Foo-VLT"));

    job_.selectArchiver(Archiver::Arj);
    // Both names have to be empty for this refusal. An empty base alone is allowed and stands for
    // the program's folder, as the case of the dated copy shows.
    fields_.base.clear();
    fields_.target.clear();
    result = job_.createInnerPackage();
    EXPECT_EQ(result.status, ReleaseJob::InnerStatus::NoTargetDirectory);
    EXPECT_EQ(result.problem, kNoTargetDirectoryMessage);
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_FALSE(job_.mayCreateOuterPackage());
}

// Regression: ARJ 3.10 never ends on a hidden name at the top of the folder it packs.
TEST_F(ReleaseJobModelTest, ArjIsNotStartedOnHiddenNamesAtTheTopOfTheSource) {
    job_.selectArchiver(Archiver::Arj);
    job_.proposeNames();
    // A hidden file and a hidden folder lie at the top, and one hidden file lies in a subfolder.
    // The message must name the first two, sorted, and leave out .hidden, which ARJ can pack.
    writeFile(dir_ / "source" / ".gitignore", "build/\n");
    fs::create_directories(dir_ / "source" / ".cache");
    fs::create_directories(dir_ / "source" / "sub");
    writeFile(dir_ / "source" / "sub" / ".hidden", "fine in a subfolder\n");
    const ReleaseJob::InnerResult result = job_.createInnerPackage();
    EXPECT_EQ(result.status, ReleaseJob::InnerStatus::SourceNotPackable);
    EXPECT_EQ(result.problem, arjUnpackableNamesMessage({".cache", ".gitignore"}));
    // The line before compares with a text built by the same function that the job's message comes
    // from, so the quoted names are looked for on their own too.
    EXPECT_NE(result.problem.find("\".cache\", \".gitignore\""), std::string::npos);
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_FALSE(fs::exists(target()));

    // Without recursion ARJ does not enter the hidden folder; RAR and ACE take both.
    fs::remove(dir_ / "source" / ".gitignore");
    fields_.recurseFolders = false;
    runnerMakesVolumes(1);
    // No to the NFO update does not spoil the run: the status is Ran because the volumes were
    // made.
    messages_.answer(false);
    EXPECT_EQ(job_.createInnerPackage().status, ReleaseJob::InnerStatus::Ran);
    writeFile(dir_ / "source" / ".gitignore", "build/\n");
    fields_.recurseFolders = true;
    messages_.answer(true);  // forget the ARJ volumes
    job_.selectArchiver(Archiver::Rar);
    runnerMakesVolumes(1);
    messages_.answer(true);  // the target directory exists now
    messages_.answer(false);
    EXPECT_EQ(job_.createInnerPackage().status, ReleaseJob::InnerStatus::Ran);
    // The two requests are the ARJ run without recursion and the RAR run. The refused first
    // attempt never reached the runner.
    EXPECT_EQ(runner_.requests.size(), 2u);
}

// Another run holds the target: the window asks whether to wait and names the holder; No
// stops before anything is made, and the lock's file stays the other run's.
TEST_F(ReleaseJobModelTest, ATargetHeldByAnotherRunIsNamedAndNotEntered) {
    job_.selectArchiver(Archiver::Arj);
    job_.proposeNames();
    fs::create_directories(target());
    // The lock is taken on the path with the slash at its end, the form the job uses for its
    // target folder. It is held by this same process, so the holder named in the question has this
    // test's own process number.
    std::unique_ptr<TargetLock> other = TargetLock::lock(target().string() + "/");
    messages_.answer(false);
    const ReleaseJob::InnerResult result = job_.createInnerPackage();
    EXPECT_EQ(result.status, ReleaseJob::InnerStatus::Busy);
    ASSERT_EQ(messages_.questions().size(), 1u);
    // The expected text stops at "since " because the time that follows differs from run to run.
    const std::string holder =
        "is in use by another release run (release_job_model_test, "
        "process " +
        std::to_string(::getpid()) + ", since ";
    EXPECT_NE(messages_.questions()[0].find(holder), std::string::npos) << messages_.questions()[0];
    EXPECT_NE(messages_.questions()[0].find("Wait until it is done?"), std::string::npos);
    EXPECT_NE(result.problem.find(holder), std::string::npos) << result.problem;
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_EQ(test::filesIn(target()), std::vector<std::string>{".zembra-lock"});

    // Once it is done, the run goes in.
    other.reset();
    runnerMakesVolumes(1);
    messages_.answer(true);  // Target directory ... already exists. Continue?
    messages_.answer(false);
    EXPECT_TRUE(job_.createInnerPackage().succeeded());
}

TEST_F(ReleaseJobModelTest, AnExistingTargetDirectoryIsNamedInTheQuestion) {
    job_.selectArchiver(Archiver::Arj);
    job_.proposeNames();
    // The folder is there but empty, so the question carries no list of files. The second half of
    // the case adds files and expects the longer text.
    fs::create_directories(target());
    messages_.answer(false);
    EXPECT_EQ(job_.createInnerPackage().status, ReleaseJob::InnerStatus::Declined);
    EXPECT_EQ(messages_.questions(),
              (std::vector<std::string>{"Target directory \"" + target().string() +
                                        "/\" already exists (or cannot be created). Continue?"}));
    EXPECT_TRUE(runner_.requests.empty());
    // A declined run leaves the driver as it was before, so the outer package cannot follow on it.
    EXPECT_FALSE(job_.driver()->isCreated());

    // Yes goes on into the folder; the files of the earlier release go once the new volumes
    // are made (the archiver writes into the work folder meanwhile). The question names them,
    // and the description files it replaces.
    writeFile(target() / "vlt-sgtp.a05", "earlier volume");
    writeFile(target() / "vlt-sg07.zip", "earlier disk");
    writeFile(target() / "vlt-sg.sfv", "vlt-sg07.zip 00000000\r\n");
    writeFile(target() / "tolvane98.nfo", "earlier NFO");
    writeFile(target() / "keep.txt", "mine");
    runnerMakesVolumes(2);
    // The new action wraps the one set just before. The capture copies the old action while the
    // lambda is being built, before the assignment replaces it, so calling made does not call the
    // wrapper again.
    runner_.action = [this, made = runner_.action](const ProcessRequest& request) {
        EXPECT_TRUE(fs::exists(target() / "vlt-sgtp.a05")) << "kept while the archiver runs";
        EXPECT_EQ(job_.driver()->targetFolder(), target().string() + "/.zembra-work/");
        made(request);
    };
    messages_.answer(true);
    messages_.answer(false);
    EXPECT_EQ(job_.createInnerPackage().volumeCount(), 2);
    ASSERT_EQ(runner_.requests.size(), 1u);
    // The source folder is the working folder because the archiver is given * as the files to
    // pack.
    EXPECT_EQ(runner_.requests[0].workingFolder, fields_.source + "/");
    // Index 1, because the declined run above has already left its question at index 0.
    EXPECT_EQ(messages_.questions()[1],
              "Target directory \"" + target().string() +
                  "/\" already exists (or cannot be created). Continue? It holds files of an "
                  "earlier release, which are removed once the new volumes are made: vlt-sg.sfv, "
                  "vlt-sg07.zip, vlt-sgtp.a05. These are replaced: tolvane98.nfo.");
    // The lock stays until the outer package is done.
    EXPECT_EQ(test::filesIn(target()),
              (std::vector<std::string>{".zembra-lock", "keep.txt", "tolvane98.nfo", "vlt-sgtp.a01",
                                        "vlt-sgtp.arj"}));
    // During the run the driver pointed to the work folder; afterwards it must name the place the
    // volumes were moved to, since the outer package takes them from there.
    EXPECT_EQ(job_.driver()->targetFolder(), target().string() + "/");
}

TEST_F(ReleaseJobModelTest, TheVolumeCountGoesIntoTheDisksTagAndBothTexts) {
    struct Case {
        int volumes;
        bool yes;
        std::string disks;
    };
    // The tag has at least two digits, so 3 becomes 03 and 12 stays 12. The last row declines the
    // update: the volumes are made all the same, but the tag stays empty and both texts keep their
    // old lines.
    const Case cases[] = {{3, true, "03"}, {12, true, "12"}, {3, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volumes);
        // With the folder gone the job does not ask about an existing target, so the single queued
        // answer goes to the update question.
        fs::remove_all(target());
        // Each round starts from a copy of the fixture's fields; an update accepted in one round
        // would otherwise leave its count in the tag and texts of the next.
        ReleaseJobValues fields = fields_;
        ReleaseJob job(servicesWith(messages_), fields);
        job.selectArchiver(Archiver::Arj);
        job.proposeNames();
        // The script refers to this round's job, fields and case, so it may run only within the
        // round. The next round sets its own.
        runner_.action = [&](const ProcessRequest&) {
            test::writeArjVolumes(
                fields.source, job.driver()->targetFolder() + fields.inner,
                std::vector<std::string>(static_cast<std::size_t>(c.volumes), "v"));
        };
        messages_.answer(c.yes);
        ReleaseJob::InnerResult outcome = job.createInnerPackage();
        EXPECT_EQ(outcome.volumeCount(), c.volumes);
        EXPECT_EQ(messages_.questions().back(),
                  "Release generated " + std::to_string(c.volumes) + " files. Update nfo & diz?");
        EXPECT_EQ(fields.tagRows.getTag("disks", "?"), c.disks);
        if (c.yes) {
            const std::string diz = editorTextBytes(fields.fileIdDiz);
            EXPECT_NE(diz.find("[xx/" + c.disks + "]"), std::string::npos) << diz;
            const std::string nfo = editorTextBytes(fields.nfo);
            EXPECT_NE(nfo.find("Some Great Tool Pro"), std::string::npos);
            EXPECT_NE(nfo.find("Disks      : " + c.disks), std::string::npos) << nfo;
        } else {
            EXPECT_EQ(fields.nfo, fields_.nfo);
            EXPECT_EQ(fields.fileIdDiz, fields_.fileIdDiz);
        }
    }
}

TEST_F(ReleaseJobModelTest, AMissingArchiverReportsAndFindsNoVolume) {
    // A real process runner is used here, and both places where it could find rar.exe are closed:
    // its program folder and PATH name a folder that is never made.
    ChildProcessRunner nowhere;
    nowhere.setProgramFolder(dir_ / "empty");
    test::ScopedEnvironmentVariable path("PATH", (dir_ / "empty").string());
    ReleaseJob job({store_, settings_, messages_, status_, nowhere, clock_, test::programDir()},
                   fields_);
    job.selectArchiver(Archiver::Rar);
    job.proposeNames();
    // A yes is queued on purpose. The checks below show that it was not used: no question was
    // asked and the disks tag is still empty.
    messages_.answer(true);
    const ReleaseJob::InnerResult result = job.createInnerPackage();
    EXPECT_EQ(result.volumeCount(), 0);
    EXPECT_FALSE(result.process.started);
    EXPECT_FALSE(result.succeeded());
    // The message and its cause; nothing asks to update the NFO.
    EXPECT_EQ(result.problem,
              std::string(kProcessNotStartedMessage) + " (rar.exe: No such file or directory)");
    EXPECT_TRUE(messages_.questions().empty());
    EXPECT_EQ(fields_.tagRows.getTag("disks", "?"), "");
    // The status line is back at its resting text although the run failed, so no message about a
    // running archiver stays behind.
    EXPECT_EQ(status_.statusText(), "Ready...");
    // Regression: a run that never started counted as created, so the outer package went on.
    EXPECT_FALSE(job.driver()->isCreated());
    EXPECT_FALSE(job.mayCreateOuterPackage());
    EXPECT_EQ(messages_.messages().back(), kCreateInnerFilesFirstMessage);
}

// A run that failed, or left no usable set, ends with a message and no update question; its
// log stays when the message names it and goes after a sound run.
TEST_F(ReleaseJobModelTest, AFailedRunIsReportedAndAsksNothing) {
    const std::string log = (dir_ / "arj.log").string();
    struct Case {
        std::string name;
        int volumes;
        int exitCode;
        int signal;
        bool interrupted;
        std::vector<std::string> extraVolumes;  // written beside the set
        std::string message;                    // empty: a sound run
        bool logKept;
    };
    // An interruption outranks the signal: signal 15 with the flag set reads "was stopped:
    // interrupted". Gap and stray have no message here because theirs is built further down. Their
    // log goes although the run fails, since that message names files and not the log.
    const Case cases[] = {
        {"exit status",
         1,
         2,
         0,
         false,
         {},
         "arj.exe ended with exit status 2; its output is in " + log,
         true},
        {"exit on full disk",
         3,
         5,
         0,
         false,
         {},
         "arj.exe ended with exit status 5; its output is in " + log,
         true},
        {"killed",
         1,
         -1,
         9,
         false,
         {},
         "arj.exe was ended by signal 9 (SIGKILL); its output is in " + log,
         true},
        {"interrupted",
         1,
         -1,
         15,
         true,
         {},
         "arj.exe was stopped: interrupted; its output is in " + log,
         true},
        {"no volume", 0, 0, 0, false, {}, "arj.exe made no volume; its output is in " + log, true},
        {"gap", 2, 0, 0, false, {".a04"}, "", false},
        {"stray", 2, 0, 0, false, {".part1.rar"}, "", false},
        {"sound", 2, 0, 0, false, {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target());
        // The rounds whose message does not name the log delete it, so it is written again before
        // each run.
        writeFile(log, "arj's output\n");
        // Messages of its own for each round: the failing rounds leave their queued yes unused,
        // and with shared messages it would answer a question of a later round.
        ScriptedMessages messages;
        ReleaseJobValues fields = fields_;
        ReleaseJob job(servicesWith(messages), fields);
        job.selectArchiver(Archiver::Arj);
        job.proposeNames();
        runner_.action = [&](const ProcessRequest&) {
            test::writeArjVolumes(
                fields.source, job.driver()->targetFolder() + fields.inner,
                std::vector<std::string>(static_cast<std::size_t>(c.volumes), "v"));
            // For the gap the folder then holds .arj, .a01 and .a04; for the stray an extra file
            // named like a RAR volume lies beside a complete ARJ set.
            for (const std::string& extension : c.extraVolumes) {
                writeFile(job.driver()->targetFolder() + fields.inner + extension, "v");
            }
        };
        // The outcome is scripted separately from the files, so a run can leave volumes and still
        // end badly, as with the full disk: three volumes and status 5.
        runner_.outcome.exitCode = c.exitCode;
        runner_.outcome.terminatingSignal = c.signal;
        runner_.outcome.interrupted = c.interrupted;
        runner_.outcome.logFile = log;
        messages.answer(true);
        const ReleaseJob::InnerResult result = job.createInnerPackage();
        EXPECT_EQ(fs::exists(log), c.logKept);
        if (c.name == "sound") {
            EXPECT_TRUE(result.succeeded());
            EXPECT_TRUE(messages.messages().empty());
            EXPECT_EQ(messages.questions(), std::vector<std::string>{releaseGeneratedQuestion(2)});
            // The path is cleared along with the file, so no front end points to a log that is
            // gone.
            EXPECT_TRUE(result.process.logFile.empty());
            EXPECT_TRUE(job.driver()->isCreated());
            continue;
        }
        EXPECT_FALSE(result.succeeded());
        // The target folder this run made goes with the work folder, whatever the archiver
        // left in it.
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_TRUE(messages.questions().empty()) << messages.questions().front();
        // The problem is the result's; the front end shows it.
        EXPECT_TRUE(messages.messages().empty());
        ASSERT_FALSE(result.problem.empty());
        if (c.name == "gap" || c.name == "stray") {
            // The message names the files as they were in the work folder.
            const std::string folder = target().string() + "/.zembra-work/";
            // The list repeats what the script wrote, the regular set first and then the extra
            // file, so that the same classification can be made outside the job.
            std::vector<std::string> made;
            for (int i = 0; i < c.volumes; ++i) {
                made.push_back(fields.inner + test::volumeExtension(Archiver::Arj, i));
            }
            for (const std::string& extension : c.extraVolumes) {
                made.push_back(fields.inner + extension);
            }
            const VolumeSet set = classifyVolumeFiles(made, fields.inner, VolumeNaming::Arj);
            EXPECT_EQ(result.problem,
                      incompleteVolumeSetMessage(folder, set, fields.inner, VolumeNaming::Arj));
            // The expected text above came from the job's own helpers, so the decisive name is
            // checked by hand: with .arj, .a01 and .a04 present, .a02 is the first one missing.
            EXPECT_NE(result.problem.find(fields.inner + (c.name == "gap" ? ".a02" : ".part1.rar")),
                      std::string::npos)
                << result.problem;
        } else {
            EXPECT_EQ(result.problem, c.message);
        }
        EXPECT_EQ(fields.tagRows.getTag("disks", "?"), "");
        EXPECT_FALSE(job.driver()->isCreated());
        EXPECT_FALSE(job.mayCreateOuterPackage());
    }
    runner_.outcome = ScriptedRunner().outcome;
}

// The front end's decisions come through the interface, never by the questions' texts.
TEST_F(ReleaseJobModelTest, DecisionsComeThroughTheirInterface) {
    // The answers are fixed and the calls are recorded, so the case can tell what the job passed
    // along. Refusing to forget the generated files keeps the ARJ driver in place at the end.
    struct Recorded : ReleaseDecisions {
        bool continueIntoExistingTarget(const std::string& target, const std::vector<std::string>&,
                                        const std::vector<std::string>&) override {
            targets.push_back(target);
            return true;
        }
        bool waitForTarget(const std::string&, const std::string&) override { return true; }
        bool updateInfoFiles(int volumes) override {
            counts.push_back(volumes);
            return true;
        }
        bool forgetGeneratedFiles() override {
            ++forgetAsked;
            return false;
        }
        bool goOnDespiteFindings(const std::vector<release_check::Finding>&) override {
            return false;
        }
        std::vector<std::string> targets;
        std::vector<int> counts;
        int forgetAsked = 0;
    } decisions;
    // From here on the job asks this object instead of the message service. No answer is queued in
    // messages_, and the last check shows that none was needed.
    job_.setDecisions(decisions);
    job_.selectArchiver(Archiver::Arj);
    job_.proposeNames();
    // The folder is made beforehand so that the question about an existing target does come up;
    // without it the list of targets would stay empty.
    fs::create_directories(target());
    runnerMakesVolumes(2);
    EXPECT_EQ(job_.createInnerPackage().volumeCount(), 2);
    EXPECT_EQ(decisions.targets, std::vector<std::string>{target().string() + "/"});
    EXPECT_EQ(decisions.counts, std::vector<int>{2});
    EXPECT_EQ(fields_.tagRows.getTag("disks", ""), "02");
    job_.selectArchiver(Archiver::Rar);
    EXPECT_EQ(decisions.forgetAsked, 1);
    EXPECT_EQ(job_.driverKind(), Archiver::Arj);
    EXPECT_TRUE(messages_.shown().empty()) << "no question through the messages";
}

TEST_F(ReleaseJobModelTest, ThePlanHoldsAbsolutePathsTheCommandLineAndTheDisks) {
    const fs::path program = dir_ / "program";
    ReleaseJobValues fields = fields_;
    // The relative names are resolved against the program folder and not the current one: releases
    // becomes program/releases/, and ../source leaves program and ends at the fixture's source
    // folder without the dots.
    fields.base = "releases";
    fields.source = "../source";
    fields.copyNfo = true;
    // The additional file is relative too and follows the same rule, which gives
    // program/otherfiles/extra.nfo.
    settings_.write(setting::kOtherFile, "otherfiles/extra.nfo");
    ReleaseJob job({store_, settings_, messages_, status_, runner_, clock_, program}, fields);
    job.selectArchiver(Archiver::Arj);
    job.proposeNames();
    const ReleasePlan plan = job.plan();
    const std::string target = (program / "releases" / "Some.Great.Tool.Pro-VLT").string() + "/";
    EXPECT_EQ(plan.targetDirectory, target);
    EXPECT_EQ(plan.baseDirectory, (program / "releases").string() + "/");
    EXPECT_EQ(plan.sourceFolder, (dir_ / "source").string() + "/");
    // The archiver writes into the work folder; the words it gets are planned one by one.
    const std::string work = target + ".zembra-work/";
    EXPECT_EQ(plan.workFolder, work);
    // The printed line has quotes around the archive and two spaces after -m1. The argument list
    // below has neither: the path is one bare word, and the double space makes no empty argument.
    EXPECT_EQ(plan.archiverRun.commandLine,
              "arj.exe a -r -y -v1440 -m1  \"" + work + "vlt-sgtp.arj\" *");
    EXPECT_EQ(plan.archiverRun.arguments,
              (std::vector<std::string>{"arj.exe", "a", "-r", "-y", "-v1440", "-m1",
                                        work + "vlt-sgtp.arj", "*"}));
    EXPECT_EQ(plan.archiverRun.workingFolder, (dir_ / "source").string() + "/");
    EXPECT_EQ(plan.nfoFile, target + "tolvane98.nfo");
    EXPECT_EQ(plan.fileIdDizFile, target + "file_id.diz");
    EXPECT_EQ(plan.additionalFile, (program / "otherfiles/extra.nfo").string());
    EXPECT_EQ(plan.datedNfoCopy,
              (program / "releases" / "122198.Some.Great.Tool.Pro.nfo").string());
    // The plan needs only the paths, in volume order; neither file exists. The second path gives
    // disk 2, whose number goes into vlt-sg02.zip, and the members are listed in the order in
    // which they enter the ZIP.
    const std::vector<DiskPlan> disks = planDisks(plan, {target + "a.arj", target + "a.a01"});
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[1].number, 2);
    EXPECT_EQ(disks[1].zipPath, target + "vlt-sg02.zip");
    EXPECT_EQ(disks[1].members,
              (std::vector<std::string>{target + "a.a01", plan.nfoFile, plan.fileIdDizFile,
                                        plan.additionalFile}));
}

// The volumes are listed in disk order. The plain extension comes first and the numbering then
// starts at 00, so disk 2 holds .r00 or .c00, where ARJ would have .a01.
struct StandInCase {
    Archiver archiver;
    std::vector<std::string> volumes;
};

// An archiver that ends with status 0 proves nothing: volumes that do not hold the source
// folder as it is stop the run with the file named, before the NFO question.
TEST_F(ReleaseJobModelTest, VolumesThatDoNotHoldTheSourceStopBeforeTheNfoQuestion) {
    // The damage is done to a sound pair of source and volumes, given the path of the volumes
    // without extension. The last field is the part of the problem text that must point to the
    // file concerned.
    struct Case {
        std::string name;
        std::function<void(const std::string& volumeBase)> damage;
        std::string named;
    };
    const Case cases[] = {
        {"a source file gone",
         [this](const std::string&) { fs::remove(fs::path(fields_.source) / "zembra-disk01.bin"); },
         "in the volumes but not in the source folder: zembra-disk01.bin"},
        {"a source file more",
         [this](const std::string&) { writeFile(fs::path(fields_.source) / "late.txt", "late"); },
         "missing from the volumes: late.txt"},
        {"a flipped byte in a volume",
         [](const std::string& base) {
             std::string bytes = test::readFile(base + ".arj");
             // One flipped bit leaves the length of the volume as it was, so comparing sizes could
             // not find it; the CRC-32 of the file inside does.
             bytes[bytes.size() - 10] ^= 1;
             writeFile(base + ".arj", bytes);
         },
         "vlt-sgtp.arj holds zembra-disk00.bin with CRC-32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target());
        // The second round leaves late.txt in the source folder. If it stayed, the third round
        // would fail for that file and not for the flipped bit.
        fs::remove(fs::path(fields_.source) / "late.txt");
        ScriptedMessages messages;
        ReleaseJobValues fields = fields_;
        ReleaseJob job(servicesWith(messages), fields);
        job.selectArchiver(Archiver::Arj);
        job.proposeNames();
        runner_.action = [&](const ProcessRequest&) {
            const std::string base = job.driver()->targetFolder() + fields.inner;
            test::writeArjVolumes(fields.source, base, {"first disk", "second disk"});
            // The damage happens inside the scripted archiver run, after the volumes are written
            // and before the job compares them with the source.
            c.damage(base);
        };
        const ReleaseJob::InnerResult result = job.createInnerPackage();
        EXPECT_FALSE(result.succeeded());
        EXPECT_NE(result.problem.find(c.named), std::string::npos) << result.problem;
        EXPECT_TRUE(messages.questions().empty()) << messages.questions().front();
        EXPECT_TRUE(messages.messages().empty()) << "the front end shows the problem";
        EXPECT_FALSE(job.driver()->isCreated()) << "the outer package refuses it";
    }
}

// The real arj, and the source folder changed under it before the volumes are proven: the
// run stops with the files named; without the change it goes on to the NFO question.
TEST_F(ReleaseJobModelTest, ARealArjRunIsProvenAgainstTheSourceAsItIsAfterwards) {
    // The real arj is called from within the scripted runner. That gives the case a moment after
    // arj has ended and before the job looks at the result, in which it can change the source
    // folder.
    ChildProcessRunner arj;
    arj.setLogFolder(dir_.path());
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change);
        fs::remove_all(target());
        fs::remove_all(dir_ / "source");
        // Over two volumes: the big file is split, and proven part by part.
        test::writeTree(dir_ / "source", {{"setup.bin", test::randomBytes(2'000'000, 3)},
                                          {"docs/readme.txt", "read me\n"},
                                          {"notes.txt", "notes\n"}});
        ScriptedMessages messages;
        ReleaseJobValues fields = fields_;
        ReleaseJob job(servicesWith(messages), fields);
        job.selectArchiver(Archiver::Arj);
        job.proposeNames();
        runner_.action = [&](const ProcessRequest& request) {
            // A failed ASSERT in a lambda ends the lambda and not the case; the source is then
            // left unchanged.
            ASSERT_TRUE(arj.run(request).succeeded());
            if (change) {
                fs::remove(dir_ / "source" / "notes.txt");
                // Four bytes are appended, so the file on disk has 2,000,004 bytes while the
                // volumes hold the 2,000,000 that arj read.
                std::ofstream(dir_ / "source" / "setup.bin", std::ios::app) << "more";
            }
        };
        // The unchanged round uses this answer for the NFO question. In the changed round it stays
        // unused, which the empty list of questions shows.
        messages.answer(false);
        const ReleaseJob::InnerResult result = job.createInnerPackage();
        if (!change) {
            EXPECT_TRUE(result.succeeded()) << result.problem;
            // Random bytes hardly compress, so the 2,000,000 bytes do not fit into one volume of
            // 1,474,560 but do fit into two.
            EXPECT_EQ(result.volumeCount(), 2);
            EXPECT_EQ(messages.questions(), std::vector<std::string>{releaseGeneratedQuestion(2)});
            continue;
        }
        EXPECT_FALSE(result.succeeded());
        EXPECT_NE(result.problem.find("cut short in the volumes: setup.bin (2000000 of its "
                                      "2000004 bytes)"),
                  std::string::npos)
            << result.problem;
        EXPECT_NE(result.problem.find("in the volumes but not in the source folder: notes.txt"),
                  std::string::npos)
            << result.problem;
        EXPECT_TRUE(messages.questions().empty());
        EXPECT_FALSE(job.driver()->isCreated());
    }
}

TEST_F(ReleaseJobModelTest, RarAndAceStandInsMakeVolumesThatAreZipped) {
    // These runs start real child processes, so the volumes come from the planned command line and
    // not from a script in the test.
    ChildProcessRunner standIns;
    standIns.setProgramFolder(dir_ / "program");
    standIns.setLogFolder(dir_.path());
    test::installStandInArchivers(dir_ / "program");
    // 3.5 volumes of 1440 KB.
    test::writeTree(dir_ / "source", {{"a.bin", test::randomBytes(3 * kVolumeBytes, 1)},
                                      {"sub/b.bin", test::randomBytes(kVolumeBytes / 2, 2)}});
    const StandInCase cases[] = {
        {Archiver::Rar, {"vlt-sgtp.rar", "vlt-sgtp.r00", "vlt-sgtp.r01", "vlt-sgtp.r02"}},
        {Archiver::Ace, {"vlt-sgtp.ace", "vlt-sgtp.c00", "vlt-sgtp.c01", "vlt-sgtp.c02"}},
    };
    for (const StandInCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.archiver));
        fs::remove_all(target());
        ReleaseJobValues fields = fields_;
        ReleaseJob job(
            {store_, settings_, messages_, status_, standIns, clock_, test::programDir()}, fields);
        job.selectArchiver(c.archiver);
        job.proposeNames();
        messages_.answer(true);
        // The input of 3 * 1,474,560 + 737,280 = 5,160,960 bytes fills three volumes and half of a
        // fourth. The later checks index four names, hence ASSERT.
        ASSERT_EQ(job.createInnerPackage().volumeCount(), 4);
        EXPECT_EQ(fields.tagRows.getTag("disks", ""), "04");

        RecordingProgress progress;
        job.createZips(progress);
        EXPECT_EQ(progress.label(), kDoneLabel);
        for (int disk = 1; disk <= 4; ++disk) {
            const fs::path zip = target() / ("vlt-sg0" + std::to_string(disk) + ".zip");
            EXPECT_EQ(test::zipNames(zip),
                      (std::vector<std::string>{c.volumes[static_cast<size_t>(disk - 1)],
                                                "tolvane98.nfo", "file_id.diz", "brask98.nfo"}));
        }
        // After a complete outer package the ZIPs alone remain: the volumes, both description
        // files and the lock are gone.
        EXPECT_EQ(test::filesIn(target()),
                  (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip",
                                            "vlt-sg04.zip"}));
    }
}

// --- outer package ------------------------------------------------------------------------

TEST_F(ReleaseJobModelTest, OneZipPerVolumeWithTheDescriptionFilesAtTheTop) {
    makeInnerPackage(3);
    const std::string nfo = editorTextBytes(fields_.nfo);
    const std::string diz = editorTextBytes(fields_.fileIdDiz);
    // The volumes are read now because createZips removes each one after its ZIP has been checked.
    std::vector<std::string> volumeBytes;
    for (int i = 0; i < 3; ++i) {
        volumeBytes.push_back(test::readFile(volume(i)));
    }

    // One disk after another, each named in turn (outer_parallel_test zips them at once).
    job_.setJobs(1);
    RecordingProgress progress;
    OuterResult outcome = job_.createZips(progress);
    EXPECT_EQ(outcome.zippedDisks(), 3);
    EXPECT_FALSE(outcome.cancelled);
    // Each disk takes 100 steps of the bar, so three disks end at 300.
    EXPECT_EQ(progress.maximum, 300);
    EXPECT_EQ(progress.positions.front(), 0);
    EXPECT_EQ(progress.positions.back(), 300);
    EXPECT_GT(progress.eventRounds, 0);
    EXPECT_EQ(progress.labels,
              (std::vector<std::string>{"currently zipping disk vlt-sg01.zip",
                                        "currently zipping disk vlt-sg02.zip",
                                        "currently zipping disk vlt-sg03.zip", "done."}));
    EXPECT_EQ(status_.statusText(), "Ready...");

    const std::string extensions[] = {".arj", ".a01", ".a02"};
    for (int i = 0; i < 3; ++i) {
        const fs::path zip = target() / ("vlt-sg0" + std::to_string(i + 1) + ".zip");
        test::expectIndependentReadersAccept(zip);
        const std::string volumeName = "vlt-sgtp" + extensions[i];
        // The order of the names is part of the check: the volume is the first member of its ZIP.
        // The later lookups by name make sense only when this holds, so it is an ASSERT.
        ASSERT_EQ(test::zipNames(zip), (std::vector<std::string>{volumeName, "tolvane98.nfo",
                                                                 "file_id.diz", "brask98.nfo"}));
        EXPECT_EQ(test::zipMember(zip, volumeName), volumeBytes[static_cast<size_t>(i)]);
        EXPECT_EQ(test::zipMember(zip, "tolvane98.nfo"), nfo);
        EXPECT_EQ(test::zipMember(zip, "file_id.diz"), diz);
        EXPECT_EQ(test::zipMember(zip, "brask98.nfo"), "the additional file\r\n");
    }
    // Neither a volume nor a description file is left, and no copy was asked for.
    EXPECT_EQ(test::filesIn(target()),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"}));
    // The base folder holds just the target folder, so no dated NFO copy was written while copyNfo
    // is off.
    EXPECT_TRUE(test::filesIn(dir_ / "base").size() == 1);
}

TEST_F(ReleaseJobModelTest, TheDescriptionTextsAreSavedWithCrLfBetweenLines) {
    // The line break stands between lines and not after the last one. A text that is to end in a
    // break therefore needs an empty last line, as the next check shows with "a\r\n".
    EXPECT_EQ(editorTextBytes({"a", "", "b"}), "a\r\n\r\nb");
    EXPECT_EQ(editorTextBytes({"a", ""}), "a\r\n");
    EXPECT_EQ(editorTextBytes({}), "");

    const fs::path file = dir_ / "saved.nfo";
    saveEditorText(file.string(), {"x", "y"});
    EXPECT_EQ(test::readFile(file), "x\r\ny");
    // A file that cannot be made raises and leaves nothing behind.
    const std::string missing = (dir_ / "no such folder" / "x.nfo").string();
    EXPECT_EQ(test::errorMessage([&] { saveEditorText(missing, {"x"}); }),
              "Cannot create file " + missing + " (No such file or directory)");
    // The folder that was to hold the file does not exist, so the search for leftovers looks in
    // the case's own folder.
    for (const std::string& name : test::filesIn(dir_.path())) {
        EXPECT_FALSE(name.starts_with(".zembra-save")) << "temporary file left: " << name;
    }
}

struct DatedCopyCase {
    std::string releaseName;
    std::string copyName;
};

TEST_F(ReleaseJobModelTest, TheDatedNfoCopyGoesIntoTheBaseFolder) {
    // One inner package serves the three rounds. The first createZips zips and removes its volume;
    // the later ones find none left and must still save the copy under the new name.
    makeInnerPackage(1);
    fields_.copyNfo = true;
    // Blanks become dots, and the dot, blank and dot between A and B come out as a single dot. An
    // empty release name leaves the dot before it and the dot of the extension side by side.
    const DatedCopyCase cases[] = {
        {"Some Great Tool Pro", "122198.Some.Great.Tool.Pro.nfo"},
        {"", "122198..nfo"},
        {"A. .B", "122198.A.B.nfo"},
    };
    for (const DatedCopyCase& c : cases) {
        fields_.tagRows.changeTag("release-name", c.releaseName);
        RecordingProgress progress;
        job_.createZips(progress);
        EXPECT_EQ(test::readFile(dir_ / "base" / c.copyName), editorTextBytes(fields_.nfo))
            << c.copyName;
    }
    // An empty base folder puts the copy into the program's folder, as it does the target.
    const fs::path program = dir_ / "program";
    fs::create_directories(program / "Solo-VLT");
    ReleaseJobValues fields = fields_;
    fields.base.clear();
    fields.target = "Solo-VLT";
    fields.tagRows.changeTag("release-name", "Solo");
    ReleaseJob job({store_, settings_, messages_, status_, runner_, clock_, program}, fields);
    job.selectArchiver(Archiver::Arj);
    // This run makes no volume, since the case is about where the copy goes. Base is empty, so
    // both Solo-VLT and the copy belong directly under the program folder.
    runner_.action = nullptr;
    messages_.answer(true);
    messages_.answer(false);
    job.createInnerPackage();
    RecordingProgress progress;
    job.createZips(progress);
    EXPECT_TRUE(fs::exists(program / "122198.Solo.nfo"));
}

TEST_F(ReleaseJobModelTest, DiskNumbersAndAnEmptyOuterName) {
    // Eleven volumes carry the disk numbers past 9, and ten bytes each keep the case quick.
    makeInnerPackage(11, 10);
    fields_.outer.clear();
    RecordingProgress progress;
    job_.createZips(progress);
    std::vector<std::string> zips;
    for (int disk = 1; disk <= 11; ++disk) {
        zips.push_back(formatDiskNumber(disk) + ".zip");
    }
    // The names are put into the order in which the folder listing is compared.
    std::sort(zips.begin(), zips.end());
    EXPECT_EQ(test::filesIn(target()), zips);
    // Disk n holds volume n - 1, and volume 0 is the .arj. Disk 10 therefore starts with .a09 and
    // disk 11 with .a10.
    EXPECT_EQ(test::zipNames(target() / "10.zip").front(), "vlt-sgtp.a09");
    EXPECT_EQ(test::zipNames(target() / "11.zip").front(), "vlt-sgtp.a10");
    // Two digits are the least and not the most: a hundredth disk gets three and is not cut short.
    EXPECT_EQ(formatDiskNumber(100), "100");
}

TEST_F(ReleaseJobModelTest, CancelTakesEffectAfterTheDiskBeingWritten) {
    makeInnerPackage(5);
    // With a single job the disks are written in turn, so a position between 100 and 200 belongs
    // to disk 2.
    job_.setJobs(1);
    RecordingProgress progress;
    // The user presses Cancel while disk 2 is written.
    progress.onPosition = [&progress](int position) {
        // The bounds leave out 100 and 200, where disk 1 ends and disk 3 begins. The cancel flag
        // is set in the middle of disk 2, and that disk is still finished.
        if (position > 100 && position < 200) {
            progress.cancel = true;
        }
    };
    OuterResult outcome = job_.createZips(progress);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.zippedDisks(), 2);
    EXPECT_EQ(progress.label(), kAbortedLabel);
    EXPECT_EQ(test::filesIn(target()),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sgtp.a02",
                                        "vlt-sgtp.a03", "vlt-sgtp.a04"}));
    // The disk during which the cancel came has its four members, so it was not cut off halfway.
    EXPECT_EQ(test::zipNames(target() / "vlt-sg02.zip").size(), 4u);

    // A second run starts at volume 0, which is gone: nothing is zipped, and that is not
    // "done." while volumes are left (regression: it was). Going on is declined here.
    messages_.answer(false);
    RecordingProgress again;
    outcome = job_.createZips(again);
    EXPECT_EQ(outcome.zippedDisks(), 0);
    EXPECT_FALSE(outcome.nothingFailed());
    // Volumes 0 and 1 are in their ZIPs and gone from the folder. The three others are reported by
    // full path, while the text made from them shows the bare names with the folder once.
    EXPECT_EQ(outcome.volumesLeft, (std::vector<std::string>{volume(2), volume(3), volume(4)}));
    EXPECT_TRUE(again.labels.empty());
    // The disks the cancelled run made are named, and the volumes left.
    EXPECT_EQ(describeOuterResult(outcome),
              "The release is not complete: disks vlt-sg01.zip and vlt-sg02.zip were zipped by "
              "an earlier run that stopped before the others, and the volumes vlt-sgtp.a02, "
              "vlt-sgtp.a03, vlt-sgtp.a04 are left in " +
                  target().string() +
                  ". Create the inner package again to make the whole release.");
    for (const char* left : {"vlt-sgtp.a02", "vlt-sgtp.a03", "vlt-sgtp.a04"}) {
        EXPECT_TRUE(fs::exists(target() / left)) << left;
    }
    // Without a disk of them, the volumes before are simply missing.
    fs::remove(target() / "vlt-sg01.zip");
    outcome = job_.createZips(again);
    EXPECT_EQ(describeOuterResult(outcome),
              "The release is not complete: the volumes vlt-sgtp.a02, vlt-sgtp.a03, "
              "vlt-sgtp.a04 in " +
                  target().string() +
                  " were not zipped, because the volumes before them are missing. Create the "
                  "inner package again.");
}

// An earlier ZIP of the same name is replaced whole: an update would keep its entries, and
// its volume when that is "not older" than the new one.
TEST_F(ReleaseJobModelTest, AnOuterZipFromAnEarlierRunIsReplacedWhole) {
    makeInnerPackage(1);
    {
        TZipWriter earlier;
        writeFile(dir_ / "earlier.txt", "from the earlier run");
        writeFile(dir_ / "vlt-sgtp.arj", "earlier volume");
        // The old volume is dated a day after the new one. A writer that updates by time would
        // take it for the newer file and keep it, which is just what must not happen.
        fs::last_write_time(dir_ / "vlt-sgtp.arj",
                            fs::last_write_time(volume(0)) + std::chrono::hours(24));
        earlier.SetZipName((target() / "vlt-sg01.zip").string());
        earlier.FilesList() = {(dir_ / "earlier.txt").string(), (dir_ / "vlt-sgtp.arj").string()};
        earlier.WriteArchive();
    }
    // Read before the run, because the volume is removed once its ZIP has been checked.
    const std::string volumeBytes = test::readFile(volume(0));
    RecordingProgress progress;
    const OuterResult result = job_.createZips(progress);
    EXPECT_TRUE(result.nothingFailed()) << describeOuterResult(result);
    const fs::path zip = target() / "vlt-sg01.zip";
    test::expectIndependentReadersAccept(zip);
    EXPECT_EQ(test::zipNames(zip), (std::vector<std::string>{"vlt-sgtp.arj", "tolvane98.nfo",
                                                             "file_id.diz", "brask98.nfo"}));
    EXPECT_EQ(test::zipMember(zip, "vlt-sgtp.arj"), volumeBytes);
    EXPECT_FALSE(fs::exists(volume(0)));
}

TEST_F(ReleaseJobModelTest, AFailingFirstStepEndsTheRunAndKeepsTheVolumes) {
    makeInnerPackage(2);
    RecordingProgress progress;
    // A folder where the NFO is to be saved.
    fs::create_directories(target() / "tolvane98.nfo");
    const std::string nfo = (target() / "tolvane98.nfo").string();
    // The text set here shows that the status below comes from the run: it got as far as preparing
    // and the error left it there, with no disk label shown yet.
    status_.setStatusText("before");
    EXPECT_EQ(test::errorMessage([&] { job_.createZips(progress); }),
              "Cannot create file " + nfo + " (Is a directory)");
    EXPECT_TRUE(progress.labels.empty());
    EXPECT_EQ(status_.statusText(), kPreparingStatus);
    EXPECT_TRUE(fs::exists(volume(0)));
    EXPECT_TRUE(fs::exists(volume(1)));
}

// The outer package is made only where the inner run left its volumes, and only with all of
// them: otherwise the ZIPs would hold the description files alone.
TEST_F(ReleaseJobModelTest, TheOuterPackageRefusesWhenTheVolumesAreNotInTheTarget) {
    makeInnerPackage(2);
    // The other folder is made on purpose, so the refusal cannot be due to a missing folder; it
    // must come from the volumes lying elsewhere.
    fs::create_directories(dir_ / "base" / "Other-VLT");
    fields_.target = "Other-VLT";
    EXPECT_FALSE(job_.mayCreateOuterPackage());
    EXPECT_EQ(messages_.messages().back(),
              "The volumes of the inner package are in " + target().string() +
                  "/, not in the target directory " + (dir_ / "base" / "Other-VLT").string() +
                  "/. Set the target folder back, or create the inner package again.");
    RecordingProgress progress;
    // createZips makes the check itself and throws, so a caller that did not ask
    // mayCreateOuterPackage first cannot fill the wrong folder either.
    EXPECT_THROW(job_.createZips(progress), Error);
    EXPECT_TRUE(test::filesIn(dir_ / "base" / "Other-VLT").empty());

    // With the right folder set again, the refusal below has one cause left, the missing second
    // volume.
    fields_.target = target().filename().string();
    fs::remove(volume(1));
    EXPECT_FALSE(job_.mayCreateOuterPackage());
    EXPECT_EQ(messages_.messages().back(),
              "The volume " + volume(1) +
                  " of the inner package is missing. Create the inner package again.");
    // The inner run's lock stays until an outer package is made.
    EXPECT_EQ(test::filesIn(target()), (std::vector<std::string>{".zembra-lock", "vlt-sgtp.arj"}));
}

TEST_F(ReleaseJobModelTest, EachDiskIsReadBackBeforeItsVolumeGoes) {
    makeInnerPackage(2);
    // The hook runs between the write and the read-back only on the writing thread.
    job_.setJobs(1);
    RecordingProgress progress;
    // The volume changes on disk once its ZIP is written: the ZIP no longer holds it.
    progress.onPosition = [this](int position) {
        // Position 100 is the end of disk 1: its ZIP is written but not yet compared with the
        // volume. Other bytes put into the volume now make that comparison fail.
        if (position == 100) {
            writeFile(volume(0), test::randomBytes(4000, 99));
        }
    };
    const OuterResult result = job_.createZips(progress);
    // The run stops at the disk that failed, so there is one result although there are two
    // volumes. The second volume has not been touched.
    ASSERT_EQ(result.disks.size(), 1u);
    EXPECT_FALSE(result.disks[0].complete());
    EXPECT_FALSE(result.nothingFailed());
    EXPECT_EQ(result.zippedDisks(), 0);
    EXPECT_EQ(describeOuterResult(result),
              "Disk vlt-sg01.zip is not sound, its volume was kept: vlt-sgtp.arj in the ZIP "
              "differs from the file (size or CRC-32)");
    EXPECT_TRUE(fs::exists(volume(0)));
    EXPECT_TRUE(fs::exists(volume(1)));
    EXPECT_NE(progress.label(), kDoneLabel);
}

// A volume in its complete ZIP that could not be removed is named as such, not as a volume
// that could not be zipped; the release is not complete while it stays.
TEST(OuterResultText, AVolumeThatCouldNotBeRemovedSaysSo) {
    // The result is filled in by hand, since a file that cannot be removed is hard to bring about
    // on disk. The ZIP itself counts as matching; the volume left over is what keeps the release
    // from being complete.
    OuterResult result;
    DiskResult disk;
    disk.number = 2;
    disk.zipPath = "/rel/vlt-pt02.zip";
    disk.volume = "/rel/vlt-pt.a01";
    disk.readBackMatches = true;
    result.disks = {disk};
    result.volumesLeft = {"/rel/vlt-pt.a01"};
    // The cause is the system's text for EPERM, so the expected sentence below depends on the
    // wording of the C library.
    result.unremovedVolumes = {{"/rel/vlt-pt.a01", "/rel/vlt-pt02.zip", std::strerror(EPERM)}};
    EXPECT_FALSE(result.nothingFailed());
    EXPECT_EQ(describeOuterResult(result),
              "vlt-pt.a01 is in vlt-pt02.zip but could not be removed (Operation not "
              "permitted). Remove it yourself before the release goes out.");
}

TEST_F(ReleaseJobModelTest, ADiskTellsWhatWentInAndWhatWasSkippedWithItsCause) {
    const fs::path folder = dir_ / "disk";
    fs::create_directories(folder);
    writeFile(folder / "a.arj", "volume");
    writeFile(folder / "x.nfo", "nfo");
    struct Case {
        const char* what;
        std::vector<std::string> members;
        std::string additional;
        bool complete;
        std::vector<std::string> skipped;
    };
    const std::string volume = (folder / "a.arj").string();
    const std::string nfo = (folder / "x.nfo").string();
    const std::string gone = (folder / "gone.nfo").string();
    // A missing additional file is skipped and reported, and the disk still counts as complete. A
    // missing volume is skipped in the same way but makes the disk incomplete. The additional
    // field is what tells the two apart.
    const Case cases[] = {
        {"all there", {volume, nfo}, "", true, {}},
        {"no additional file", {volume, nfo, gone}, gone, true, {gone}},
        {"no volume", {(folder / "b.arj").string(), nfo}, "", false, {(folder / "b.arj").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskPlan disk;
        disk.number = 1;
        disk.zipPath = (folder / (std::string(c.what) + ".zip")).string();
        disk.volume = c.members.front();
        disk.members = c.members;
        disk.additionalFile = c.additional;
        const DiskResult result = zipDisk(disk);
        EXPECT_EQ(result.complete(), c.complete);
        // True even for the disk without its volume: this value says that what was written reads
        // back correctly, not that the disk has what it needs. complete() covers the rest.
        EXPECT_TRUE(result.readBackMatches);
        std::vector<std::string> skipped;
        for (const SkippedMember& member : result.skipped) {
            skipped.push_back(member.path);
            EXPECT_EQ(member.cause, "no such file or folder");
        }
        EXPECT_EQ(skipped, c.skipped);
        // Each member is either added or skipped. With three members and gone.nfo missing, two are
        // added.
        EXPECT_EQ(result.added.size(), c.members.size() - c.skipped.size());
        test::expectIndependentReadersAccept(disk.zipPath);
    }
}

// The read-back inflates the written ZIP with zlib: a byte flipped in the data after the
// writer closed the ZIP is found before the volume goes, though the central directory (which
// our writer computed from its input) still says the right CRC-32.
TEST_F(ReleaseJobModelTest, AByteFlippedInAWrittenZipIsFoundBeforeTheVolumeGoes) {
    const fs::path folder = dir_ / "disk";
    fs::create_directories(folder);
    writeFile(folder / "a.arj", test::randomBytes(20'000, 5));
    writeFile(folder / "x.nfo", "nfo");
    // The sound round comes from the same steps without the flip, so a failure in the second round
    // can be put down to the changed byte.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        DiskPlan disk;
        disk.number = 1;
        disk.zipPath = (folder / (flip ? "flipped.zip" : "sound.zip")).string();
        disk.volume = (folder / "a.arj").string();
        disk.members = {disk.volume, (folder / "x.nfo").string()};
        DiskProgress progress;
        // This hook is called when the ZIP has been closed and before it is read back, so the
        // change reaches the checking step and not the writer.
        progress.written = [flip](const std::string& zip) {
            if (flip) {
                std::string bytes = test::readFile(zip);
                // Inside the first entry's data, past its local header and name.
                bytes[30 + 5 + 1000] ^= 0x10;
                writeFile(zip, bytes);
            }
        };
        const DiskResult result = zipDisk(disk, progress);
        // The check is dereferenced on the next line, so the case must stop here if there is none.
        ASSERT_TRUE(result.zipCheck);
        // Both entries are listed in the damaged ZIP as well, because the flip does not touch the
        // central directory.
        EXPECT_EQ(result.zipCheck->check.entries.size(), 2u);
        if (!flip) {
            EXPECT_TRUE(result.complete()) << result.readBackProblem;
            test::expectIndependentReadersAccept(disk.zipPath);
            continue;
        }
        EXPECT_FALSE(result.complete());
        EXPECT_FALSE(result.readBackMatches);
        EXPECT_NE(result.readBackProblem.find("entry a.arj: "), std::string::npos)
            << result.readBackProblem;
        EXPECT_NE(test::runCommand("unzip -tq " + test::shellQuoted(disk.zipPath)).status, 0)
            << "an independent reader refuses it too";
    }
}

TEST_F(ReleaseJobModelTest, AZipThatCannotBeWrittenEndsTheRunAtThatDisk) {
    makeInnerPackage(3);
    // Disk 2's ZIP name is taken by a folder.
    fs::create_directories(target() / "vlt-sg02.zip");
    // One job makes disk 1 finish before disk 2 is tried, which the label and the list of files
    // below rely on.
    job_.setJobs(1);
    RecordingProgress progress;
    // The helper gives "(no error)" when nothing was thrown. The error's own text is left open;
    // what counts is that the run ended.
    EXPECT_NE(test::errorMessage([&] { job_.createZips(progress); }), "(no error)");
    EXPECT_EQ(progress.label(), "currently zipping disk vlt-sg02.zip");
    EXPECT_EQ(status_.statusText(), "internal packager: currently zipping disk vlt-sg02.zip");
    // Disk 1 is finished and its volume gone. The volumes of disks 2 and 3 stay, and so do the
    // description files and the folder in the way, so nothing that was not zipped is lost.
    EXPECT_EQ(test::filesIn(target()),
              (std::vector<std::string>{"file_id.diz", "tolvane98.nfo", "vlt-sg01.zip",
                                        "vlt-sg02.zip", "vlt-sgtp.a01", "vlt-sgtp.a02"}));
}

TEST_F(ReleaseJobModelTest, TheBarMovesAtLeastOncePer64KilobytesOfInput) {
    // Full-size volumes are needed: with the usual 4000 bytes a whole disk would be less than 64
    // KB, and a single jump of the bar would pass.
    makeInnerPackage(3, kVolumeBytes);
    RecordingProgress progress;
    job_.createZips(progress);
    // Each disk's ZIP takes its volume and the three small files; a percent is a hundredth.
    const double bytesPerPercent =
        (kVolumeBytes + editorTextBytes(fields_.nfo).size() +
         editorTextBytes(fields_.fileIdDiz).size() + fs::file_size(dir_ / "brask98.nfo")) /
        100.0;
    // A disk's bar ends on the hundred from which the next disk's begins.
    int largestStep = 0;
    // The steps are taken over the whole list, so a jump from one disk to the next counts as well.
    for (size_t i = 1; i < progress.positions.size(); ++i) {
        largestStep = std::max(largestStep, progress.positions[i] - progress.positions[i - 1]);
    }
    EXPECT_EQ(progress.positions.back(), 300);
    // One percent stands for about 14,750 bytes. A step of 4 percent is some 59,000 bytes and
    // passes; a step of 5 would be about 73,750 and exceed the 65,536 allowed.
    EXPECT_LE(largestStep * bytesPerPercent, 64 * 1024) << largestStep << " percent in one step";
}

}  // namespace
}  // namespace zembra
