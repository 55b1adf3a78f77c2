/*
 * Moves whole file trees and ZIPs between disk and in-memory maps, so that a test can compare them
 * with ==. The two test doubles record a call first and then run the test's hook. ZIP lookups all
 * go through zipContents, which extracts the whole archive on each call.
 */
#include "packaging/packaging_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archivers/volume_set.h"
#include "support/test_support.h"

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
