// The outer package with several disks zipped at once: the same ZIPs as one after another,
// the progress on the calling thread, Cancel and a failing disk ending the run as they do
// one disk after another. Thread code: run under ThreadSanitizer too (ctest -L thread).
#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "info/tag_list.h"
#include "packaging/description_files.h"
#include "packaging/disk_workers.h"
#include "packaging/packaging_test_support.h"
#include "packaging/release_job.h"
#include "packaging/release_job_values.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::RecordingProgress;

constexpr int kDisks = 7;

class StatusHistory : public StatusLine {
  public:
    void setStatusText(const std::string& text) override { texts.push_back(text); }
    std::string statusText() const override { return texts.empty() ? "" : texts.back(); }
    std::vector<std::string> texts;
};

class OuterParallelTest : public ::testing::Test {
  protected:
    OuterParallelTest() {
        Registry(store_).openKey(kSettingsKey, true);
        fs::create_directories(dir_ / "source");
        fields_.source = (dir_ / "source").string();
        fields_.tagRows.load(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues));
        fields_.tagRows.changeTag("release-name", "Some Great Tool Pro");
        fields_.nfo = {"NFO line 1", "NFO \xB0\xB1\xB2 line 2"};
        fields_.fileIdDiz = {"DIZ [xx/07]"};
        test::writeFile(dir_ / "brask98.nfo", "the additional file\r\n");
        settings_.writeString(setting::kOtherFile.name, (dir_ / "brask98.nfo").string());
    }

    // A fresh base folder and the inner package in it: volumes of different sizes, random
    // (stored) and text (deflated), all with one modification time.
    fs::path makeInnerPackage(const std::string& base) {
        fields_.base = (dir_ / base).string();
        fs::create_directories(fields_.base);
        job_.selectArchiver(Archiver::Arj);
        job_.proposeNames();
        runner_.action = [this](const ProcessRequest&) {
            std::vector<std::string> payloads;
            for (int i = 0; i < kDisks; ++i) {
                const std::size_t size = 150'000 + 40'000 * static_cast<std::size_t>(i);
                std::string bytes = test::randomBytes(size, static_cast<unsigned>(i + 1));
                if (i % 2 == 1) {
                    for (std::size_t at = 0; at < bytes.size(); ++at) {
                        bytes[at] = "release notes and more text "[(at + bytes[at] % 3) % 28];
                    }
                }
                payloads.push_back(std::move(bytes));
            }
            const std::string base = job_.driver()->targetFolder() + fields_.inner;
            test::writeArjVolumes(fields_.source, base, payloads);
            for (int i = 0; i < kDisks; ++i) {
                fs::last_write_time(base + test::volumeExtension(Archiver::Arj, i), kFixedTime);
            }
        };
        messages_.answer(true);
        EXPECT_EQ(job_.createInnerPackage().volumeCount(), kDisks);
        return fs::path(job_.targetDirectory());
    }

    // The description files get a fixed time as soon as they are saved (the bar's first
    // move), so that ZIPs of different runs can be compared byte for byte.
    void fixDescriptionTimes(RecordingProgress& progress, const fs::path& target) {
        progress.onPosition = [target](int position) {
            if (position == 0) {
                for (const char* name : {"tolvane98.nfo", "file_id.diz"}) {
                    fs::last_write_time(target / name, kFixedTime);
                }
            }
        };
    }

    std::string volume(const fs::path& target, int index) const {
        return (target / (fields_.inner + test::volumeExtension(Archiver::Arj, index))).string();
    }

    static constexpr auto kFixedTime = fs::file_time_type(std::chrono::hours(24 * 365 * 30));

    test::TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
    test::ScriptedMessages messages_;
    StatusHistory status_;
    test::ScriptedRunner runner_;
    FixedClock clock_{{1998, 12, 21}};
    ReleaseJobValues fields_;
    ReleaseJob job_{{store_, settings_, messages_, status_, runner_, clock_, test::programDir()},
                    fields_};
};

