// Writing with worker threads (Jobs > 1) against writing on one thread: the same archive
// byte for byte, the same events in the same order on the caller's thread, and the same
// outcome when a file goes away, cannot be read or a handler fails mid-run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/parallel_compression.h"
#include "zip/zip_volumes.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string textOf(size_t size, unsigned seed) {
    static const char* const kWords[] = {"release", "volume", "the", "disk", "nfo",    "zip",
                                         "packed",  "and",    "of",  "file", "header", "\n"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// Files of mixed sizes in a few folders: empty ones, one-byte ones, small texts, some
// random binaries, and two larger files whose output outgrows a worker's buffer.
void makeTree(const fs::path& root, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i % 4));
        fs::create_directories(folder);
        const std::string name = "f" + std::to_string(i);
        if (i % 10 == 0) {
            writeFile(folder / (name + ".txt"), "");
        } else if (i % 10 == 1) {
            writeFile(folder / (name + ".txt"), "x");
        } else if (i % 25 == 7) {
            writeFile(folder / (name + ".bin"), test::randomBytes(40000 + 997 * i, i));
        } else {
            writeFile(folder / (name + ".txt"), textOf((i * 1373) % 30000, i));
        }
    }
    writeFile(root / "again.txt", textOf(5000, 99));
    writeFile(root / "big.txt", textOf(1500000, 7));
    writeFile(root / "big.bin", test::randomBytes(1300000, 8));
}

// Every event the writer raises, in order; each must come on the caller's thread.
struct EventLog {
    std::vector<std::string> lines;
    std::thread::id caller = std::this_thread::get_id();
    bool offThread = false;

    void add(std::string line) {
        offThread = offThread || std::this_thread::get_id() != caller;
        lines.push_back(std::move(line));
    }

    void attach(TZipWriter& zip) {
        zip.OnStartZipInfo = [this](TZipWriter&, int files, int64_t bytes, TEndCentral&, bool&) {
            add("info " + std::to_string(files) + " " + std::to_string(bytes));
        };
        // Some entries are skipped, and some get another date, by the handler.
        zip.OnStartZip = [this](TZipWriter&, const std::string& name, TZipHeaderInfo& header,
                                bool& skip) {
            add("start " + fs::path(name).filename().string());
            skip = name.ends_with("7.txt");
            if (name.ends_with("3.txt")) {
                header.DateTime = 0x3C210000;
            }
        };
        zip.OnEndZip = [this](TZipWriter&, const std::string& name, int64_t size,
                              int64_t compressed, int64_t zipSize) {
            add("end " + fs::path(name).filename().string() + " " + std::to_string(size) + " " +
                std::to_string(compressed) + " " + std::to_string(zipSize));
        };
        zip.OnFilePercentDone = [this](TZipReader&, int percent) {
            add("file% " + std::to_string(percent));
        };
        zip.OnTotalPercentDone = [this](TZipReader&, int percent) {
            add("total% " + std::to_string(percent));
        };
        zip.OnSkippingFile = [this](TZipReader&, int reason, int index) {
            add("skipping " + std::to_string(reason) + " " + std::to_string(index));
        };
        zip.OnNoSuchFile = [this](TZipWriter&, const std::string& name, const std::string& why) {
            add("no such " + fs::path(name).filename().string() + ": " + why);
        };
        zip.OnEntryKept = [this](TZipWriter&, const std::string& name) {
            add("kept " + fs::path(name).filename().string());
        };
    }
};

enum class Kind { newArchive, update, blocks };

struct Config {
    const char* name;
    int level;
    Kind kind;
};

class ParallelWriter : public ::testing::TestWithParam<Config> {
  protected:
    TempDir dir;
    fs::path src = dir / "src";
};

// One run of a writer on archive; jobs 1 is the one-thread write.
struct WriteRun {
    int result = -1;
    EventLog events;
    std::vector<TSkippedFile> skipped;
};

