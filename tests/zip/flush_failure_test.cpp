// An archive whose content the disk does not confirm (fsync fails, as on an I/O error or a
// full thin-provisioned disk) must not be put in place as if it were written. This program
// replaces fsync for itself, so it is a test executable of its own.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "zip/zip_writer.h"

namespace {
std::atomic<bool> failFsync{false};
}

extern "C" int fsync(int fd) {
    if (failFsync) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct FailingFlush {
    FailingFlush() { failFsync = true; }
    ~FailingFlush() { failFsync = false; }
};

void write(const fs::path& root, const fs::path& archive, const std::vector<std::string>& files) {
    TZipWriter zip;
    zip.SetRootDir(root.string());
    zip.SetZipName(archive.string());
    zip.FilesList() = files;
    zip.WriteArchive();
}

bool holdsTemporaryFile(const fs::path& folder) {
    for (const auto& file : fs::directory_iterator(folder)) {
        if (file.path().filename().string().starts_with("ZTW")) {
            return true;
        }
    }
    return false;
}

TEST(FlushFailure, ANewArchiveIsNotPutInPlaceAndTheCauseIsNamed) {
    TempDir dir;
    writeFile(dir / "a.txt", std::string(100000, 'a'));
    const fs::path archive = dir / "new.zip";
    {
        const FailingFlush failing;
        try {
            write(dir.path(), archive, {"a.txt"});
            ADD_FAILURE() << "the write reported success";
        } catch (const std::exception& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("to the disk"), std::string::npos) << what;
            EXPECT_NE(what.find(std::strerror(EIO)), std::string::npos) << what;
        }
    }
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(holdsTemporaryFile(dir.path()));
}

TEST(FlushFailure, AnUpdatedArchiveKeepsItsOldContent) {
    TempDir dir;
    writeFile(dir / "a.txt", "first");
    const fs::path archive = dir / "old.zip";
    write(dir.path(), archive, {"a.txt"});
    const std::string before = readFile(archive);
    writeFile(dir / "b.txt", "second");
    {
        const FailingFlush failing;
        EXPECT_ANY_THROW(write(dir.path(), archive, {"b.txt"}));
    }
    EXPECT_EQ(readFile(archive), before);
    EXPECT_FALSE(holdsTemporaryFile(dir.path()));
}

}  // namespace
}  // namespace zembra
