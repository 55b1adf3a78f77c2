// A release of more than 99 ARJ volumes with the real arj: arj names the hundredth volume
// ".100", not ".a100", and every one of them must become a disk. About 150 MB of random bytes
// stored without compression; the source is dropped once packed to keep the disk use down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "archivers/volume_set.h"
#include "packaging/packaging_test_support.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kSourceBytes = 150'000'000;
constexpr unsigned kSeed = 99;

// The same bytes for the same seed, made in blocks so that neither side holds them whole.
class RandomStream {
  public:
    explicit RandomStream(unsigned seed) : generator_(seed) {}
    void fill(std::string& block) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            const std::uint64_t value = generator_();
            std::memcpy(block.data() + i, &value, 8);
        }
    }

  private:
    std::mt19937_64 generator_;
};

constexpr std::size_t kBlock = 1 << 20;

void writeRandomFile(const fs::path& path, std::uintmax_t size, unsigned seed) {
    RandomStream random(seed);
    std::ofstream out(path, std::ios::binary);
    std::string block(kBlock, '\0');
    for (std::uintmax_t written = 0; written < size; written += kBlock) {
        random.fill(block);
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uintmax_t>(kBlock, size - written)));
    }
    ASSERT_TRUE(out.good());
}

bool holdsRandomBytes(const fs::path& path, std::uintmax_t size, unsigned seed) {
    if (!fs::is_regular_file(path) || fs::file_size(path) != size) {
        return false;
    }
    RandomStream random(seed);
    std::ifstream in(path, std::ios::binary);
    std::string expected(kBlock, '\0');
    std::string actual(kBlock, '\0');
    for (std::uintmax_t read = 0; read < size; read += kBlock) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uintmax_t>(kBlock, size - read));
        random.fill(expected);
        in.read(actual.data(), static_cast<std::streamsize>(length));
        if (!in || actual.compare(0, length, expected, 0, length) != 0) {
            return false;
        }
    }
    return true;
}

TEST(ManyVolumesTest, ReleaseOfMoreThan99ArjVolumesIsCompleteAndUnpacks) {
    TempDir dir;
    for (const char* folder : {"source", "base", "volumes", "tree"}) {
        fs::create_directories(dir / folder);
    }
    writeRandomFile(dir / "source" / "big.bin", kSourceBytes, kSeed);

    const CommandResult result = runCommand(
        shellQuoted(ZEMBRA_PACK) + " --source " + shellQuoted((dir / "source").string()) +
        " --base " + shellQuoted((dir / "base").string()) +
        " --archiver arj --compression 0 --inner big --outer big --target Big --no-copy-nfo");
    fs::remove_all(dir / "source");
    ASSERT_EQ(result.status, 0) << result.output;

    const fs::path target = dir / "base" / "Big";
    const std::vector<std::string> zips = filesIn(target);
    ASSERT_GT(zips.size(), 99u) << result.output;
    EXPECT_NE(result.output.find(std::to_string(zips.size()) + " volumes; disks tag " +
                                 std::to_string(zips.size())),
              std::string::npos)
        << result.output;
    std::vector<std::string> disks;
    for (std::size_t i = 1; i <= zips.size(); ++i) {
        disks.push_back("big" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".zip");
    }
    std::sort(disks.begin(), disks.end());
    EXPECT_EQ(zips, disks);
    // Disk 100 holds arj's ".a99", disk 101 its ".100".
    EXPECT_EQ(zipNames(target / "big101.zip").front(), "big.100");

    // Each disk's volume out of its ZIP, then arj over the whole set.
    const CommandResult unzip = runCommand(
        "cd " + shellQuoted(target.string()) +
        " && for z in *.zip; do unzip -q -o \"$z\" 'big.*' -d ../../volumes && rm \"$z\" || "
        "exit 1; done");
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    const VolumeSet set = findVolumeSet((dir / "volumes").string(), "big", VolumeNaming::Arj);
    EXPECT_EQ(set.contiguousCount(), static_cast<int>(zips.size()));
    EXPECT_TRUE(set.strays.empty());
    const CommandResult extract = runCommand("cd " + shellQuoted((dir / "tree").string()) +
                                             " && arj x -v -y ../volumes/big.arj");
    fs::remove_all(dir / "volumes");
    ASSERT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(filesIn(dir / "tree"), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(holdsRandomBytes(dir / "tree" / "big.bin", kSourceBytes, kSeed));
}

}  // namespace
}  // namespace zembra::test