TEST_F(OuterParallelTest, ZipsAtOnceAreByteForByteTheZipsOneAfterAnother) {
    const std::thread::id caller = std::this_thread::get_id();
    std::map<int, std::map<std::string, std::string>> zipsByJobs;
    // 0: one per processor, from the setting's default.
    for (const int jobs : {1, 3, 0}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const fs::path target = makeInnerPackage("base" + std::to_string(jobs));
        job_.setJobs(jobs);
        RecordingProgress progress;
        fixDescriptionTimes(progress, target);
        std::vector<int> counts;
        std::atomic<bool> offThread{false};
        const auto position = progress.onPosition;
        progress.onPosition = [&](int at) {
            offThread = offThread || std::this_thread::get_id() != caller;
            position(at);
        };
        progress.onLabel = [&](const std::string&) {
            offThread = offThread || std::this_thread::get_id() != caller;
            counts.push_back(progress.disks);
        };

        const OuterResult result = job_.createZips(progress);
        ASSERT_TRUE(result.nothingFailed()) << describeOuterResult(result);
        EXPECT_EQ(result.zippedDisks(), kDisks);
        EXPECT_FALSE(offThread) << "the progress was told from another thread";
        EXPECT_EQ(progress.label(), kDoneLabel);
        EXPECT_EQ(progress.disks, kDisks);
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        // One bar over all disks, only forward, to its end.
        EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
        EXPECT_EQ(progress.positions.back(), 100 * kDisks);
        EXPECT_EQ(status_.statusText(), "Ready...");

        std::vector<std::string> expected;
        for (int disk = 1; disk <= kDisks; ++disk) {
            expected.push_back("vlt-sg0" + std::to_string(disk) + ".zip");
        }
        // Nothing else is left: no volume, no description file, no folder a ZIP was made in.
        EXPECT_EQ(test::filesIn(target), expected);
        for (const std::string& zip : expected) {
            test::expectIndependentReadersAccept(target / zip);
            zipsByJobs[jobs][zip] = test::readFile(target / zip);
        }
    }
    EXPECT_TRUE(zipsByJobs[1] == zipsByJobs[3]);
    EXPECT_TRUE(zipsByJobs[1] == zipsByJobs[0]);
    EXPECT_GE(job_.jobs(), 1);
}

TEST_F(OuterParallelTest, LabelAndStatusNameTheDisksBeingZipped) {
    const fs::path target = makeInnerPackage("base");
    job_.setJobs(3);
    RecordingProgress progress;
    const OuterResult result = job_.createZips(progress);
    ASSERT_TRUE(result.nothingFailed()) << describeOuterResult(result);
    // The first three start together, before any of them can finish.
    ASSERT_GE(progress.labels.size(), 3u);
    EXPECT_EQ(progress.labels[0], "currently zipping disk vlt-sg01.zip");
    EXPECT_EQ(progress.labels[1], "currently zipping disks vlt-sg01.zip and vlt-sg02.zip");
    EXPECT_EQ(progress.labels[2], "currently zipping disks vlt-sg01.zip to vlt-sg03.zip");
    const std::vector<std::string>& statuses = status_.texts;
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "internal packager: currently zipping disks vlt-sg01.zip to vlt-sg03.zip"),
              statuses.end());

    EXPECT_EQ(diskList({{1, "a01.zip"}, {2, "a02.zip"}, {3, "a03.zip"}}), "a01.zip to a03.zip");
    EXPECT_EQ(diskList({{1, "a01.zip"}, {3, "a03.zip"}, {4, "a04.zip"}}),
              "a01.zip, a03.zip and a04.zip");
    EXPECT_EQ(diskList({{1, "a"}, {3, "c"}, {5, "e"}, {7, "g"}, {9, "i"}}), "a, c, e and 2 more");
}

