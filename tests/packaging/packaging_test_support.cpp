#include "packaging/packaging_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archivers/volume_set.h"
#include "support/test_support.h"
#include "zip/crc32.h"

namespace zembra::test {

namespace fs = std::filesystem;

void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, contents] : tree) {
        fs::create_directories((root / path).parent_path());
        writeFile(root / path, contents);
    }
}

Tree readTree(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty one leaves no trace in the tree.
        if (entry.is_regular_file()) {
            tree[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return tree;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorted, "vlt-sg.sfv" comes before
    // "vlt-sg01.zip".
    std::sort(names.begin(), names.end());
    return names;
}

std::string volumeExtension(Archiver archiver, int index) {
    static const std::map<Archiver, VolumeNaming> namings = {{Archiver::Arj, VolumeNaming::Arj},
                                                             {Archiver::Rar, VolumeNaming::Rar},
                                                             {Archiver::Ace, VolumeNaming::Ace}};
    // The index counts from 0; at() throws for an archiver not in the map.
    return volumeFileName("", namings.at(archiver), index);
}

namespace {

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One ARJ header: the id, the basic header with its CRC-32, no extended header.
std::string arjHeader(std::uint8_t flags, std::uint8_t type, const std::string& payload,
                      const std::string& name) {
    std::string basic;
    basic += static_cast<char>(30);  // the fixed part
    basic += static_cast<char>(11);  // made by ARJ 3.10
    basic += static_cast<char>(1);
    basic += static_cast<char>(2);  // UNIX
    basic += static_cast<char>(flags);
    basic += static_cast<char>(0);  // stored
    basic += static_cast<char>(type);
    basic += static_cast<char>(0);
    put32(basic, 0x5A210000);  // a DOS time
    const auto size = static_cast<std::uint32_t>(payload.size());
    put32(basic, size);
    put32(basic, size);
    put32(basic, crc32(0, payload.data(), payload.size()));
    put16(basic, 0);
    put16(basic, 0644);
    put16(basic, 0);
    basic += name + '\0' + '\0';  // the name and an empty comment
    std::string header = "\x60\xEA";
    put16(header, static_cast<unsigned>(basic.size()));
    header += basic;
    put32(header, crc32(0, basic.data(), basic.size()));
    put16(header, 0);
    return header;
}

}  // namespace

void writeArjVolumes(const fs::path& sourceFolder, const std::string& volumeBase,
                     const std::vector<std::string>& payloads) {
    fs::create_directories(sourceFolder);
    for (const auto& entry : fs::directory_iterator(sourceFolder)) {
        if (entry.path().filename().string().starts_with("zembra-disk")) {
            fs::remove(entry.path());
        }
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const std::string name =
            "zembra-disk" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
        writeFile(sourceFolder / name, payloads[i]);
        const std::string path = volumeBase + volumeExtension(Archiver::Arj, static_cast<int>(i));
        const bool more = i + 1 < payloads.size();
        std::string volume = arjHeader(more ? 0x04 : 0, 2, "", fs::path(path).filename().string());
        volume += arjHeader(0, 0, payloads[i], name) + payloads[i];
        volume += std::string("\x60\xEA\0\0", 4);
        writeFile(path, volume);
    }
}

ProcessOutcome ScriptedRunner::run(const ProcessRequest& request) {
    requests.push_back(request);
    if (action) {
        action(request);
    }
    // Read after the action, which can therefore set the outcome of its own run.
    return outcome;
}

void RecordingProgress::setPosition(int position) {
    positions.push_back(position);
    if (onPosition) {
        onPosition(position);
    }
}

void installStandInArchivers(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {"rar", "ace"}) {
        // Throws if the link already exists, so a folder can be filled only once.
        fs::create_symlink(ARCHIVER_STAND_IN, folder / name);
    }
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

ZipContents zipContents(const fs::path& zip) {
    TempDir extracted;
    ZipContents contents;
    for (const MemberInfo& member : pythonZipMembers(zip, extracted.path())) {
        contents.names.push_back(member.name);
        contents.members[member.name] = readFile(extracted / member.name);
    }
    return contents;
}

std::vector<std::string> zipNames(const fs::path& zip) {
    return zipContents(zip).names;
}

std::string zipMember(const fs::path& zip, const std::string& name) {
    ZipContents contents = zipContents(zip);
    // ASSERT_TRUE needs a void function; after a failure here, operator[] adds and returns an
    // empty string.
    EXPECT_TRUE(contents.members.contains(name)) << zip << " has no " << name;
    return contents.members[name];
}

}  // namespace zembra::test