TEST_P(ParallelWriter, SameArchiveAndSameEventsAsOneThread) {
    const Config config = GetParam();
    makeTree(src, 300);
    std::vector<std::string> archives;
    std::vector<WriteRun> runs(2);
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        const fs::path archive = dir / ("a" + std::to_string(jobs) + ".zip");
        if (config.kind == Kind::update) {
            // The same existing archive for both: half the tree (small files in runs, the
            // binaries, both large files), written on one thread. Most entries carry an old
            // date and are replaced; those of f*0.txt and f*5.txt are as new as their files
            // and stay.
            TZipWriter first;
            first.SetRootDir(src.string());
            first.SetRelativePaths(true);
            first.SetZipName(archive.string());
            first.OnStartZip = [](TZipWriter&, const std::string& name, TZipHeaderInfo& header,
                                  bool&) {
                if (!name.ends_with("0.txt") && !name.ends_with("5.txt")) {
                    header.DateTime = 0x3C210000;
                }
            };
            first.FilesList() = {(src / "d1/*").string(), "big.txt", (src / "d2/*").string(),
                                 "big.bin"};
            ASSERT_GT(first.WriteArchive(), 150);
        }
        TZipWriter zip;
        zip.SetJobs(jobs);
        zip.SetPackLevel(config.level);
        zip.SetRootDir(src.string());
        zip.SetRelativePaths(true);
        zip.SetTempPath(dir.path().string());
        zip.SetZipName(archive.string());
        if (config.kind == Kind::blocks) {
            TMultiZipInfo info;
            info.MultiMode = TMultiMode::mmBlocks;
            info.BlockSize = info.FirstBlockSize = 700000;
            zip.SetMultiZipInfo(info);
        }
        WriteRun& run = runs[jobs == 1 ? 0 : 1];
        run.events.attach(zip);
        // again.txt is listed, then met again by the wildcard: skipped as a repeat.
        zip.FilesList() = {"again.txt", "missing.txt", "*"};
        run.result = zip.WriteArchive();
        run.skipped = zip.SkippedFiles();
        EXPECT_FALSE(run.events.offThread);
        // Every file, a replacement or new, was compressed by a worker.
        EXPECT_EQ(zip.FilesCompressedByWorkers(), jobs == 1 ? 0 : run.result);
        archives.push_back(zip.ZipName());
    }
    EXPECT_GT(runs[0].result, 200);
    // The log holds every kind of event, the repeat and the missing name among them.
    std::vector<const char*> kinds = {
        "info ", "start ", "end ", "file% ", "total% ", "skipping 1 ", "no such missing.txt"};
    if (config.kind == Kind::update) {
        kinds.push_back("kept ");  // a replacement skipped by OnStartZip
    }
    for (const char* kind : kinds) {
        EXPECT_TRUE(std::any_of(runs[0].events.lines.begin(), runs[0].events.lines.end(),
                                [&](const std::string& line) { return line.starts_with(kind); }))
            << kind;
    }
    EXPECT_EQ(runs[1].result, runs[0].result);
    EXPECT_TRUE(runs[1].events.lines == runs[0].events.lines);
    ASSERT_EQ(runs[1].skipped.size(), runs[0].skipped.size());
    if (config.kind == Kind::blocks) {
        for (int volume = 0; volume < 20; ++volume) {
            const fs::path one = VolumeOutput::blockName((dir / "a1.zip").string(), volume);
            const fs::path four = VolumeOutput::blockName((dir / "a4.zip").string(), volume);
            ASSERT_EQ(fs::exists(four), fs::exists(one)) << volume;
            if (fs::exists(one)) {
                EXPECT_TRUE(readFile(one) == readFile(four)) << volume;
            }
        }
        return;
    }
    ASSERT_EQ(archives[1], (dir / "a4.zip").string());
    EXPECT_TRUE(readFile(dir / "a1.zip") == readFile(dir / "a4.zip"));
    test::expectIndependentReadersAccept(dir / "a4.zip");
}

INSTANTIATE_TEST_SUITE_P(
    Configs, ParallelWriter,
    ::testing::Values(Config{"level6", 6, Kind::newArchive}, Config{"level0", 0, Kind::newArchive},
                      Config{"level9", 9, Kind::newArchive}, Config{"update", 6, Kind::update},
                      Config{"update0", 0, Kind::update}, Config{"blocks", 6, Kind::blocks}),
    [](const auto& info) { return std::string(info.param.name); });

