/*
 * Checks how an archive is cut into volumes, either numbered blocks of a set size or disks asked
 * for one after another. The archive tests drive TZipWriter and, where the write succeeds, check
 * the result with outside tools. The naming test and the full-disk test call VolumeOutput
 * directly, the latter with an invented amount of free space. Disk numbers given to handlers start
 * at 1, whereas blockName and volume() count from 0.
 */
#include "zip/zip_volumes.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::randomBytes;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The zero-based index is printed one higher with at least three digits: 11 gives .012, and 999
// widens to .1000. Just the last extension is replaced, so disk.tar.zip keeps .tar, and the dot in
// the folder out.d is not taken for an extension.
TEST(BlockNameTest, ReplacesTheExtensionWithTheVolumeNumber) {
    EXPECT_EQ(VolumeOutput::blockName("/out/disk.zip", 0), "/out/disk.001");
    EXPECT_EQ(VolumeOutput::blockName("/out/disk.zip", 11), "/out/disk.012");
    EXPECT_EQ(VolumeOutput::blockName("/out.d/disk", 1), "/out.d/disk.002");
    EXPECT_EQ(VolumeOutput::blockName("disk.tar.zip", 999), "disk.tar.1000");
}

class BlocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(src);
        for (int i = 0; i < 4; ++i) {
            names.push_back((src / ("part" + std::to_string(i) + ".bin")).string());
            writeFile(names.back(), randomBytes(1500 + 300 * i, static_cast<unsigned>(i)));
        }
    }

    // A failing ASSERT_EQ leaves this helper but not the calling test. The names are copied into
    // the list, because WriteArchive rewrites the list and the fixture still needs them for a
    // second call and for comparing contents.
    void write(int firstBlockSize, int blockSize) {
        TMultiZipInfo blocks;
        blocks.MultiMode = TMultiMode::mmBlocks;
        blocks.FirstBlockSize = firstBlockSize;
        blocks.BlockSize = blockSize;
        zip.SetMultiZipInfo(blocks);
        zip.SetZipName(archive.string());
        zip.FilesList() = names;
        ASSERT_EQ(zip.WriteArchive(), 4);
    }

    TempDir dir;
    fs::path src = dir / "src";
    fs::path archive = dir / "disk.zip";
    std::vector<std::string> names;
    TZipWriter zip;
};

TEST_F(BlocksTest, LargeArchiveIsCutIntoNumberedBlocks) {
    // With 1,200-byte blocks the end record does not fit after the central directory and
    // takes a volume of its own; with 1,300 it shares the last one.
    for (int blockSize : {1200, 1300}) {
        SCOPED_TRACE(blockSize);
        // The second round may make fewer volumes than the first. A leftover volume with a higher
        // number would then be counted by the existence loop below.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().stem() == "disk") {
                fs::remove(entry.path());
            }
        }
        write(1000, blockSize);
        std::vector<fs::path> volumes;
        for (int n = 1; fs::exists(VolumeOutput::blockName(archive.string(), n - 1)); ++n) {
            volumes.push_back(VolumeOutput::blockName(archive.string(), n - 1));
        }
        // The four random files hold 1,500 + 1,800 + 2,100 + 2,400 = 7,800 bytes and hardly
        // compress. Five volumes take at most 1,000 + 4 × 1,300 = 6,200, so both block sizes need
        // a sixth.
        ASSERT_GT(volumes.size(), 5u);
        EXPECT_FALSE(fs::exists(archive));
        // The writer's name moves to the last volume, which holds the end record and is where a
        // reader has to start.
        EXPECT_EQ(zip.ZipName(), volumes.back().string());
        EXPECT_EQ(zip.VolumeCount(), static_cast<int>(volumes.size()));
        EXPECT_LE(fs::file_size(volumes[0]), 1000u);
        for (size_t i = 1; i < volumes.size(); ++i) {
            EXPECT_LE(fs::file_size(volumes[i]), static_cast<uintmax_t>(blockSize)) << volumes[i];
        }

        // Named the way of split archives (.z01, .z02, ..., .zip), 7-Zip tests them, and
        // Info-ZIP joins them into one archive that every reader accepts. (Info-ZIP cannot
        // read an end record alone on the last volume, so it joins only the second case.)
        const fs::path split = dir / "split";
        fs::remove_all(split);
        fs::create_directory(split);
        // The last volume is left out because it becomes joined.zip. Index 0 becomes .z01 and
        // index 9 becomes .z10.
        for (size_t i = 0; i + 1 < volumes.size(); ++i) {
            fs::copy_file(volumes[i], split / ("joined.z" + std::string(i < 9 ? "0" : "") +
                                               std::to_string(i + 1)));
        }
        fs::copy_file(volumes.back(), split / "joined.zip");
        const test::ProgramResult tested =
            test::runProgram({"7z", "t", "-bd", (split / "joined.zip").string()});
        EXPECT_EQ(tested.exitCode, 0) << tested.output;
        // An end record without a comment is 22 bytes long, so a larger last volume holds more
        // than that record.
        if (fs::file_size(volumes.back()) > 22) {
            const fs::path single = dir / "single.zip";
            fs::remove(single);
            const test::ProgramResult joined =
                test::runProgram({"zip", "-q", "-s", "0", (split / "joined.zip").string(), "--out",
                                  single.string()});
            ASSERT_EQ(joined.exitCode, 0) << joined.output;
            test::expectIndependentReadersAccept(single);
            const fs::path out = dir / "out";
            const std::vector<test::MemberInfo> members = test::pythonZipMembers(single, out);
            ASSERT_EQ(members.size(), 4u);
            for (const std::string& name : names) {
                EXPECT_TRUE(readFile(out / fs::path(name).filename()) == readFile(name)) << name;
            }
        }

        // Our reader reads the volumes back, asking for each by number.
        TZipReader reader;
        // Disk 1 is volumes[0]. The reader is opened on the last volume and gets the others
        // through this handler.
        reader.OnGetNextDisk = [&](TZipReader&, int disk, std::string& fileName) {
            fileName = volumes[static_cast<size_t>(disk - 1)].string();
        };
        reader.SetZipName(volumes.back().string());
        reader.OpenArchive();
        EXPECT_EQ(reader.Count(), 4);
    }
}

