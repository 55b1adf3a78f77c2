#include "packaging/packaging_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "support/test_support.h"

namespace zembra::test {

namespace fs = std::filesystem;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, contents] : tree) {
        fs::create_directories((root / path).parent_path());
        writeFile(root / path, contents);
    }
}

Tree readTree(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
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
    std::sort(names.begin(), names.end());
    return names;
}

std::string volumeExtension(Archiver archiver, int index) {
    static const std::map<Archiver, std::pair<std::string, std::string>> naming = {
        {Archiver::Arj, {".arj", ".a"}},
        {Archiver::Rar, {".rar", ".r"}},
        {Archiver::Ace, {".ace", ".c"}}};
    const auto& [first, prefix] = naming.at(archiver);
    if (index == 0) {
        return first;
    }
    const int number = archiver == Archiver::Arj ? index : index - 1;
    return prefix + (number < 10 ? "0" : "") + std::to_string(number);
}

ProcessOutcome ScriptedRunner::run(const ProcessRequest& request) {
    requests.push_back(request);
    if (action) {
        action(request);
    }
    return {true, 0, ""};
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
        fs::create_symlink(ARCHIVER_STAND_IN, folder / name);
    }
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> zipNames(const fs::path& zip) {
    CommandResult result = runCommand(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "if bad: sys.exit(\"bad member \" + bad)\n"
        "print(\"\\n\".join(z.namelist()))' " +
        shellQuoted(zip.string()));
    EXPECT_EQ(result.status, 0) << zip << ": " << result.output;
    std::vector<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

std::string zipMember(const fs::path& zip, const std::string& name) {
    CommandResult result = runCommand(
        "python3 -c 'import sys, zipfile\n"
        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
        shellQuoted(zip.string()) + " " + shellQuoted(name));
    EXPECT_EQ(result.status, 0) << zip << " " << name;
    return result.output;
}

bool unzipTestPasses(const fs::path& zip) {
    CommandResult result = runCommand("unzip -tq " + shellQuoted(zip.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.status == 0;
}

}  // namespace zembra::test