// Large files compressed ahead of their turn wait for the writer instead of piling up: what
// waits stays near 1 MiB per entry, well below the files' output.
TEST(ParallelCompressionMemory, OutputWaitingForTheWriterIsBounded) {
    TempDir dir;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (int i = 0; i < 4; ++i) {
        // The first is the longest, so that the others are done with it still being written.
        const size_t size = i == 0 ? 8000000 : 3000000;
        names.push_back((dir / ("big" + std::to_string(i) + ".bin")).string());
        writeFile(names.back(), test::randomBytes(size, i));
        sizes.push_back(size);
    }
    ParallelCompression workers(names, sizes, 4, 6, 0xFFFFFFFF, nullptr);
    uint64_t total = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(workers.waitOpened(i).opening, ParallelCompression::Opening::opened);
        ParallelCompression::Segment segment;
        while (workers.nextSegment(i, segment)) {
            total += segment.data.size();
        }
        EXPECT_FALSE(workers.compressed(i).error);
        EXPECT_EQ(workers.compressed(i).bytesRead, sizes[i]);
        workers.release(i);
    }
    EXPECT_GT(total, 17000000u);  // random bytes: stored
    // Each of the three waiting entries holds at most 1 MiB and a segment.
    EXPECT_LE(workers.peakBufferedBytes(), 4 * ((1u << 20) + (128u << 10)));
}

// The raw deflate stream data inflated by zlib (at most size bytes).
std::string inflated(const std::string& data, size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return {};
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : std::string();
}

// Waits (up to two minutes) until the worker of entry index has compressed it.
bool waitUntilCompressed(ParallelCompression& workers, size_t index) {
    for (int tries = 0; workers.compressedIfDone(index) == nullptr && tries < 12000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return workers.compressedIfDone(index) != nullptr;
}

// Takes every entry as the writer does: each one's data, taken whole, inflate to its file.
void expectEveryEntryInflatesToItsFile(ParallelCompression& workers,
                                       const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(workers.waitOpened(i).opening, ParallelCompression::Opening::opened);
        std::string data;
        ParallelCompression::Segment segment;
        while (workers.nextSegment(i, segment)) {
            data.append(segment.data.begin(), segment.data.end());
        }
        ASSERT_FALSE(workers.compressed(i).error);
        EXPECT_EQ(workers.compressed(i).size, data.size());
        const std::string file = readFile(names[i]);
        EXPECT_TRUE(inflated(data, file.size()) == file) << i;
        workers.release(i);
    }
}

// Large entries ahead of the writer's go on into temporary files past the memory bound, so
// their workers finish while the writer has not taken a byte; every byte comes back in
// order, and no file is left with a name. A spill folder that cannot take files leaves the
// workers waiting as without one.
TEST(ParallelCompressionSpill, LargeEntriesAheadOfTheWriterFinishAndComeBackWhole) {
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable);
        TempDir dir;
        const fs::path spillFolder = dir / (usable ? "spill" : "missing");
        if (usable) {
            fs::create_directories(spillFolder);
        }
        std::vector<std::string> names;
        std::vector<uint64_t> sizes;
        for (int i = 0; i < 4; ++i) {
            const std::string bytes = test::randomBytes(3000000 + 1000 * i, 40 + i);
            names.push_back((dir / ("big" + std::to_string(i) + ".bin")).string());
            writeFile(names.back(), bytes);
            sizes.push_back(bytes.size());
        }
        ParallelCompression workers(names, sizes, 4, 6, 0xFFFFFFFF, nullptr, spillFolder.string());
        ASSERT_EQ(workers.waitOpened(0).opening, ParallelCompression::Opening::opened);
        if (usable) {
            // The writer takes nothing yet; the workers of the later entries do not wait for it.
            for (size_t i = 1; i < names.size(); ++i) {
                EXPECT_TRUE(waitUntilCompressed(workers, i)) << i;
            }
            EXPECT_TRUE(fs::is_empty(spillFolder));
        }
        expectEveryEntryInflatesToItsFile(workers, names);
        if (usable) {
            EXPECT_GT(workers.spilledBytes(), 3 * 1500000u);
        } else {
            EXPECT_EQ(workers.spilledBytes(), 0u);
        }
        EXPECT_LE(workers.peakBufferedBytes(), 4 * ((1u << 20) + (128u << 10)));
        if (usable) {
            EXPECT_TRUE(fs::is_empty(spillFolder));
        }
    }
}

// Small files' tasks differ in length, so workers keep going up to eight tasks per worker
// ahead of the writer before they wait for it (a window of two per worker left them idle
// behind one long task).
TEST(ParallelCompressionWindow, WorkersGoEightTasksPerWorkerAheadOfTheWriter) {
    TempDir dir;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (int i = 0; i < 40; ++i) {
        // Each its own task: two of them pass a task's 256 KiB.
        const std::string bytes = textOf(150000, 60 + i);
        names.push_back((dir / ("f" + std::to_string(i) + ".txt")).string());
        writeFile(names.back(), bytes);
        sizes.push_back(bytes.size());
    }
    constexpr size_t kJobs = 2;
    constexpr size_t kAhead = 8 * kJobs;
    ParallelCompression workers(names, sizes, kJobs, 6, 0xFFFFFFFF, nullptr);
    ASSERT_EQ(workers.waitOpened(0).opening, ParallelCompression::Opening::opened);
    for (size_t i = 0; i < kAhead; ++i) {
        ASSERT_TRUE(waitUntilCompressed(workers, i)) << i;
    }
    // The writer is still at the first: the next task waits.
    EXPECT_EQ(workers.compressedIfDone(kAhead), nullptr);
    expectEveryEntryInflatesToItsFile(workers, names);
}

