/*
 * Turns release lines and NFO files into checked values, throwing ImportError at the first rule
 * broken. A line is cut into name and date, an NFO gets its name from its path and its text from
 * the file's bytes, and both names pass the same checkName. No state is kept between calls. A
 * parsed line only views the caller's text, which must outlive it; an NFO owns its strings.
 */
#include "dupe/release_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "dupe/dupe_query.h"
#include "platform/cp437.h"
#include "platform/text_case.h"

namespace zembra {
namespace {

// Characters, not bytes: at up to 4 bytes each a name can take 1020 bytes, which fits the 16-bit
// length in ReleaseRecord.
constexpr size_t kMaxNameCharacters = 255;
constexpr size_t kMaxNfoBytes = 4 * 1024 * 1024;

void checkName(std::string_view name) {
    if (name.empty()) {
        throw ImportError("the release name is empty");
    }
    if (!isValidUtf8(name)) {
        throw ImportError("the release name is not UTF-8 text");
    }
    if (utf8Length(name) > kMaxNameCharacters) {
        throw ImportError("the release name is longer than 255 characters");
    }
    // The database compares whole names ignoring control characters but searches them
    // byte for byte: "A", TAB, "B" would hide from the mask "AB" and yet be "AB" itself.
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        unsigned code = byte;
        // C2 85 gives the code 0x85 and is refused. After an accepted pair such as C2 A0, the loop
        // meets A0 alone and skips it as a byte of 0x80 or more.
        if (byte == 0xC2 && i + 1 < name.size()) {
            code = static_cast<unsigned char>(name[i + 1]);  // U+0080 to U+00BF
        } else if (byte >= 0x80) {
            continue;
        }
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", code);
            throw ImportError(std::string("the release name holds the control character ") + hex);
        }
    }
}

bool isDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    auto number = [&](size_t at, size_t digits) {
        return std::stoi(std::string(text.substr(at, digits)));
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays. February 29 passes here and is left to the leap
    // rule: 1900-02-29 fails, 2000-02-29 passes.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

bool hasNfoExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".nfo";
}

void readNfo(const std::filesystem::path& path, std::vector<NfoFile>& nfos) {
    NfoFile nfo;
    nfo.name = hasNfoExtension(path) ? path.stem().string() : path.filename().string();
    // These checks throw without the path, so the handlers add it; readImportFile names the path
    // itself and stays outside.
    try {
        checkName(nfo.name);
        if (std::filesystem::file_size(path) > kMaxNfoBytes) {
            throw ImportError("larger than 4 MiB");
        }
    } catch (const ImportError& error) {
        throw ImportError(path.string() + ": " + error.what());
    } catch (const std::filesystem::filesystem_error&) {
        throw ImportError(path.string() + ": cannot be read");
    }
    nfo.text = readImportFile(path);
    nfos.push_back(std::move(nfo));
}

}  // namespace

// One line of a releases file: the name, a comma, the date. The name may hold commas itself.
ReleaseLine parseReleaseLine(std::string_view line) {
    // The last comma separates, so "a, b, 2020-01-31" names "a, b". A name with commas but no date
    // needs a closing comma, or its last part is checked as the date.
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) {
        throw ImportError("expected \"name, date\"");
    }
    ReleaseLine release;
    release.name = trimBlanks(line.substr(0, comma));
    checkName(release.name);
    release.date = trimBlanks(line.substr(comma + 1));
    if (!release.date.empty() && !isDate(release.date)) {
        throw ImportError("\"" + std::string(release.date) +
                          "\" is not a date of the form YYYY-MM-DD");
    }
    return release;
}

std::string readImportFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ImportError(path.string() + ": not a file");
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path, error), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank since its size was taken fails the read; one that grew still has a byte
    // for peek to find.
    if (error || !in || in.gcount() != static_cast<std::streamsize>(bytes.size()) ||
        in.peek() != std::char_traits<char>::eof()) {
        throw ImportError(path.string() + ": cannot be read");
    }
    return bytes;
}

void readNfos(const std::filesystem::path& path, std::vector<NfoFile>& nfos) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        // A path given directly is read whatever its extension; the folder branch takes only .nfo
        // files and does not enter subfolders.
        readNfo(path, nfos);
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && hasNfoExtension(entry.path())) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no fixed order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        readNfo(file, nfos);
    }
}

}  // namespace zembra
