// The inner package proven against its source folder: volumes made by the real arj (and the
// stand-in for rar), then damaged the ways a run can go wrong, must fail the proof with the
// file named; sound ones must pass.
#include "archivers/inner_package_proof.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/test_support.h"
#include "zip/archive_check.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// XOR with the nonzero 0x5A changes the byte whatever it was, while the file keeps its length, so
// only a comparison of contents can notice. The offset must lie inside the file: past its end the
// read fails and nothing is written.
void flipByte(const fs::path& path, std::uintmax_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const char byte = static_cast<char>(file.get() ^ 0x5A);
    // Reading moved the shared position one on, and a file stream needs a seek between a read and
    // a write.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
}

// Joins the problems so that one find() covers them all. Each ends with a newline, so an expected
// text must lie within a single problem.
std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += problem + "\n";
    }
    return text;
}

// Each test gets a fixture of its own, with a fresh source tree and an empty output folder. Cases
// looped inside one test share that tree and must put it back themselves.
class InnerPackageProofTest : public ::testing::Test {
  protected:
    InnerPackageProofTest() {
        fs::create_directories(source() / "sub");
        // The output folder lies beside the source, not in it, so the recursive pack does not pick
        // up its own volumes.
        fs::create_directories(out());
        // Random bytes: arj stores them, over three 1440 KB volumes.
        test::writeFile(source() / "big.bin", test::randomBytes(3'000'000, 7));
        test::writeFile(source() / "a.txt", "hello\n");
        test::writeFile(source() / "sub" / "s.txt", "in a subfolder\n");
        // The target is relative to the link's folder, so it resolves to source/a.txt.
        fs::create_symlink("a.txt", source() / "link");
        fs::create_symlink("/nonexistent/target", source() / "dangling");
        ::mkfifo((source() / "fifo").c_str(), 0600);
    }

    fs::path source() const { return dir_ / "source"; }
    fs::path out() const { return dir_ / "out"; }

    // The command line the ARJ driver runs, in the source folder.
    void runArj() {
        // Running inside the source folder keeps the stored names relative to it. The quotes
        // around * stop the shell from expanding it, leaving the matching to arj.
        const test::CommandResult result =
            test::runCommand("cd '" + source().string() + "' && arj a -r -y -v1440 -m1 '" +
                             (out() / "t.arj").string() + "' '*'");
        // ASSERT_EQ leaves the function with a plain return, so runArj has to be void.
        ASSERT_EQ(result.status, 0) << result.output;
    }

    InnerPackageProof prove(Archiver archiver = Archiver::Arj) const {
        // These values must agree with the command lines that made the volumes: "t" is the archive
        // name without its extension, recurse matches -r, and size index 0 goes with the 1440 KB
        // volumes.
        return proveInnerPackage({.archiver = archiver,
                                  .volumeFolder = out().string() + "/",
                                  .innerName = "t",
                                  .sourceFolder = source().string() + "/",
                                  .recurse = true,
                                  .volumeSizeIndex = 0});
    }

    // Members are built before the constructor's body runs, so source() and out() can already be
    // used there.
    TempDir dir_;
};

TEST_F(InnerPackageProofTest, TheSourceIsListedAsArjReadsIt) {
    const SourceFiles listed = listSourceFiles(source().string() + "/", true);
    std::vector<std::string> names;
    for (const SourceFile& file : listed.files) {
        names.push_back(file.name);
    }
    // The link is followed; the dangling link and the FIFO are passed over, as arj does.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big.bin", "link", "sub/s.txt"}));
    EXPECT_EQ(listed.passedOver, (std::vector<std::string>{"dangling", "fifo"}));
    // files[2] is "link". Its size is that of the 6 bytes "hello\n" it leads to, not the 5
    // characters of its target path.
    EXPECT_EQ(listed.files[2].size, 6u);

    // The folder is given without its trailing slash here and with one above; both forms must
    // work.
    const SourceFiles top = listSourceFiles(source().string(), false);
    // The three are a.txt, big.bin and link.
    EXPECT_EQ(top.files.size(), 3u) << "without recursion the subfolder is left out";
}

