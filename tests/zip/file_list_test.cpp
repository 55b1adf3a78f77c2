/*
 * Checks the wildcard matcher, the folder walk, the single-path lookup and the buffered file
 * stream, mostly against real files in temporary folders. The matcher is first tested alone with a
 * table, then reused by expectedWalk, which works out from the file system's own listing what
 * TDirSearch must give. Because that expectation leans on the matcher under test, the walk tests
 * also compare with name lists written out by hand. The stream tests write, seek and read through
 * one buffer and check when its content and its errors come out. Tests share no files: those that
 * need a tree build their own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "zip/file_search.h"
#include "zip/lfn_file_stream.h"
#include "zip/wildcard.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

struct MatchCase {
    const char* pattern;
    const char* text;
    MatchResult expected;
};

TEST(MatchWildcardTest, AnswersEveryResult) {
    const MatchCase cases[] = {
        {"*.txt", "README.TXT", MatchResult::Valid},  // letter case ignored
        {"*.TXT", "readme.txt", MatchResult::Valid},
        {"*.*", "readme.", MatchResult::Valid},
        {"*.*", "readme", MatchResult::Literal},
        {"[a-c]x", "bx", MatchResult::Valid},
        {"[!a-c]x", "bx", MatchResult::Range},
        {"[^a-c]x", "dx", MatchResult::Valid},
        {"[a-c]x", "dx", MatchResult::Range},
        {"[abc]x", "cx", MatchResult::Valid},
        {"[]x", "x", MatchResult::Pattern},
        {"[a-", "a", MatchResult::Pattern},
        {"[a-]", "a", MatchResult::Pattern},
        {"[ab", "a", MatchResult::Pattern},
        {"[c-a]", "b", MatchResult::Range},  // a reversed range accepts nothing
        {"[c-a]", "c", MatchResult::Range},
        {"[!c-a]", "b", MatchResult::Valid},
        {"a?c", "ac", MatchResult::Abort},
        {"a?c", "abc", MatchResult::Valid},
        {"abc", "abcd", MatchResult::End},
        {"abc", "abd", MatchResult::Literal},
        {"*", "", MatchResult::Valid},
        {"*", "anything at all", MatchResult::Valid},
        {"", "", MatchResult::Valid},
        {"", "a", MatchResult::End},
        {"a*", "a", MatchResult::Valid},
        {"a*b", "axxb", MatchResult::Valid},
        {"*a", "aXa", MatchResult::Valid},  // the first candidate fails, a later one matches
        {"*b", "abc", MatchResult::End},
        {"*x", "abc", MatchResult::Literal},
        {"*?", "a", MatchResult::Valid},
        {"*?", "abc", MatchResult::Valid},
        {"*?", "", MatchResult::Abort},
        {"*??", "ab", MatchResult::Valid},
        {"*??", "a", MatchResult::Abort},
        {"?*", "a", MatchResult::Valid},
        {"*[0-9].r??", "disk07.r01", MatchResult::Valid},
        {"*[0-9].r??", "disk.r01", MatchResult::Abort},  // the last attempt's answer
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.expected)
            << "pattern '" << c.pattern << "' text '" << c.text << "'";
    }
}

TEST(MatchWildcardTest, WildcardNamesAreThoseWithAnyOfTheFourCharacters) {
    // One of the characters is enough, even a closing bracket with no opening one, and it may
    // stand anywhere in a path.
    for (const char* name : {"*.zip", "a?", "[a]", "b]", "/x/y*"}) {
        EXPECT_TRUE(isWildcardName(name)) << name;
    }
    for (const char* name : {"", "plain.txt", "/rel/Foo-VLT/disk.r00", "a-b.c"}) {
        EXPECT_FALSE(isWildcardName(name)) << name;
    }
}

// The names a walk gives, relative to base.
std::vector<std::string> walk(const fs::path& base, bool recurse, const std::string& mask) {
    // The mask applies to file names, while base is passed as a full path and comes back as the
    // front of each result.
    TDirSearch search(base.string(), recurse, mask);
    std::vector<std::string> names;
    const std::string prefix = base.string() + "/";
    // An empty string is the end mark of next(), so the loop needs no separate end test.
    for (std::string name; !(name = search.next()).empty();) {
        // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        names.push_back(name.substr(prefix.size()));
    }
    return names;
}

// What the walk must give, from the file system's own listing order.
void expectedWalk(const fs::path& folder, const std::string& relative, bool recurse,
                  const std::string& mask, std::vector<std::string>& names) {
    // The iterator's order is unspecified, but as long as the folder does not change it can serve
    // as the reference for a walk that promises listing order. Names are therefore collected
    // unsorted.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            // A folder is descended into at the point where it is listed, so its files land
            // between those of its parent. Only folders are dropped for a leading dot; a file such
            // as .profile.txt goes on to the mask.
            if (recurse && name[0] != '.') {
                expectedWalk(entry.path(), relative + name + "/", recurse, mask, names);
            }
        } else {
            // A name without a dot gets a second try with one appended: "readme" fails "*.*" as it
            // stands, but "readme." matches. The name is still recorded without the added dot.
            const bool noExtension = name.find('.') == std::string::npos;
            if (MatchWildcard(mask, name) == MatchResult::Valid ||
                (noExtension && MatchWildcard(mask, name + ".") == MatchResult::Valid)) {
                names.push_back(relative + name);
            }
        }
    }
}

class DirSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A parent has to come before its child, as create_directory makes one level only.
        for (const char* folder : {"sub", "sub/deeper", ".hidden", "empty", "other"}) {
            fs::create_directory(dir / folder);
        }
        for (const char* file : {"a.txt", "B.TXT", "readme", ".profile.txt", "c.dat", "sub/d.txt",
                                 "sub/deeper/e.txt", "sub/f.dat", ".hidden/g.txt", "other/h.txt"}) {
            // Each file holds its own relative path as content, which fixes its size: c.dat is 5
            // bytes long, the figure the search record test expects.
            writeFile(dir / file, file);
        }
        ::chmod((dir / "c.dat").c_str(), 0444);
    }

    std::vector<std::string> expected(bool recurse, const std::string& mask) {
        std::vector<std::string> names;
        expectedWalk(dir.path(), "", recurse, mask, names);
        return names;
    }

    TempDir dir;
};

TEST_F(DirSearchTest, WithoutRecursionGivesOnlyTheFolderOwnMatchingFiles) {
    std::vector<std::string> names = walk(dir.path(), false, "*.txt");
    EXPECT_EQ(names, expected(false, "*.txt"));
    // Sorting comes after the comparison in listing order, since it would hide a wrong order. The
    // sorted list goes by byte value: the dot, then capitals, then small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".profile.txt", "B.TXT", "a.txt"}));
}

TEST_F(DirSearchTest, WithRecursionGoesDepthFirstInListingOrder) {
    for (const char* mask : {"*.txt", "*", "*.*", "?.dat"}) {
        EXPECT_EQ(walk(dir.path(), true, mask), expected(true, mask)) << mask;
    }
    // The literal list pins down the dot rule independently of expectedWalk: .profile.txt is
    // there, .hidden/g.txt is not.
    std::vector<std::string> names = walk(dir.path(), true, "*.txt");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".profile.txt", "B.TXT", "a.txt", "other/h.txt",
                                               "sub/d.txt", "sub/deeper/e.txt"}));
}

TEST_F(DirSearchTest, NameWithoutExtensionMatchesStarDotStarAndComesBackUnchanged) {
    std::vector<std::string> all = walk(dir.path(), false, "*.*");
    EXPECT_NE(std::find(all.begin(), all.end(), "readme"), all.end());
    // The first two masks match the bare name; "r*." can match only through the appended dot.
    for (const char* mask : {"read?e", "readme", "r*."}) {
        EXPECT_EQ(walk(dir.path(), false, mask), std::vector<std::string>{"readme"}) << mask;
    }
}

TEST_F(DirSearchTest, ReportsTheSearchRecordOfEachFile) {
    TDirSearch search(dir.path().string(), false, "c.dat");
    SearchRecord record;
    EXPECT_EQ(search.next(&record), (dir / "c.dat").string());
    EXPECT_EQ(record.name, "c.dat");
    EXPECT_EQ(record.size, 5u);
    EXPECT_EQ(record.attributes, kAttrArchive | kAttrReadOnly);
    EXPECT_FALSE(record.isDirectory);
    EXPECT_EQ(search.next(), "");
    EXPECT_EQ(search.next(), "");  // asking again after the end stays at the end
}

TEST_F(DirSearchTest, MissingFolderGivesNothingAndCurrentFolderIsKept) {
    const fs::path before = fs::current_path();
    // A missing folder ends the walk at once instead of throwing. The second walk does visit
    // folders, so the check after it covers a walk that had reason to change the current one.
    EXPECT_TRUE(walk(dir / "missing", true, "*").empty());
    EXPECT_FALSE(walk(dir.path(), true, "*").empty());
    EXPECT_EQ(fs::current_path(), before);
}

TEST(DirSearchDepthTest, TreesDeeperThanTwentyLevelsLoseNoFile) {
    TempDir dir;
    fs::path folder = dir.path();
    std::vector<std::string> want;
    std::string relative;
    for (int level = 0; level < 40; ++level) {
        writeFile(folder / ("f" + std::to_string(level)), "x");
        // Recorded before relative grows, so f0 lies in the top folder and f39 below 39 levels of
        // "d/". The innermost folder stays empty.
        want.push_back(relative + "f" + std::to_string(level));
        folder /= "d";
        relative += "d/";
        fs::create_directory(folder);
    }
    std::vector<std::string> names = walk(dir.path(), true, "*");
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
}

TEST(DirSearchDepthTest, SymbolicLinkLoopIsNotFollowedForever) {
    TempDir dir;
    fs::create_directory(dir / "a");
    writeFile(dir / "a/file", "x");
    // A relative link target is resolved from the folder holding the link, so a/up leads back to
    // the top of the tree and closes the loop.
    fs::create_directory_symlink("..", dir / "a/up");
    fs::create_directory_symlink(dir / "a", dir / "alias");
    std::vector<std::string> names = walk(dir.path(), true, "file");
    // Reached through the folder and through the link to it, never through the loop.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a/file", "alias/file"}));
}

TEST(DirSearchAccessTest, SubfolderThatCannotBeEnteredIsSkipped) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // One folder is closed to everyone and one is open, to show that the walk goes on past the
    // locked one. The modes are set explicitly so that the umask does not decide what the child
    // can read.
    fs::create_directory(dir / "locked");
    fs::create_directory(dir / "open");
    writeFile(dir / "locked/hidden.txt", "x");
    writeFile(dir / "open/seen.txt", "x");
    writeFile(dir / "top.txt", "x");
    ::chmod((dir / "locked").c_str(), 0);
    ::chmod((dir / "open").c_str(), 0755);
    ::chmod((dir / "open/seen.txt").c_str(), 0644);
    ::chmod((dir / "top.txt").c_str(), 0644);

    // Run the walk in a child without privileges: root could enter the locked folder.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group has to change first: once the user id is given up, the process may no longer
        // change its group. A child that was not root keeps its identity, and mode 0 shuts out the
        // owner too.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        std::string found;
        TDirSearch search(dir.path().string(), true, "*.txt");
        for (std::string name; !(name = search.next()).empty();) {
            found += name.substr(dir.path().string().size() + 1) + "\n";
        }
        // The child reports through the pipe and its exit code, since test failures recorded in a
        // forked process never reach the parent. A short write counts as failure.
        const bool written =
            ::write(pipeEnds[1], found.data(), found.size()) == static_cast<ssize_t>(found.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char chunk[256];
    // Reads until end of file, which comes only once every write end is closed, the parent's own
    // included. Emptying the pipe before waiting also keeps a child with much output from
    // blocking.
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> names;
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        names.push_back(output.substr(start, end - start));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"open/seen.txt", "top.txt"}));
}

TEST(FindFileTest, FindsFilesAndFoldersButNotAFolderInside) {
    TempDir dir;
    writeFile(dir / ".hidden", "abc");
    fs::create_directory(dir / "folder");
    auto file = findFile((dir / ".hidden").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 3u);
    EXPECT_EQ(file->attributes, kAttrArchive | kAttrHidden);
    auto folder = findFile((dir / "folder").string());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, 0u);
    // A trailing slash leaves no last name to look up, so the folder itself is not returned.
    EXPECT_FALSE(findFile(dir.path().string() + "/"));
    EXPECT_FALSE(findFile(""));
    EXPECT_FALSE(findFile((dir / "missing").string()));
    // A FIFO exists but is neither a regular file nor a folder, and is reported as not found.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(findFile((dir / "pipe").string()));
    EXPECT_EQ(shortPathName("/rel/Long Folder Name/file name.txt"),
              "/rel/Long Folder Name/file name.txt");
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is 1 and
        // byte 8192 is 32. Blocks swapped or repeated by the buffering therefore show up in the
        // comparison.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

TEST(LFNFileStreamTest, WritesAndReadsAcrossBufferBoundaries) {
    TempDir dir;
    const std::string name = (dir / "stream.bin").string();
    const std::string data = pattern(3 * TLFNFileStream::kBufferSize + 123);
    {
        TLFNFileStream out(name, FileOpenMode::Create);
        // Pieces smaller, equal and larger than the buffer.
        size_t pos = 0;
        // The pieces add up to 21293 bytes. The data must stay longer than that, or the unsigned
        // data.size() - pos below would wrap around.
        for (size_t piece : {1ul, 100ul, 8192ul, 9000ul, 4000ul}) {
            out.write(data.data() + pos, piece);
            pos += piece;
        }
        out.write(data.data() + pos, data.size() - pos);
        // Asked before close, so both figures must include bytes still held in the buffer.
        EXPECT_EQ(out.position(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(out.size(), static_cast<int64_t>(data.size()));
        out.close();
    }
    EXPECT_EQ(test::readFile(name), data);

    TLFNFileStream in(name, FileOpenMode::ReadShared);
    std::string back(data.size(), '\0');
    size_t pos = 0;
    for (size_t piece : {3ul, 8192ul, 10000ul}) {
        ASSERT_EQ(in.read(back.data() + pos, piece), piece);
        pos += piece;
    }
    // Asking for more than is left gives a short count, and at the end 0, without an error;
    // readBuffer throws instead when it cannot fill the request.
    EXPECT_EQ(in.read(back.data() + pos, data.size()), data.size() - pos);
    EXPECT_EQ(back, data);
    EXPECT_EQ(in.read(back.data(), 1), 0u);
    char byte = 0;
    EXPECT_THROW(in.readBuffer(&byte, 1), StreamError);
}

TEST(LFNFileStreamTest, OverwritesInPlaceAndSwitchesBetweenReadingAndWriting) {
    TempDir dir;
    const std::string name = (dir / "patch.bin").string();
    TLFNFileStream stream(name, FileOpenMode::Create);
    stream.write("0123456789", 10);
    // The content goes from 0123456789 to 01ab456789, then 01abZ56789, and finally gains the "!"
    // at offset 10.
    EXPECT_EQ(stream.seek(2, SeekOrigin::Beginning), 2);
    stream.write("ab", 2);
    EXPECT_EQ(stream.seek(-3, SeekOrigin::End), 7);
    char tail[3];
    ASSERT_EQ(stream.read(tail, 3), 3u);
    EXPECT_EQ(std::string(tail, 3), "789");
    // Counted from 10, where the caller's read ended, whatever the stream may have read ahead: 10
    // - 6 = 4.
    EXPECT_EQ(stream.seek(-6, SeekOrigin::Current), 4);
    stream.write("Z", 1);
    EXPECT_EQ(stream.seek(0, SeekOrigin::End), 10);
    stream.write("!", 1);
    stream.close();
    EXPECT_EQ(test::readFile(name), "01abZ56789!");
}

TEST(LFNFileStreamTest, ReportsItsErrors) {
    TempDir dir;
    const std::string missing = (dir / "missing").string();
    try {
        TLFNFileStream stream(missing, FileOpenMode::ReadShared);
        FAIL() << "opened a missing file";
    } catch (const FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + missing + "\". No such file or directory");
    }
    EXPECT_THROW(TLFNFileStream((dir / "no/such/folder").string(), FileOpenMode::Create),
                 FileOpenError);
    // The system's open call accepts a folder for reading, so the refusal has to come from the
    // stream.
    EXPECT_THROW(TLFNFileStream(dir.path().string(), FileOpenMode::ReadShared), FileOpenError);

    TLFNFileStream stream((dir / "f").string(), FileOpenMode::Create);
    try {
        stream.seek(0, static_cast<SeekOrigin>(7));
        FAIL() << "accepted a bad origin";
    } catch (const StreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid seek origin (7)");
    }
    EXPECT_THROW(stream.seek(-1, SeekOrigin::Beginning), StreamError);
}

TEST(LFNFileStreamTest, FullDiskIsAnErrorNotASilentLoss) {
    // On Linux, writes to this device fail with "no space left", while opening it succeeds.
    TLFNFileStream full("/dev/full", FileOpenMode::Create);
    const std::string small = pattern(100);
    full.write(small.data(), small.size());  // only gathered so far
    try {
        // Moving the position first has to write out the gathered bytes, so their loss surfaces
        // here, as a seek error.
        full.seek(0, SeekOrigin::Beginning);
        FAIL() << "seek wrote out nothing";
    } catch (const StreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Seek error");
    }
    full.write(small.data(), small.size());
    EXPECT_THROW(full.flush(), StreamError);
    const std::string large = pattern(2 * TLFNFileStream::kBufferSize);
    // Twice the buffer size cannot be held back, so the write itself reaches the device and must
    // throw.
    EXPECT_THROW(full.write(large.data(), large.size()), StreamError);
}

}  // namespace
}  // namespace zembra