TEST_F(BlocksTest, ArchiveThatFitsTheFirstBlockTakesTheArchiveName) {
    // The whole archive is roughly 8 KB, far below the limit, so no second volume is begun and no
    // numbered name is used.
    write(1000000, 1000000);
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(dir / "disk.001"));
    EXPECT_EQ(zip.ZipName(), archive.string());
    test::expectIndependentReadersAccept(archive);
}

TEST_F(BlocksTest, BlockTooSmallForARecordIsAnErrorNotALoop) {
    TMultiZipInfo blocks;
    blocks.MultiMode = TMultiMode::mmBlocks;
    // A local header takes 30 bytes even before its name, so it fits no 20-byte block, and moving
    // on to another volume would not help.
    blocks.FirstBlockSize = 20;
    blocks.BlockSize = 20;
    zip.SetMultiZipInfo(blocks);
    zip.SetZipName(archive.string());
    zip.FilesList() = names;
    EXPECT_THROW(zip.WriteArchive(), Error);
}

TEST(SpanTest, NeedsAHandlerAndWritesOneFileWhileTheDiskHasRoom) {
    TempDir dir;
    writeFile(dir / "a.txt", "alpha");
    TZipWriter zip;
    TMultiZipInfo span;
    span.MultiMode = TMultiMode::mmSpan;
    zip.SetMultiZipInfo(span);
    zip.SetZipName((dir / "span.zip").string());
    zip.FilesList() = {(dir / "a.txt").string()};
    EXPECT_THROW(zip.WriteArchive(), Error);
    EXPECT_FALSE(fs::exists(dir / "span.zip"));

    int asked = 0;
    // The handler just counts its calls: it must be set for spanning, yet it is not called while
    // everything fits.
    zip.OnGetNextDisk = [&](TZipReader&, int, std::string&) { ++asked; };
    zip.FilesList() = {(dir / "a.txt").string()};
    EXPECT_EQ(zip.WriteArchive(), 1);
    EXPECT_EQ(asked, 0);
    test::expectIndependentReadersAccept(dir / "span.zip");
}

TEST(SpanTest, FullDiskAsksForTheNextOneByNumberAndCancelStops) {
    TempDir dir;
    const std::string first = (dir / "disk1.zip").string();
    std::vector<std::pair<int, std::string>> asked;
    VolumeOutput::Settings settings;
    settings.mode = TMultiMode::mmSpan;
    // Each disk seems to have 100 bytes free, so 250 bytes fill disks 1 and 2 and put 50 on disk
    // 3.
    settings.freeSpace = [](const std::string&) { return int64_t{100}; };
    settings.nextDisk = [&](int disk, const std::string& current) {
        asked.push_back({disk, current});
        return disk < 4 ? (dir / ("disk" + std::to_string(disk) + ".zip")).string() : "";
    };
    VolumeOutput output(first, settings);
    const std::string data = randomBytes(250, 3);
    {
        TLFNFileStream source((dir / "data").string(), FileOpenMode::Create);
        source.write(data.data(), data.size());
        source.flush();
        output.copyData(source, data.size());
    }
    EXPECT_EQ(output.volume(), 2);
    // The handler is told the number of the disk wanted and the file that was just filled.
    EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{{2, first},
                                                               {3, (dir / "disk2.zip").string()}}));
    // Bytes still buffered for the third volume must reach the file before readFile looks at it.
    output.stream().flush();
    EXPECT_TRUE(readFile(first) + readFile(dir / "disk2.zip") + readFile(dir / "disk3.zip") ==
                data);
    try {
        // Disk 3 has 100 - 50 = 50 bytes left, so 60 do not fit and disk 4 is asked for, which the
        // handler does not supply.
        output.makeRoom(60, true);
        FAIL() << "no cancel";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled Zip operation.");
    }
    // The volumes written before stay.
    output.discardCurrent();
    EXPECT_TRUE(fs::exists(dir / "disk3.zip"));
}

}  // namespace
}  // namespace zembra
