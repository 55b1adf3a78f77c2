/*
 * Pins down how archive volumes are named, recognised and judged as a set. A name is built from a
 * stem, a naming, an index and a variant, and parsing it must give the same index and variant
 * back. A list of names is then sorted into one set, which yields the run of volumes without a
 * gap, the missing names and the strays, and the messages are made from those last two lists. The
 * folder test alone makes files, in a temporary directory.
 */
#include "archivers/volume_set.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

// Each row is checked in both directions, so a change to the builder or to the parser alone shows
// up here.
TEST(VolumeSetTest, NamesAndNumbersOfEachNamingMatch) {
    struct NameCase {
        VolumeNaming naming;
        // Counts from 0 for the first volume, whatever number the name shows: index 1 is rel.a01
        // for Arj but rel.r00 for Rar.
        int index;
        // For Rar, 0 is the rel.rar, rel.r00 naming; a higher value is the number of digits in the
        // part naming, so index 4 with variant 3 is part005.
        int variant;
        std::string name;
    };
    // The rows sit at the points where the pattern changes. Arj drops its letter after a99. Rar
    // and Ace move on to the next letter after 99: index 101 less 1 is 100, which is one full
    // letter and 00, hence s00 and d00.
    const NameCase cases[] = {
        {VolumeNaming::Arj, 0, 0, "rel.arj"},         {VolumeNaming::Arj, 1, 0, "rel.a01"},
        {VolumeNaming::Arj, 99, 0, "rel.a99"},        {VolumeNaming::Arj, 100, 0, "rel.100"},
        {VolumeNaming::Arj, 144, 0, "rel.144"},       {VolumeNaming::Rar, 0, 0, "rel.rar"},
        {VolumeNaming::Rar, 1, 0, "rel.r00"},         {VolumeNaming::Rar, 100, 0, "rel.r99"},
        {VolumeNaming::Rar, 101, 0, "rel.s00"},       {VolumeNaming::Rar, 0, 1, "rel.part1.rar"},
        {VolumeNaming::Rar, 8, 1, "rel.part9.rar"},   {VolumeNaming::Rar, 0, 2, "rel.part01.rar"},
        {VolumeNaming::Rar, 11, 2, "rel.part12.rar"}, {VolumeNaming::Rar, 4, 3, "rel.part005.rar"},
        {VolumeNaming::Ace, 0, 0, "rel.ace"},         {VolumeNaming::Ace, 1, 0, "rel.c00"},
        {VolumeNaming::Ace, 100, 0, "rel.c99"},       {VolumeNaming::Ace, 101, 0, "rel.d00"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volumeFileName("rel", c.naming, c.index, c.variant), c.name);
        std::optional<VolumeFileName> parsed = parseVolumeFileName(c.name, "rel", c.naming);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->index, c.index);
        EXPECT_EQ(parsed->variant, c.variant);
    }

    // Names the archiver never makes, or of another inner name.
    const std::pair<VolumeNaming, std::string> others[] = {
        {VolumeNaming::Arj, "rel.a00"},       {VolumeNaming::Arj, "rel.a100"},
        {VolumeNaming::Arj, "rel.099"},       {VolumeNaming::Arj, "rel.a1"},
        {VolumeNaming::Arj, "rel.rar"},       {VolumeNaming::Arj, "rel2.arj"},
        {VolumeNaming::Arj, "rel"},           {VolumeNaming::Arj, "rel."},
        {VolumeNaming::Arj, "xrel.arj"},      {VolumeNaming::Rar, "rel.part0.rar"},
        {VolumeNaming::Rar, "rel.part.rar"},  {VolumeNaming::Rar, "rel.partx.rar"},
        {VolumeNaming::Rar, "rel.r0"},        {VolumeNaming::Rar, "rel.q00"},
        {VolumeNaming::Rar, "rel.arj"},       {VolumeNaming::Ace, "rel.b00"},
        {VolumeNaming::Ace, "rel.part1.rar"}, {VolumeNaming::Ace, "rel.c1x"},
    };
    // Some of these are near misses of valid names: index 0 is rel.arj and not rel.a00, index 99
    // is rel.a99 and not rel.099, index 100 is rel.100 and not rel.a100, and part numbers start at
    // 1.
    for (const auto& [naming, name] : others) {
        EXPECT_FALSE(parseVolumeFileName(name, "rel", naming)) << name;
    }
}