TEST_F(OuterParallelTest, CancelStartsNoFurtherDiskAndTheStartedOnesFinish) {
    for (const int jobs : {2, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const fs::path target = makeInnerPackage("base" + std::to_string(jobs));
        job_.setJobs(jobs);
        RecordingProgress progress;
        // Cancel is pressed as disk 2 starts: with more workers no further disk starts.
        progress.onLabel = [&progress](const std::string& label) {
            if (label.find("vlt-sg02.zip") != std::string::npos) {
                progress.cancel = true;
            }
        };
        const OuterResult result = job_.createZips(progress);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.nothingFailed());
        EXPECT_EQ(result.zippedDisks(), 2);
        EXPECT_EQ(progress.disks, 2);
        EXPECT_EQ(progress.label(), kAbortedLabel);
        std::vector<std::string> left = {"vlt-sg01.zip", "vlt-sg02.zip"};
        for (int i = 2; i < kDisks; ++i) {
            left.push_back(fs::path(volume(target, i)).filename().string());
        }
        EXPECT_EQ(test::filesIn(target), left);
        for (const char* zip : {"vlt-sg01.zip", "vlt-sg02.zip"}) {
            test::expectIndependentReadersAccept(target / zip);
        }
        EXPECT_EQ(describeCancelledRun(result),
                  "Cancelled: disks vlt-sg01.zip and vlt-sg02.zip are done; the volumes of the "
                  "other disks stay in " +
                      target.string().substr(0, target.string().size() - 1) + ".");
    }
}

TEST_F(OuterParallelTest, AFailingDiskEndsTheRunAsOneDiskAfterAnotherWould) {
    const fs::path target = makeInnerPackage("base");
    // Disk 2's ZIP name is taken by a folder; disks 1 and 3 are zipped meanwhile.
    fs::create_directories(target / "vlt-sg02.zip");
    job_.setJobs(3);
    RecordingProgress progress;
    EXPECT_NE(test::errorMessage([&] { job_.createZips(progress); }), "(no error)");
    // Disk 1 done; disk 2's volume and every later one kept, disk 3's ZIP removed whole.
    std::vector<std::string> expected = {"file_id.diz", "tolvane98.nfo", "vlt-sg01.zip",
                                         "vlt-sg02.zip"};
    for (int i = 1; i < kDisks; ++i) {
        expected.push_back(fs::path(volume(target, i)).filename().string());
    }
    EXPECT_EQ(test::filesIn(target), expected);
    EXPECT_EQ(progress.disks, 1);
    test::expectIndependentReadersAccept(target / "vlt-sg01.zip");
}

// A disk's ZIP holds the bytes a plain writer writes, and the writers of the disks in one folder
// leave nothing else behind (their lock and temporary files are gone).
TEST_F(OuterParallelTest, ADisksZipIsWhatAPlainWriterWrites) {
    const fs::path folder = dir_ / "disk";
    fs::create_directories(folder);
    DiskPlan disk;
    disk.number = 1;
    disk.zipPath = (folder / "staged.zip").string();
    for (const char* name : {"a.arj", "x.nfo", "file_id.diz"}) {
        test::writeFile(folder / name, test::randomBytes(70'000, 5) + std::string(70'000, 'z'));
        fs::last_write_time(folder / name, kFixedTime);
        disk.members.push_back((folder / name).string());
    }
    disk.volume = disk.members.front();
    ASSERT_TRUE(zipDisk(disk).complete());
    TZipWriter inPlace;
    inPlace.SetRootDir(folder.string());
    inPlace.SetZipName((folder / "in-place.zip").string());
    inPlace.FilesList() = disk.members;
    inPlace.WriteArchive();
    EXPECT_TRUE(test::readFile(folder / "staged.zip") == test::readFile(folder / "in-place.zip"));
    EXPECT_EQ(
        test::filesIn(folder),
        (std::vector<std::string>{"a.arj", "file_id.diz", "in-place.zip", "staged.zip", "x.nfo"}));
}

