// The archiver's progress as volumes appear in its folder.
#include "packaging/inner_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

// Volumes appear one after another; each is finished once the next one has begun, the last
// once the archiver ended, and the estimate follows the compression the archiver shows.
TEST(InnerProgressWatch, VolumesFinishAsTheNextBeginsAndTheEstimateFollowsTheCompression) {
    test::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    InnerProgressWatch watch(folder, "vlt-sgtp", VolumeNaming::Arj, 10'000);

    InnerProgress progress = watch.sample();
    EXPECT_EQ(progress.volumes, 0);
    EXPECT_EQ(progress.written, 0u);
    EXPECT_EQ(progress.estimate, 10'000u) << "the source's size before anything is known";
    EXPECT_EQ(progress.perMille(), 0);

    test::writeFile(dir / "vlt-sgtp.arj", std::string(1'000, 'a'));
    // Another inner name's files and other files are not the run's.
    test::writeFile(dir / "other.a01", std::string(500, 'o'));
    test::writeFile(dir / "vlt-sgtp.txt", std::string(500, 'o'));
    progress = watch.sample(2'000);
    EXPECT_EQ(progress.volumes, 1);
    EXPECT_EQ(progress.writing, "vlt-sgtp.arj");
    EXPECT_EQ(progress.written, 1'000u);
    // Half the size so far: the 8,000 bytes left count as 4,000.
    EXPECT_EQ(progress.estimate, 5'000u);
    EXPECT_EQ(progress.perMille(), 200);
    EXPECT_TRUE(watch.takeFinished().empty()) << "the first volume may still grow";

    test::writeFile(dir / "vlt-sgtp.arj", std::string(1'440, 'a'));
    test::writeFile(dir / "vlt-sgtp.a01", std::string(100, 'b'));
    progress = watch.sample();
    EXPECT_EQ(progress.volumes, 2);
    EXPECT_EQ(progress.writing, "vlt-sgtp.a01");
    EXPECT_EQ(progress.written, 1'540u);
    std::vector<FinishedVolume> finished = watch.takeFinished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].number, 1);
    EXPECT_EQ(finished[0].name, "vlt-sgtp.arj");
    EXPECT_EQ(finished[0].size, 1'440u);
    EXPECT_TRUE(watch.takeFinished().empty()) << "each volume is told once";

    // More written than the source holds: the estimate is never below what is there.
    test::writeFile(dir / "vlt-sgtp.a01", std::string(9'000, 'b'));
    progress = watch.sample();
    EXPECT_EQ(progress.estimate, progress.written);
    EXPECT_EQ(progress.perMille(), 1000);

    // ARJ's volume in hand: the named volumes are all finished, and its bytes count.
    test::writeFile(dir / "ARJTEMP.$00", std::string(300, 'c'));
    progress = watch.sample();
    EXPECT_EQ(progress.volumes, 3);
    EXPECT_EQ(progress.writing, "vlt-sgtp.a02");
    EXPECT_EQ(progress.written, 1'440u + 9'000u + 300u);
    finished = watch.takeFinished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].name, "vlt-sgtp.a01");
    test::writeFile(dir / "vlt-sgtp.a02", std::string(300, 'c'));
    fs::remove(dir / "ARJTEMP.$00");

    watch.finish();
    finished = watch.takeFinished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].number, 3);
    EXPECT_EQ(finishedVolumeLine(finished[0]), "volume 3: vlt-sgtp.a02 (300 bytes)");
    EXPECT_TRUE(watch.sample().writing.empty());
}

TEST(InnerProgress, NumbersAndSizes) {
    EXPECT_EQ(groupedNumber(0), "0");
    EXPECT_EQ(groupedNumber(999), "999");
    EXPECT_EQ(groupedNumber(1'000), "1,000");
    EXPECT_EQ(groupedNumber(1'456'400), "1,456,400");
    EXPECT_EQ(finishedVolumeLine({3, "vlt-sgtp.a02", 1'456'400}),
              "volume 3: vlt-sgtp.a02 (1,456,400 bytes)");

    test::TempDir dir;
    test::writeFile(dir / "a", std::string(10, 'a'));
    fs::create_directories(dir / "sub");
    test::writeFile(dir / "sub" / "b", std::string(5, 'b'));
    EXPECT_EQ(sourceSize(dir.path().string(), true), 15u);
    EXPECT_EQ(sourceSize(dir.path().string(), false), 10u);
    // A process reads at least its own program.
    EXPECT_GT(bytesReadBy(static_cast<int>(::getpid())), 0u);
    EXPECT_EQ(bytesReadBy(0), 0u);
}

}  // namespace
}  // namespace zembra
