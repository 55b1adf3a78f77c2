/*
 * Checks zip archives from two sides: other programs read them, and a small parser takes the
 * records straight from the bytes. The Python route runs an inline script in a child process,
 * collects its tab-separated listing through a pipe and turns the hex fields back into bytes. The
 * parser finds the end record from the back, walks the local headers from the front, then follows
 * the end record to the central directory. Refusals show up as test failures, an empty result or
 * valid left false.
 */
#include "zip/archive_check.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace zembra::test {

namespace {

// Reads a listing of members, one per line: fields separated by tabs, texts hex-encoded.
const char* kListScript = R"(
import sys, zipfile, os, binascii
archive, dest = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(3)
    for info in z.infolist():
        data = z.read(info)
        if dest:
            target = os.path.join(dest, info.filename)
            os.makedirs(os.path.dirname(target) or dest, exist_ok=True)
            if not info.filename.endswith("/"):
                with open(target, "wb") as f:
                    f.write(data)
        fields = [binascii.hexlify(info.filename.encode()).decode(),
                  "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
                  str(info.file_size), str(info.compress_size), str(info.compress_type),
                  str(info.CRC), binascii.hexlify(info.comment).decode()]
        print("\t".join(fields))
    print("COMMENT\t" + binascii.hexlify(z.comment).decode())
)";

// Turns two hex digits at a time into one byte, so "4142" gives "AB" and an empty text stays
// empty. A lone last digit is ignored.
std::string unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    // std::getline reports no field after a closing tab. A member without a comment ends in one,
    // and without this step it would yield six fields and be dropped by pythonZipMembers.
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

// The script finds the two paths in sys.argv[1] and [2]. An empty extractDir still arrives as an
// empty string, which Python takes as false, so nothing is written to disk.
ProgramResult runListScript(const std::filesystem::path& archive,
                            const std::filesystem::path& extractDir) {
    return runProgram({"python3", "-c", kListScript, archive.string(), extractDir.string()});
}

}  // namespace

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Needs at least the program's name in arguments, because argv[0] is what gets looked up. A
// failure before or at the start leaves exitCode at -1.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input) {
    ProgramResult result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return result;
    }
    // The input goes through an unlinked temporary file, so that no writer thread is needed.
    FILE* inputFile = std::tmpfile();
    if (inputFile == nullptr) {
        return result;
    }
    std::fwrite(input.data(), 1, input.size(), inputFile);
    // The child reads the descriptor, not this FILE, so buffered bytes must reach the file first.
    // Both share one file offset; without the rewind the child would begin at the end.
    std::fflush(inputFile);
    std::rewind(inputFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(inputFile), 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::fclose(inputFile);
    ::close(pipeEnds[1]);
    char chunk[4096];
    // End of file comes only when no write end is open, so the parent must have closed its own
    // copy by now, or this loop would wait forever.
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        result.output.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        return result;
    }
    // Waiting comes after reading: a child with more output than the pipe holds would block in its
    // write, and waiting first would hang both.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

std::vector<MemberInfo> pythonZipMembers(const std::filesystem::path& archive,
                                         const std::filesystem::path& extractDir) {
    const ProgramResult result = runListScript(archive, extractDir);
    std::vector<MemberInfo> members;
    if (result.exitCode != 0) {
        ADD_FAILURE() << "Python zipfile refused " << archive << ":\n" << result.output;
        return members;
    }
    std::stringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = splitTabs(line);
        // Lines of another shape are passed over, such as the closing COMMENT line with its two
        // fields.
        if (f.size() == 7) {
            members.push_back({unhex(f[0]), f[1], std::stoull(f[2]), std::stoull(f[3]),
                               std::stoi(f[4]), static_cast<uint32_t>(std::stoul(f[5])),
                               unhex(f[6])});
        }
    }
    return members;
}

std::string pythonZipComment(const std::filesystem::path& archive) {
    const ProgramResult result = runListScript(archive, {});
    // The script prints this line last, so the last hit is the right one. The marker is 8
    // characters long, hence at + 8 below.
    const size_t at = result.output.rfind("COMMENT\t");
    if (result.exitCode != 0 || at == std::string::npos) {
        ADD_FAILURE() << "Python zipfile refused " << archive << ":\n" << result.output;
        return {};
    }
    std::string hex = result.output.substr(at + 8);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
        hex.pop_back();
    }
    return unhex(hex);
}