// Large files of several kinds: the same archive for every number of jobs, and no temporary
// file left beside it.
TEST(ParallelWriterLargeFiles, SameArchiveForEveryJobs) {
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src);
    writeFile(src / "a.txt", textOf(4000000, 1));
    writeFile(src / "b.bin", test::randomBytes(2500000, 2));
    writeFile(src / "c.txt", textOf(3000000, 3) + test::randomBytes(1500000, 4));
    writeFile(src / "d.bin", test::randomBytes(2000000, 5) + textOf(2000000, 6));
    writeFile(src / "e.txt", textOf(100, 7));
    std::string one;
    for (int jobs : {1, 2, 3, 5}) {
        SCOPED_TRACE(jobs);
        const fs::path out = dir / ("out" + std::to_string(jobs));
        fs::create_directories(out);
        TZipWriter zip;
        zip.SetJobs(jobs);
        zip.SetRootDir(src.string());
        zip.SetZipName((out / "a.zip").string());
        zip.FilesList() = {"*"};
        ASSERT_EQ(zip.WriteArchive(), 5);
        const std::string archive = readFile(out / "a.zip");
        if (jobs == 1) {
            one = archive;
            test::expectIndependentReadersAccept(out / "a.zip");
        } else {
            EXPECT_TRUE(archive == one);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    }
}

// A file that is gone, a folder now, cannot be read, or a handler that fails: the same
// outcome with workers as without, and nothing half-written is left.
enum class Fault { vanished, becameFolder, unreadable, handlerFails };

struct FaultCase {
    const char* name;
    Fault fault;
    bool update;
};

class ParallelWriterFaults : public ::testing::TestWithParam<FaultCase> {
  protected:
    TempDir dir;
};

struct Outcome {
    int result = -1;
    std::string error;
    EventLog events;
    std::vector<std::string> skipped;
    bool archiveExists = false;
    std::string archiveBytes;
    std::vector<std::string> leftOver;  // files other than the archive and the sources
};