TEST_F(InnerPackageProofTest, ArjVolumesProveOrNameWhatIsWrong) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& source, const fs::path& out)> damage;
        std::string expected;  // empty: proven
    };
    // Each expected text is a fragment that has to name the file or volume at fault, so a proof
    // failing for some other reason does not pass the case.
    const Case cases[] = {
        {"sound", [](const fs::path&, const fs::path&) {}, ""},
        {"a source file removed after the run",
         [](const fs::path& s, const fs::path&) { fs::remove(s / "a.txt"); },
         "in the volumes but not in the source folder: a.txt"},
        {"a source file added after the run",
         [](const fs::path& s, const fs::path&) { test::writeFile(s / "new.txt", "new"); },
         "missing from the volumes: new.txt"},
        {"a source file longer than its copy",
         [](const fs::path& s, const fs::path&) {
             // Appending leaves the first 3000000 bytes equal to the packed copy; the 5 new ones
             // make the 3000005 in the expected text.
             std::ofstream(s / "big.bin", std::ios::app) << "tail!";
         },
         "cut short in the volumes: big.bin (3000000 of its 3000005 bytes)"},
        {"a source file changed in place",
         [](const fs::path& s, const fs::path&) { flipByte(s / "sub" / "s.txt", 3); },
         "different in the volumes: sub/s.txt"},
        {"a flipped byte in a volume's stored data",
         [](const fs::path&, const fs::path& o) { flipByte(o / "t.a01", 100'000); },
         "t.a01 holds big.bin with CRC-32"},
        {"a flipped byte in a header",
         [](const fs::path&, const fs::path& o) { flipByte(o / "t.arj", 12); },
         "t.arj has a header at offset 0 whose CRC-32 does not match"},
        {"the last volume cut short",
         [](const fs::path&, const fs::path& o) {
             fs::resize_file(o / "t.a02", fs::file_size(o / "t.a02") - 100);
         },
         "t.a02 ends inside the data of big.bin"},
        {"the last volume gone",
         [](const fs::path&, const fs::path& o) { fs::remove(o / "t.a02"); },
         "t.a01 says another volume follows it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave damaged volumes and a changed source behind: a.txt removed, big.bin
        // longer, s.txt altered, new.txt added. All of it is undone before packing again.
        fs::remove_all(out());
        fs::create_directories(out());
        test::writeFile(source() / "a.txt", "hello\n");
        test::writeFile(source() / "big.bin", test::randomBytes(3'000'000, 7));
        test::writeFile(source() / "sub" / "s.txt", "in a subfolder\n");
        // Removing a file that is not there is no error, so this holds for the cases that never
        // made new.txt.
        fs::remove(source() / "new.txt");
        runArj();
        // The damage has to come after packing, otherwise the volumes would simply record the
        // changed source and agree with it.
        c.damage(source(), out());
        const InnerPackageProof proof = prove();
        if (c.expected.empty()) {
            EXPECT_TRUE(proof.proven()) << joined(proof.problems);
            EXPECT_EQ(proof.volumes, 3);
            // a.txt, big.bin, link and sub/s.txt. big.bin counts once although it spans volumes,
            // and the dangling link and the FIFO do not count.
            EXPECT_EQ(proof.files, 4);
            EXPECT_EQ(proof.message(out().string()), "");
        } else {
            EXPECT_NE(joined(proof.problems).find(c.expected), std::string::npos)
                << joined(proof.problems);
            // The message for the user must carry the problem too, not only the list.
            EXPECT_NE(proof.message(out().string()).find(c.expected), std::string::npos);
        }
    }
}

TEST_F(InnerPackageProofTest, RarVolumesMustFollowEachOtherAtTheVolumeSize) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::create_symlink(ARCHIVER_STAND_IN, bin / "rar");
    struct Case {
        std::string name;
        std::function<void(const fs::path& out)> damage;
        std::string expected;
    };
    // Only the volumes are damaged here, so the source needs no restoring between cases. 1440 *
    // 1024 gives the 1474560 bytes expected of a full volume.
    const Case cases[] = {
        {"sound", [](const fs::path&) {}, ""},
        {"the first volume cut short",
         [](const fs::path& o) { fs::resize_file(o / "t.rar", 1000); },
         "t.rar has 1000 bytes, not the volume size of 1474560"},
        {"a volume gone", [](const fs::path& o) { fs::remove(o / "t.r00"); }, "t.r00 is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directories(out());
        const test::CommandResult result =
            test::runCommand("cd '" + source().string() + "' && '" + (bin / "rar").string() +
                             "' a -r -y -v1440k -m3 '" + (out() / "t.rar").string() + "' '*'");
        ASSERT_EQ(result.status, 0) << result.output;
        // With t.rar, t.r00 and t.r01 present, removing t.r00 leaves a gap in the middle of the
        // set rather than a shorter set.
        ASSERT_TRUE(fs::exists(out() / "t.r01")) << "three volumes";
        c.damage(out());
        const InnerPackageProof proof = prove(Archiver::Rar);
        if (c.expected.empty()) {
            EXPECT_TRUE(proof.proven()) << joined(proof.problems);
        } else {
            EXPECT_NE(joined(proof.problems).find(c.expected), std::string::npos)
                << joined(proof.problems);
        }
    }
}

TEST_F(InnerPackageProofTest, ArjCannotHoldFilesOfFourGiBOrMore) {
    const fs::path sparse = dir_ / "sparse";
    fs::create_directories(sparse);
    // Sparse: no bytes on disk.
    fs::resize_file((test::writeFile(sparse / "fits.iso", ""), sparse / "fits.iso"),
                    (std::uintmax_t{1} << 32) - 1);
    // resize_file needs an existing file, so the comma expression writes an empty one first and
    // then yields its path. The size, 4294967299, would wrap to 3 in 32 bits, while fits.iso at
    // 4294967295 is the largest that still fits.
    fs::resize_file((test::writeFile(sparse / "huge.iso", ""), sparse / "huge.iso"),
                    (std::uintmax_t{1} << 32) + 3);
    const SourceFiles listed = listSourceFiles(sparse.string(), true);
    const std::vector<SourceFile> large = filesTooLarge(Archiver::Arj, listed);
    // Stops here on a wrong count, since large[0] is read next.
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].name, "huge.iso");
    EXPECT_EQ(filesTooLargeMessage(Archiver::Arj, large),
              "ARJ cannot hold files of 4 GiB (4294967296 bytes) or more, its headers keep 32-bit "
              "sizes: \"huge.iso\" (4294967299 bytes). Split it, or pack with RAR or ACE.");
    // The same listing passes for RAR and ACE, so the limit belongs to the archiver and not to the
    // listing.
    EXPECT_TRUE(filesTooLarge(Archiver::Rar, listed).empty());
    EXPECT_TRUE(filesTooLarge(Archiver::Ace, listed).empty());
    EXPECT_EQ(filesTooLargeMessage(Archiver::Arj, {}), "");
}

}  // namespace
}  // namespace zembra