void expectIndependentReadersAccept(const std::filesystem::path& archive) {
    const ProgramResult unzip = runProgram({"unzip", "-t", "-q", archive.string()});
    // unzip answers 1 (a warning) for an archive without entries.
    const bool emptyWarning =
        unzip.exitCode == 1 && unzip.output.find("zipfile is empty") != std::string::npos;
    EXPECT_TRUE(unzip.exitCode == 0 || emptyWarning) << "unzip -t " << archive << ":\n"
                                                     << unzip.output;
    const ProgramResult sevenZip = runProgram({"7z", "t", "-bd", archive.string()});
    EXPECT_EQ(sevenZip.exitCode, 0) << "7z t " << archive << ":\n" << sevenZip.output;
    const ProgramResult python = runListScript(archive, {});
    EXPECT_EQ(python.exitCode, 0) << "Python zipfile " << archive << ":\n" << python.output;
}

std::string dosDateTimeText(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    std::tm local{};
    ::localtime_r(&st.st_mtime, &local);
    char text[96];
    // MS-DOS time counts seconds in steps of two, so 37 becomes 36.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec / 2 * 2);
    return text;
}

namespace {

// A cursor over little-endian bytes. It holds a reference, so the string must outlive it. Numbers
// are read without a bounds check; callers make sure of the room first. text() cuts at the end of
// the bytes but moves on by the full n.
class ByteReader {
  public:
    ByteReader(const std::string& bytes, uint64_t pos) : bytes_(bytes), pos_(pos) {}
    bool has(uint64_t n) const { return pos_ + n <= bytes_.size(); }
    uint16_t u16() {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + pos_);
        pos_ += 2;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t u32() {
        // A statement of its own, because the order of two u16() calls within one expression is
        // not fixed and the halves could swap.
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    std::string text(uint64_t n) {
        std::string t = bytes_.substr(pos_, n);
        pos_ += n;
        return t;
    }
    void skip(uint64_t n) { pos_ += n; }
    uint64_t pos() const { return pos_; }

  private:
    const std::string& bytes_;
    uint64_t pos_;
};

// Reads 26 bytes in file order. The signature, and in a central record also versionMadeBy, must
// have been read before.
void readSharedFields(ByteReader& in, RawSharedFields& fields) {
    fields.versionNeeded = in.u16();
    fields.flags = in.u16();
    fields.method = in.u16();
    fields.dateTime = in.u32();
    fields.crc = in.u32();
    fields.compressedSize = in.u32();
    fields.uncompressedSize = in.u32();
    fields.nameLength = in.u16();
    fields.extraLength = in.u16();
}

}  // namespace

RawArchive parseRawArchive(const std::string& bytes) {
    RawArchive archive;
    if (bytes.size() < 22) {
        return archive;
    }
    // Walk back over a comment to the end record's signature.
    uint64_t endAt = bytes.size() - 22;
    for (;; --endAt) {
        ByteReader probe(bytes, endAt);
        if (probe.u32() == 0x06054B50) {
            break;
        }
        // Tested before the loop's --endAt, which would wrap the unsigned position around.
        if (endAt == 0) {
            return archive;
        }
    }
    ByteReader e(bytes, endAt + 4);
    RawEndRecord& r = archive.end;
    r.offset = endAt;
    r.thisDisk = e.u16();
    r.centralStartDisk = e.u16();
    r.entriesThisDisk = e.u16();
    r.totalEntries = e.u16();
    r.centralDirSize = e.u32();
    r.centralDirOffset = e.u32();
    r.commentLength = e.u16();
    r.comment = e.text(std::min<uint64_t>(r.commentLength, bytes.size() - e.pos()));

    ByteReader l(bytes, 0);
    // 30 bytes is the fixed part, signature and shared fields. The walk ends at the first other
    // signature, normally the central directory's.
    while (l.has(30)) {
        const uint64_t at = l.pos();
        if (l.u32() != 0x04034B50) {
            break;
        }
        RawLocalHeader h;
        h.offset = at;
        readSharedFields(l, h);
        h.name = l.text(h.nameLength);
        // Adding in 64 bits keeps a compressedSize near 4 GiB from wrapping the sum.
        l.skip(h.extraLength + uint64_t{h.compressedSize});
        archive.locals.push_back(h);
    }
    ByteReader c(bytes, r.centralDirOffset);
    for (int i = 0; i < r.totalEntries && c.has(46); ++i) {
        RawCentralRecord h;
        h.offset = c.pos();
        if (c.u32() != 0x02014B50) {
            return archive;
        }
        h.versionMadeBy = c.u16();
        readSharedFields(c, h);
        h.commentLength = c.u16();
        h.diskNumberStart = c.u16();
        h.internalAttributes = c.u16();
        h.externalAttributes = c.u32();
        h.localHeaderOffset = c.u32();
        h.name = c.text(h.nameLength);
        c.skip(h.extraLength + uint64_t{h.commentLength});
        archive.centrals.push_back(h);
    }
    // A directory cut short leaves fewer records than the end record announces; an archive without
    // entries is valid. Only central records are counted here.
    archive.valid = archive.centrals.size() == r.totalEntries;
    return archive;
}

}  // namespace zembra::test