// The workers alone: up to jobs disks at once, every event on the calling thread.
class CountingEvents : public DiskRunEvents {
  public:
    bool mayStart() override {
        checkThread();
        return true;
    }
    void started(std::size_t disk) override {
        checkThread();
        started_.push_back(disk);
    }
    void percentDone(std::size_t, int) override { checkThread(); }
    void finished(std::size_t disk, DiskResult) override {
        checkThread();
        finished_.push_back(disk);
    }
    void failed(std::size_t disk, std::exception_ptr) override {
        checkThread();
        failed_.push_back(disk);
    }
    void processEvents() override { checkThread(); }

    void checkThread() { EXPECT_EQ(std::this_thread::get_id(), caller_); }

    std::thread::id caller_ = std::this_thread::get_id();
    std::vector<std::size_t> started_;
    std::vector<std::size_t> finished_;
    std::vector<std::size_t> failed_;
};

TEST(DiskWorkersTest, UpToJobsDisksCompressAtOnceWithEveryEventOnTheCallingThread) {
    constexpr int kJobs = 3;
    std::vector<DiskPlan> disks(9);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        disks[i].number = static_cast<int>(i) + 1;
    }
    // The first kJobs disks each wait until all of them run: with fewer at once this would
    // never end.
    std::latch allStarted(kJobs);
    // Disk 1, its files all read, stays until disk 6 has read its files: only the disks still
    // reading count against jobs, so disks 4 to 6 start meanwhile.
    std::latch sixRead(1);
    std::atomic<int> reading{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> mostReading{0};
    std::atomic<int> mostInFlight{0};
    auto raise = [](std::atomic<int>& most, int now) {
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    };
    const ZipOneDisk zip = [&](const DiskPlan& disk, const DiskProgress& progress) {
        raise(mostInFlight, ++inFlight);
        raise(mostReading, ++reading);
        if (disk.number <= kJobs) {
            allStarted.arrive_and_wait();
        }
        progress.percentDone(50);
        --reading;
        progress.percentDone(100);
        if (disk.number == 6) {
            sixRead.count_down();
        }
        if (disk.number == 1) {
            sixRead.wait();
        }
        --inFlight;
        if (disk.number == 5) {
            throw std::runtime_error("disk 5 fails");
        }
        DiskResult result;
        result.number = disk.number;
        return result;
    };
    CountingEvents events;
    zipDisks(disks, kJobs, events, zip);
    EXPECT_EQ(mostReading, kJobs);
    EXPECT_GE(mostInFlight, 2);
    EXPECT_LE(mostInFlight, 4 * kJobs);
    EXPECT_EQ(events.started_, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(events.finished_.size(), 8u);
    EXPECT_EQ(events.failed_, std::vector<std::size_t>{4});
}

TEST(FileRemoverTest, RemovesWhatItIsAskedAndLeavesWhatItCannot) {
    test::TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(dir.path() / ("volume." + std::to_string(i)));
        test::writeFile(files.back(), "bytes");
    }
    const fs::path full = dir.path() / "full";
    fs::create_directory(full);
    test::writeFile(full / "kept", "kept");
    {
        FileRemover remover;
        remover.remove((dir.path() / "never-there").string());
        remover.remove(full.string());
        for (std::size_t i = 0; i < files.size() / 2; ++i) {
            remover.remove(files[i].string());
        }
        remover.wait();
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(fs::exists(files[i]), i >= files.size() / 2) << files[i];
        }
        // What could not go says why; what went or was gone already is no failure.
        EXPECT_EQ(remover.error(full.string()), ENOTEMPTY);
        EXPECT_EQ(remover.error(files[0].string()), 0);
        EXPECT_EQ(remover.error((dir.path() / "never-there").string()), 0);
        for (std::size_t i = files.size() / 2; i < files.size(); ++i) {
            remover.remove(files[i].string());
        }
    }  // the rest goes before the remover does
    for (const fs::path& file : files) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(full / "kept"));
}

}  // namespace
}  // namespace zembra
