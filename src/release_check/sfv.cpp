/*
 * Parses and builds SFV lists and computes the CRC-32 values they hold. Parsing sorts each line
 * into a name and CRC pair, a skipped line or a bad line number. Writing first gathers the CRC of
 * each named file, from the caller's lookup or by reading the file, and only then saves the list
 * under a temporary name, renames it and compares the result with the text built. Read failures
 * come back as an error string, failures of writeSfv as exceptions.
 */
#include "release_check/sfv.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "release_check/zip_inflate_check.h"
#include "zip/crc32.h"

namespace zembra::release_check {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Exactly eight digits fill the 32 bits, so the shift never drops any; other lengths are refused.
// "0000001F" gives 31.
std::optional<std::uint32_t> parseHex32(std::string_view text) {
    if (text.size() != 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace

SfvContents parseSfv(std::string_view text) {
    SfvContents contents;
    int number = 0;
    std::size_t start = 0;
    // Text ending in '\n' yields one more, empty line, which is skipped; a last line without '\n'
    // sets start past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }
        // The line is already trimmed, so its last blank stands before the CRC and the name may
        // hold blanks: "my disk.zip 0A1B2C3D" gives "my disk.zip". Without a blank the line counts
        // as bad.
        const std::size_t blank = line.find_last_of(" \t");
        const std::optional<std::uint32_t> crc =
            blank == std::string_view::npos ? std::nullopt : parseHex32(line.substr(blank + 1));
        const std::string_view name =
            blank == std::string_view::npos ? std::string_view() : trim(line.substr(0, blank));
        if (!crc || name.empty()) {
            contents.badLines.push_back(number);
            continue;
        }
        contents.files.push_back(SfvLine{number, std::string(name), *crc});
    }
    return contents;
}

std::string formatSfv(const std::vector<std::string>& comments,
                      const std::vector<std::pair<std::string, std::uint32_t>>& files) {
    std::string text;
    for (const std::string& comment : comments) {
        text += "; " + comment + "\r\n";
    }
    for (const auto& [name, crc] : files) {
        char hex[16];
        // Zero-padded because parseHex32 takes only eight digits: 0x1F becomes "0000001F".
        std::snprintf(hex, sizeof hex, "%08X", crc);
        text += name + " " + hex + "\r\n";
    }
    return text;
}

std::optional<std::uint32_t> fileCrc32(const std::filesystem::path& path, std::string& error) {
    // Never a FIFO or a device: a link to /dev/zero would be read for ever.
    const int fd = openRegularFile(path, error);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(256 * 1024);
    // Carried from each read into the next; an empty file keeps 0.
    std::uint32_t crc = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Taken before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        crc = zembra::crc32(crc, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return crc;
}

std::string sfvFileName(const std::string& outerName) {
    return (outerName.empty() ? std::string("release") : outerName) + ".sfv";
}

std::filesystem::path writeSfv(const std::filesystem::path& folder, const std::string& sfvName,
                               const std::vector<std::string>& fileNames, const std::string& madeBy,
                               const KnownCrc32& known) {
    std::vector<std::pair<std::string, std::uint32_t>> files;
    for (const std::string& name : fileNames) {
        std::string error;
        // Calling an empty std::function would throw, hence the test; a lookup without an answer
        // leads to reading the file.
        std::optional<std::uint32_t> crc = known ? known(name) : std::nullopt;
        if (!crc) {
            crc = fileCrc32(folder / name, error);
        }
        if (!crc) {
            throw std::runtime_error("Cannot read " + (folder / name).string() + ": " + error);
        }
        files.emplace_back(name, *crc);
    }
    const std::string text = formatSfv({madeBy}, files);
    const std::filesystem::path target = folder / sfvName;
    // In the same folder, so that the rename stays on one filesystem and an older SFV remains
    // whole until it is replaced.
    const std::filesystem::path partial = folder / (sfvName + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes, so a full disk shows in the stream state tested next.
        out.close();
        if (!out) {
            // Keeps a failed removal from throwing in place of the error below.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error("Cannot write " + target.string());
        }
    }
    std::error_code renamed;
    std::filesystem::rename(partial, target, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw std::runtime_error("Cannot write " + target.string() + ": " + renamed.message());
    }
    // The text holds at least the madeBy line, so a target that cannot be opened reads as empty
    // and fails the comparison too.
    std::ifstream in(target, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (back != text) {
        throw std::runtime_error("The SFV " + target.string() + " does not read back as written");
    }
    return target;
}

}  // namespace zembra::release_check