TEST_P(ParallelWriterFaults, SameOutcomeAsOneThread) {
    const FaultCase fault = GetParam();
    std::vector<Outcome> outcomes;
    const auto date = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        const fs::path work = dir / ("jobs" + std::to_string(jobs));
        const fs::path src = work / "src";
        fs::create_directories(src);
        std::vector<std::string> names;
        for (int i = 0; i < 120; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            writeFile(src / name, textOf(1000 + (i * 3571) % 40000, i));
            names.push_back(name);
        }
        // The two runs' files carry the same date.
        for (const std::string& name : names) {
            fs::last_write_time(src / name, date);
        }
        const fs::path archive = work / "out.zip";
        std::string existing;
        if (fault.update) {
            // An entry that stays, and entries for f0 to f69 and for "mem" (/proc/self/mem's
            // name) that are replaced: the faults strike replacements and new files.
            writeFile(src / "old.txt", "an entry of the existing archive");
            writeFile(src / "mem", "an entry replaced by an unreadable file");
            fs::last_write_time(src / "old.txt", date);
            fs::last_write_time(src / "mem", date);
            TZipWriter first;
            first.SetRootDir(src.string());
            first.SetZipName(archive.string());
            first.FilesList() = {"old.txt"};
            first.FilesList().insert(first.FilesList().end(), names.begin(), names.begin() + 70);
            first.FilesList().push_back("mem");
            ASSERT_EQ(first.WriteArchive(), 72);
            existing = readFile(archive);
            fs::remove(src / "mem");
        }
        if (fault.fault == Fault::unreadable) {
            // Found and opened, and then every read fails.
            names.insert(names.begin() + 60, "/proc/self/mem");
        }
        // Its report comes while the list is expanded: the moment for the faults, before any
        // file is read (an update compresses its replacements before OnStartZipInfo).
        names.push_back("gone.txt");

        TZipWriter zip;
        zip.SetJobs(jobs);
        zip.SetRootDir(src.string());
        zip.SetTempPath(work.string());
        zip.SetZipName(archive.string());
        zip.SetZipAction(TZipAction::zaReplace);
        Outcome outcome;
        outcome.events.attach(zip);
        zip.OnStartZip = nullptr;
        const auto logNoSuchFile = zip.OnNoSuchFile;
        zip.OnNoSuchFile = [&, logNoSuchFile](TZipWriter& sender, const std::string& name,
                                              const std::string& why) {
            logNoSuchFile(sender, name, why);
            if (fault.fault == Fault::vanished) {
                fs::remove(src / "f30.txt");
                fs::remove(src / "f95.txt");
            } else if (fault.fault == Fault::becameFolder) {
                fs::remove(src / "f31.txt");
                fs::create_directory(src / "f31.txt");
            }
        };
        if (fault.fault == Fault::handlerFails) {
            const auto logEnd = zip.OnEndZip;
            zip.OnEndZip = [&, logEnd, count = 0](TZipWriter& sender, const std::string& name,
                                                  int64_t size, int64_t compressed,
                                                  int64_t zipSize) mutable {
                logEnd(sender, name, size, compressed, zipSize);
                if (++count == 40) {
                    throw std::runtime_error("stopped by the handler");
                }
            };
        }
        zip.FilesList() = names;
        try {
            outcome.result = zip.WriteArchive();
        } catch (const std::exception& error) {
            outcome.error = error.what();
        }
        EXPECT_FALSE(outcome.events.offThread);
        for (const TSkippedFile& skipped : zip.SkippedFiles()) {
            outcome.skipped.push_back(fs::path(skipped.name).filename().string() + ": " +
                                      skipped.reason);
        }
        outcome.archiveExists = fs::exists(archive);
        if (outcome.archiveExists) {
            outcome.archiveBytes = readFile(archive);
        }
        if (fault.update) {
            EXPECT_EQ(outcome.archiveBytes == existing, !outcome.error.empty());
        }
        for (const auto& file : fs::directory_iterator(work)) {
            if (file.path() != archive && file.path() != src) {
                outcome.leftOver.push_back(file.path().filename().string());
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    const Outcome& one = outcomes[0];
    const Outcome& four = outcomes[1];
    switch (fault.fault) {
        case Fault::vanished:
            EXPECT_EQ(one.skipped, (std::vector<std::string>{
                                       "gone.txt: no such file or folder",
                                       "f30.txt: cannot be opened: No such file or directory",
                                       "f95.txt: cannot be opened: No such file or directory"}));
            EXPECT_EQ(one.result, 118);
            break;
        case Fault::becameFolder:
            // The folder is named and not archived: counted, with its reason.
            EXPECT_EQ(one.skipped,
                      (std::vector<std::string>{
                          "gone.txt: no such file or folder",
                          "f31.txt: is a folder; only the files in a folder are added"}));
            EXPECT_EQ(one.result, 119);
            break;
        case Fault::unreadable:
            EXPECT_NE(one.error.find("/proc/self/mem"), std::string::npos) << one.error;
            break;
        case Fault::handlerFails:
            EXPECT_EQ(one.error, "stopped by the handler");
            break;
    }
    const bool failed = fault.fault == Fault::unreadable || fault.fault == Fault::handlerFails;
    EXPECT_EQ(one.archiveExists, !failed || fault.update);
    EXPECT_TRUE(one.leftOver.empty()) << one.leftOver.front();
    EXPECT_EQ(four.result, one.result);
    EXPECT_EQ(four.error, one.error);
    EXPECT_EQ(four.skipped, one.skipped);
    EXPECT_TRUE(four.events.lines == one.events.lines);
    EXPECT_EQ(four.archiveExists, one.archiveExists);
    EXPECT_TRUE(four.archiveBytes == one.archiveBytes);
    EXPECT_EQ(four.leftOver, one.leftOver);
    if (!failed) {
        test::expectIndependentReadersAccept(dir / "jobs4" / "out.zip");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ParallelWriterFaults,
                         ::testing::Values(FaultCase{"vanished", Fault::vanished, false},
                                           FaultCase{"vanishedInUpdate", Fault::vanished, true},
                                           FaultCase{"becameFolder", Fault::becameFolder, false},
                                           FaultCase{"unreadable", Fault::unreadable, false},
                                           FaultCase{"unreadableInUpdate", Fault::unreadable, true},
                                           FaultCase{"handlerFails", Fault::handlerFails, false},
                                           FaultCase{"handlerFailsInUpdate", Fault::handlerFails,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zembra
