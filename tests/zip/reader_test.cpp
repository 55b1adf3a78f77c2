#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace zembra {
namespace {

using test::TempDir;

struct Member {
    std::string name;
    std::string data;
    std::string comment = {};
    uint16_t disk = 0;
};

// An archive of stored members made with the records: each member's local header and data,
// then the central directory in the order given by centralOrder (file order when empty), then
// the end record.
struct ArchiveBytes {
    std::string bytes;
    uint32_t centralOffset = 0;
};

ArchiveBytes makeArchive(const TempDir& dir, const std::vector<Member>& members,
                         const std::string& archiveComment = "",
                         std::vector<int> centralOrder = {}) {
    const std::string path = (dir / "made.zip").string();
    ArchiveBytes made;
    {
        TLFNFileStream out(path, FileOpenMode::Create);
        std::vector<TZipHeaderInfo> entries(members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            TZipHeaderInfo& entry = entries[i];
            const size_t slash = members[i].name.rfind('/');
            const size_t split = slash == std::string::npos ? 0 : slash + 1;
            entry.SetDirectory(members[i].name.substr(0, split));
            entry.SetFileName(members[i].name.substr(split));
            entry.Method = 0;
            entry.DateTime = 0x25956DBD;
            entry.CompressedSize = entry.UncompressedSize =
                static_cast<uint32_t>(members[i].data.size());
            entry.DiskNumberStart = members[i].disk;
            if (!members[i].comment.empty()) {
                entry.SetComment(members[i].comment);
            }
            entry.WriteLocalHeader(out);
            out.write(members[i].data.data(), members[i].data.size());
        }
        if (centralOrder.empty()) {
            for (size_t i = 0; i < members.size(); ++i) {
                centralOrder.push_back(static_cast<int>(i));
            }
        }
        made.centralOffset = static_cast<uint32_t>(out.position());
        for (int i : centralOrder) {
            entries[i].WriteCentralHeader(out);
        }
        TEndCentral end;
        end.EntriesThisDisk = end.TotalEntries = static_cast<uint16_t>(centralOrder.size());
        end.CentralDirOffset = made.centralOffset;
        end.CentralDirSize = static_cast<uint32_t>(out.position()) - made.centralOffset;
        if (!archiveComment.empty()) {
            end.SetComment(archiveComment);
        }
        end.Write(out);
        out.close();
    }
    made.bytes = test::readFile(path);
    std::filesystem::remove(path);
    return made;
}

class Reader : public ::testing::Test {
  protected:
    std::string archive(const std::string& bytes, const std::string& name = "test.zip") {
        const std::string path = (dir / name).string();
        test::writeFile(path, bytes);
        return path;
    }
    std::vector<std::string> paths() {
        std::vector<std::string> result;
        for (int i = 0; i < reader.Count(); ++i) {
            result.push_back(reader.Entry(i).Path());
        }
        return result;
    }

    TempDir dir;
    TZipReader reader;
};

TEST_F(Reader, ReadsTheCentralDirectory) {
    const ArchiveBytes made = makeArchive(
        dir, {{"a.txt", "alpha", "first"}, {"dir/b.bin", "beta"}, {"dir/", ""}}, "archive note");
    reader.SetZipName(archive(made.bytes));
    reader.OpenArchive();
    reader.CloseArchive();
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt", "dir/b.bin", "dir/"}));
    EXPECT_FALSE(reader.EntriesCameFromScan());
    EXPECT_EQ(reader.Entry(1).CompressedSize, 4u);
    EXPECT_EQ(reader.Entry(1).VersionMadeBy, 20);
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.EntryComment(1), "");
    EXPECT_EQ(reader.ArchiveComment(), "archive note");
    EXPECT_FALSE(reader.EndCentral().Modified);
}

}  // namespace
}  // namespace zembra