// A gap is a missing index below the highest one present, and a stray has the stem but no place in
// the chosen set. Names with another stem, such as other.a02, are neither.
TEST(VolumeSetTest, GapsAndFilesOutsideTheSetAreReported) {
    struct SetCase {
        std::string what;
        VolumeNaming naming;
        std::vector<std::string> files;
        // Volumes counted from index 0 up to the first missing one. With parts 1, 2, 4 and 10 it
        // is 2, and with the first volume missing it is 0.
        int contiguous;
        std::vector<std::string> gaps;
        std::vector<std::string> strays;
    };
    const SetCase cases[] = {
        {"ARJ beyond 99", VolumeNaming::Arj, {}, 145, {}, {}},
        {"ARJ gap",
         VolumeNaming::Arj,
         {"rel.arj", "rel.a01", "rel.a03", "other.a02", "notes.txt"},
         2,
         {"rel.a02"},
         {}},
        {"first volume missing", VolumeNaming::Arj, {"rel.a01", "rel.a02"}, 0, {"rel.arj"}, {}},
        {"old wrong name and other files of the name",
         VolumeNaming::Arj,
         {"rel.arj", "rel.a01", "rel.a100", "rel.txt", "rel.r00"},
         2,
         {},
         {"rel.a100", "rel.r00", "rel.txt"}},
        {"RAR part naming",
         VolumeNaming::Rar,
         {"rel.part1.rar", "rel.part2.rar", "rel.part3.rar"},
         3,
         {},
         {}},
        {"RAR padded part naming",
         VolumeNaming::Rar,
         {"rel.part01.rar", "rel.part02.rar", "rel.part04.rar", "rel.part10.rar"},
         2,
         {"rel.part03.rar", "rel.part05.rar", "rel.part06.rar", "rel.part07.rar", "rel.part08.rar",
          "rel.part09.rar"},
         {}},
        {"RAR two namings: the larger set wins",
         VolumeNaming::Rar,
         {"rel.rar", "rel.r00", "rel.r01", "rel.part1.rar", "rel.part2.rar"},
         3,
         {},
         {"rel.part1.rar", "rel.part2.rar"}},
        {"RAR part widths mixed",
         VolumeNaming::Rar,
         {"rel.part1.rar", "rel.part01.rar", "rel.part02.rar"},
         2,
         {},
         {"rel.part1.rar"}},
        {"ACE", VolumeNaming::Ace, {"rel.ace", "rel.c00", "rel.c01"}, 3, {}, {}},
        {"nothing", VolumeNaming::Ace, {"readme.txt"}, 0, {}, {}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files = c.files;
        // A row without files stands for a complete set, generated from its count: 145 gives the
        // indexes 0 to 144, so the switch from rel.a99 to rel.100 is covered.
        if (files.empty()) {
            for (int i = 0; i < c.contiguous; ++i) {
                files.push_back(volumeFileName("rel", c.naming, i));
            }
        }
        const VolumeSet set = classifyVolumeFiles(files, "rel", c.naming);
        EXPECT_EQ(set.contiguousCount(), c.contiguous);
        EXPECT_EQ(set.gaps("rel", c.naming), c.gaps);
        EXPECT_EQ(set.strays, c.strays);
        // The combined message must be empty exactly when there are neither gaps nor strays.
        EXPECT_EQ(incompleteVolumeSetMessage("/rel/", set, "rel", c.naming).empty(),
                  c.gaps.empty() && c.strays.empty());
    }
}

TEST(VolumeSetTest, FolderIsReadForTheSetAndTheFilesOfTheName) {
    test::TempDir dir;
    for (const char* name : {"rel.arj", "rel.a01", "rel.100", "rel.part1.rar", "rel01.zip"}) {
        test::writeFile(dir / name, "x");
    }
    fs::create_directories(dir / "rel.a02");  // a folder is no volume
    const VolumeSet set = findVolumeSet(dir.path().string(), "rel", VolumeNaming::Arj);
    // The set has a slot for each index up to the highest found, present or not: rel.100 is index
    // 100, which makes 101 slots.
    EXPECT_EQ(set.byIndex.size(), 101u);
    EXPECT_EQ(set.contiguousCount(), 2);
    // Indexes 2 to 99 are missing, which is 98. Had the folder rel.a02 been taken for a volume, it
    // would be 97.
    EXPECT_EQ(set.gaps("rel", VolumeNaming::Arj).size(), 98u);
    EXPECT_EQ(set.strays, std::vector<std::string>{"rel.part1.rar"});
    // The names come sorted, and rel01.zip is left out because its stem is rel01.
    EXPECT_EQ(filesOfInnerName(dir.path().string(), "rel"),
              (std::vector<std::string>{"rel.100", "rel.a01", "rel.arj", "rel.part1.rar"}));
    // A folder that does not exist gives an empty set instead of an error.
    EXPECT_TRUE(findVolumeSet((dir / "none").string(), "rel", VolumeNaming::Arj).empty());
}

TEST(VolumeSetTest, MessagesNameTheFiles) {
    EXPECT_EQ(volumeGapMessage("/rel/X/", {"rel.a02"}),
              "The volumes in /rel/X/ are not one complete set: the volume rel.a02 is missing. "
              "Make the inner package again.");
    EXPECT_EQ(strayVolumeFilesMessage("/rel/X/", {"rel.part1.rar", "rel.txt"}),
              "/rel/X/ holds files of the inner name that belong to no volume set of this "
              "archiver: rel.part1.rar, rel.txt. Remove them or choose another inner name, and "
              "make the inner package again.");
    std::vector<std::string> many;
    // Ten names go past the eight that the message spells out, so the last two must appear as a
    // number.
    for (int i = 1; i <= 10; ++i) {
        many.push_back(volumeFileName("rel", VolumeNaming::Arj, i));
    }
    EXPECT_EQ(volumeGapMessage("/r/", many),
              "The volumes in /r/ are not one complete set: the volumes rel.a01, rel.a02, "
              "rel.a03, rel.a04, rel.a05, rel.a06, rel.a07, rel.a08 and 2 more are missing. Make "
              "the inner package again.");
    EXPECT_EQ(volumeGapMessage("/r/", {}), "");
    EXPECT_EQ(strayVolumeFilesMessage("/r/", {}), "");
}

}  // namespace
}  // namespace zembra
