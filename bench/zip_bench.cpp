// WriteArchive against Info-ZIP's `zip -6 -j` and Python's zipfile at level 6, in the same
// run, on the same files:
//   program    the program's case: a 15 MB incompressible volume, a 10 KB NFO, a 1 KB
//              file_id.diz and a 5 KB additional file
//   text_tree  a 50 MB tree of text files (headers from /usr/include), stored without folders
// Each writes a new archive; every run is timed on the wall clock, the repetitions of all
// benchmarks interleaved in random order, and the summary takes the fastest of the
// repetitions. Every archive, ours and the peers', is tested by Python's zipfile after its run
// (outside the timing): every member's CRC must match and the members must be the case's files,
// or the benchmark fails. A filtered run prints only the lines whose runs it made. The last
// lines are
//   <case> ours_s=<x> zip_s=<y> ratio=<x/y> python_s=<z> python_ratio=<x/z>
// and, for the text tree written with one worker thread per processor (Jobs), whose archive
// must be byte for byte the one-thread archive,
//   text_tree_parallel ours_s=<x> zip_s=<y> ratio=<x/y> jobs=<n>
// and for the update of the text tree's archive with the same files, every entry replaced
// (zip's own default), each writer updating its own archive of the tree; ours must come out
// byte for byte as its new archive,
//   update_tree_parallel ours_s=<x> zip_s=<y> ratio=<x/y> jobs=<n>
// and for five 40 MiB files of mixed kinds (text, executables, random bytes, a log, and the
// three in turns) with the process on 5 processors, written with 5 jobs against 1 job (the
// archives byte for byte the same),
//   big_files_parallel ours_s=<x> jobs1_s=<y> ratio=<x/y> jobs=5

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/processors.h"
#include "zip/zip_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Python's side: writes the archive and prints the seconds it took, without its start-up.
const char* kPythonZip = R"(
import sys, time, zipfile, os
out, files = sys.argv[1], sys.argv[2:]
start = time.perf_counter()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for f in files:
        z.write(f, os.path.basename(f))
print(time.perf_counter() - start)
)";

// The independent check of an archive: every member reads back with its CRC, and the members'
// names (without folders) are exactly the expected ones.
const char* kPythonCheck = R"(
import sys, zipfile, os
archive, expected = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad member " + bad)
    names = sorted(os.path.basename(n) for n in z.namelist())
if names != sorted(os.path.basename(f) for f in expected):
    sys.exit("the members are not the files")
)";

struct Case {
    std::string name;
    fs::path rootDir;
    std::vector<std::string> ourList;  // FilesList for WriteArchive
    bool recurse = false;
    std::vector<std::string> files;         // every file, for the peers
    std::vector<std::string> zipArguments;  // what follows "zip -q -6 -j out.zip"
};

fs::path workDir() {
    return zembra::bench::benchWorkDir("zip-bench");
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string nfoText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "  \xDB\xDB\xB2\xB1\xB0 Release notes, line " + std::to_string(line) +
                ": install, unpack and enjoy \xB0\xB1\xB2\xDB\xDB\r\n";
    }
    text.resize(size);
    return text;
}

Case programCase() {
    const fs::path dir = workDir() / "program";
    fs::create_directories(dir / "extras");
    std::mt19937 random(1998);
    std::string volume(15u << 20, '\0');
    for (char& c : volume) {
        c = static_cast<char>(random() & 0xFF);
    }
    writeBytes(dir / "foo-vlt.r00", volume);
    writeBytes(dir / "foo-vlt.nfo", nfoText(10 << 10));
    writeBytes(dir / "file_id.diz", nfoText(1 << 10));
    writeBytes(dir / "extras/greets.txt", nfoText(5 << 10));
    Case c;
    c.name = "program";
    c.rootDir = dir;
    c.ourList = {"foo-vlt.r00", "foo-vlt.nfo", "file_id.diz", (dir / "extras/greets.txt").string()};
    for (const char* name : {"foo-vlt.r00", "foo-vlt.nfo", "file_id.diz", "extras/greets.txt"}) {
        c.files.push_back((dir / name).string());
    }
    c.zipArguments = c.files;
    return c;
}

// Text files from /usr/include copied into folders of 200, each name made unique (zip -j
// refuses two equal names), until 50 MB.
Case textTreeCase() {
    const fs::path tree = workDir() / "text_tree";
    std::vector<fs::path> sources;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             "/usr/include", fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!error && it->is_regular_file(error) && !it->is_symlink(error)) {
            sources.push_back(it->path());
        }
    }
    std::sort(sources.begin(), sources.end());
    Case c;
    c.name = "text_tree";
    c.rootDir = tree;
    c.recurse = true;
    c.ourList = {(tree / "*").string()};
    uint64_t total = 0;
    constexpr uint64_t kTarget = 50u << 20;
    for (size_t round = 0; total < kTarget && !sources.empty(); ++round) {
        for (const fs::path& source : sources) {
            if (total >= kTarget) {
                break;
            }
            const size_t n = c.files.size();
            const fs::path folder = tree / ("d" + std::to_string(n / 200));
            fs::create_directories(folder);
            const fs::path target = folder / (std::to_string(n) + "_" + source.filename().string());
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
            if (!error) {
                c.files.push_back(target.string());
                total += fs::file_size(target);
            }
        }
    }
    if (total < kTarget) {
        throw std::runtime_error("no text files for the tree");
    }
    c.zipArguments = {"-r", tree.string()};
    return c;
}

std::string readAll(const fs::path& path);

// Bytes of the files under root that accept() takes, in path order, up to limit.
std::string filesUnder(const char* root, size_t limit, bool (*accept)(const std::string&)) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!error && it->is_regular_file(error) && !it->is_symlink(error)) {
            paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::string bytes;
    for (const fs::path& path : paths) {
        if (bytes.size() >= limit) {
            break;
        }
        std::string file = readAll(path);
        if (!file.empty() && accept(file)) {
            bytes += file.substr(0, limit - bytes.size());
        }
    }
    if (bytes.empty()) {
        throw std::runtime_error(std::string("no files for the big files under ") + root);
    }
    return bytes;
}

// Five 40 MiB files, each of another kind.
Case bigFilesCase() {
    constexpr size_t kSize = 40u << 20;
    constexpr size_t kPiece = 1u << 20;
    const fs::path dir = workDir() / "big_files";
    fs::create_directories(dir);
    const std::string text = filesUnder(
        "/usr/include", 16u << 20, [](const std::string& b) { return b.find('\0') == b.npos; });
    const std::string binary = filesUnder("/usr/lib", 16u << 20, [](const std::string& b) {
        return b.compare(0, 4,
                         "\x7F"
                         "ELF") == 0;
    });
    std::mt19937_64 random(2027);
    std::string noise(kSize, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random() & 0xFF);
    }
    std::string log;
    for (int line = 0; log.size() < kSize; ++line) {
        log += "2027-01-03 20:" + std::to_string(line % 60) + ":" + std::to_string(line % 7919) +
               " worker " + std::to_string(line % 13) + " took job " +
               std::to_string(line * 7 % 100003) + " in " + std::to_string(line % 977) + " ms\n";
    }
    // The pool repeated up to the size (the window is far smaller than the pool).
    const auto repeated = [&](const std::string& pool) {
        std::string bytes;
        while (bytes.size() < kSize) {
            bytes += pool.substr(0, kSize - bytes.size());
        }
        return bytes;
    };
    std::string turns;
    for (size_t piece = 0; turns.size() < kSize; ++piece) {
        const std::string& from = piece % 3 == 0 ? text : piece % 3 == 1 ? binary : noise;
        turns += from.substr((piece * kPiece) % (from.size() - kPiece), kPiece);
    }
    Case c;
    c.name = "big_files";
    c.rootDir = dir;
    const std::pair<const char*, std::string> files[] = {{"text.txt", repeated(text)},
                                                         {"programs.bin", repeated(binary)},
                                                         {"random.bin", noise},
                                                         {"service.log", log.substr(0, kSize)},
                                                         {"turns.bin", turns.substr(0, kSize)}};
    for (const auto& [name, bytes] : files) {
        writeBytes(dir / name, bytes);
        c.ourList.push_back(name);
        c.files.push_back((dir / name).string());
    }
    return c;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {programCase(), textTreeCase(), bigFilesCase()};
    return all;
}

// The runs' seconds, by case and by writer.
std::map<std::string, std::map<std::string, std::vector<double>>>& timings() {
    static std::map<std::string, std::map<std::string, std::vector<double>>> all;
    return all;
}

// Runs a program without a shell, its output discarded (or kept in output); false when it
// fails.
bool runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    const fs::path outputFile = workDir() / "program-output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!started || ::waitpid(pid, &status, 0) != pid) {
        return false;
    }
    if (output != nullptr) {
        std::ifstream in(outputFile);
        std::getline(in, *output);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using zembra::bench::secondsSince;

// Records a run whose archive passes the independent check; false (the benchmark failed) when
// it does not.
bool record(benchmark::State& state, const Case& c, const std::string& writer, double seconds,
            const fs::path& archive) {
    state.SetIterationTime(seconds);
    std::vector<std::string> check = {"python3", "-c", kPythonCheck, archive.string()};
    check.insert(check.end(), c.files.begin(), c.files.end());
    if (!runProgram(check)) {
        state.SkipWithError((writer + "'s archive fails the check").c_str());
        return false;
    }
    timings()[c.name][writer].push_back(seconds);
    state.counters["MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    return true;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the case's files into archive, new or updated (every entry replaced); the seconds,
// or a negative number when files were left out.
double writeCase(const Case& c, const fs::path& archive, int jobs) {
    zembra::TZipWriter zip;
    zip.SetJobs(jobs);
    zip.SetRootDir(c.rootDir.string());
    zip.SetRecurse(c.recurse);
    zip.SetZipAction(zembra::TZipAction::zaReplace);
    zip.SetZipName(archive.string());
    zip.FilesList() = c.ourList;
    const auto start = std::chrono::steady_clock::now();
    const int written = zip.WriteArchive();
    const double seconds = secondsSince(start);
    return written == static_cast<int>(c.files.size()) ? seconds : -1;
}

const std::string& oneThreadArchive(size_t index);

// Writes the case's archive with jobs workers as writer; with sameAsOneThread each archive
// must be the one-thread archive byte for byte.
void write(benchmark::State& state, size_t index, int jobs, const std::string& writer,
           bool sameAsOneThread) {
    const Case& c = cases()[index];
    const fs::path archive = workDir() / (c.name + "-" + writer + ".zip");
    for (auto _ : state) {
        fs::remove(archive);
        const double seconds = writeCase(c, archive, jobs);
        if (seconds < 0) {
            state.SkipWithError("WriteArchive left files out");
            return;
        }
        if (sameAsOneThread && readAll(archive) != oneThreadArchive(index)) {
            state.SkipWithError("the archive differs from the one-thread archive");
            return;
        }
        if (!record(state, c, writer, seconds, archive)) {
            return;
        }
    }
}

void ours(benchmark::State& state, size_t index) {
    write(state, index, 1, "ours", false);
}

// The case's archive written once with one thread, outside the timing: the bytes every
// parallel archive must have (the repetitions run in random order, so ours may not have run).
const std::string& oneThreadArchive(size_t index) {
    static std::map<size_t, std::string> archives;
    auto it = archives.find(index);
    if (it == archives.end()) {
        const Case& c = cases()[index];
        const fs::path path = workDir() / (c.name + "-one-thread.zip");
        if (writeCase(c, path, 1) < 0) {
            throw std::runtime_error("WriteArchive left files out of " + c.name);
        }
        it = archives.emplace(index, readAll(path)).first;
        fs::remove(path);
    }
    return it->second;
}

void parallel(benchmark::State& state, size_t index) {
    write(state, index, zembra::processorCount(), "parallel", true);
}

// The big files with the process on 5 processors.
void bigFiles(benchmark::State& state, size_t index, int jobs) {
    const zembra::bench::ProcessorLimit limit(5);
    write(state, index, jobs, "jobs" + std::to_string(jobs), jobs != 1);
    fs::remove(workDir() / (cases()[index].name + "-jobs" + std::to_string(jobs) + ".zip"));
}

void infoZip(benchmark::State& state, size_t index) {
    const Case& c = cases()[index];
    const fs::path archive = workDir() / (c.name + "-zip.zip");
    for (auto _ : state) {
        fs::remove(archive);
        std::vector<std::string> arguments = {"zip", "-q", "-6", "-j", archive.string()};
        arguments.insert(arguments.end(), c.zipArguments.begin(), c.zipArguments.end());
        const auto start = std::chrono::steady_clock::now();
        if (!runProgram(arguments)) {
            state.SkipWithError("zip failed");
            return;
        }
        if (!record(state, c, "zip", secondsSince(start), archive)) {
            return;
        }
    }
}

// Each run updates a copy of the writer's own new archive of the tree.
void updateParallel(benchmark::State& state, size_t index) {
    const Case& c = cases()[index];
    const fs::path base = workDir() / (c.name + "-update-base.zip");
    const fs::path archive = workDir() / (c.name + "-update-parallel.zip");
    if (!fs::exists(base) && writeCase(c, base, zembra::processorCount()) < 0) {
        state.SkipWithError("WriteArchive left files out");
        return;
    }
    for (auto _ : state) {
        fs::copy_file(base, archive, fs::copy_options::overwrite_existing);
        const double seconds = writeCase(c, archive, zembra::processorCount());
        if (seconds < 0) {
            state.SkipWithError("the update left files out");
            return;
        }
        if (!record(state, c, "update_parallel", seconds, archive)) {
            return;
        }
    }
    if (readAll(archive) != readAll(base)) {
        state.SkipWithError("the updated archive differs from the new one");
    }
}

void infoZipUpdate(benchmark::State& state, size_t index) {
    const Case& c = cases()[index];
    const fs::path base = workDir() / (c.name + "-zip-update-base.zip");
    const fs::path archive = workDir() / (c.name + "-zip-update.zip");
    auto zipInto = [&](const fs::path& target) {
        std::vector<std::string> arguments = {"zip", "-q", "-6", "-j", target.string()};
        arguments.insert(arguments.end(), c.zipArguments.begin(), c.zipArguments.end());
        return runProgram(arguments);
    };
    if (!fs::exists(base) && !zipInto(base)) {
        state.SkipWithError("zip failed");
        return;
    }
    for (auto _ : state) {
        fs::copy_file(base, archive, fs::copy_options::overwrite_existing);
        const auto start = std::chrono::steady_clock::now();
        if (!zipInto(archive)) {
            state.SkipWithError("zip failed");
            return;
        }
        if (!record(state, c, "zip_update", secondsSince(start), archive)) {
            return;
        }
    }
}

void python(benchmark::State& state, size_t index) {
    const Case& c = cases()[index];
    const fs::path archive = workDir() / (c.name + "-python.zip");
    for (auto _ : state) {
        fs::remove(archive);
        std::vector<std::string> arguments = {"python3", "-c", kPythonZip, archive.string()};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        std::string seconds;
        if (!runProgram(arguments, &seconds)) {
            state.SkipWithError("python3 failed");
            return;
        }
        if (!record(state, c, "python", std::stod(seconds), archive)) {
            return;
        }
    }
}

using zembra::bench::fastest;

}  // namespace

int main(int argc, char** argv) {
    zembra::bench::initializeInterleaved(argc, argv);
    for (size_t i = 0; i < cases().size(); ++i) {
        const std::string name = cases()[i].name;
        if (name == "big_files") {
            for (int jobs : {1, 5}) {
                zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(
                    (name + "/jobs" + std::to_string(jobs)).c_str(),
                    [i, jobs](benchmark::State& state) { bigFiles(state, i, jobs); }));
            }
            continue;
        }
        for (auto [writer, function] :
             {std::pair{"ours", &ours}, {"zip", &infoZip}, {"python", &python}}) {
            zembra::bench::timeFiveRuns(
                benchmark::RegisterBenchmark((name + "/" + writer).c_str(), function, i));
        }
        if (name == "text_tree") {
            zembra::bench::timeFiveRuns(
                benchmark::RegisterBenchmark((name + "/parallel").c_str(), &parallel, i));
            zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(
                (name + "/update_parallel").c_str(), &updateParallel, i));
            zembra::bench::timeFiveRuns(
                benchmark::RegisterBenchmark((name + "/zip_update").c_str(), &infoZipUpdate, i));
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A line for each comparison whose runs were made (a filter may leave some out).
    const auto ratio = [](double ours, double peer) { return peer > 0 ? ours / peer : 0.0; };
    for (const Case& c : cases()) {
        auto& runs = timings()[c.name];
        const double ourSeconds = fastest(runs["ours"]);
        const double zipSeconds = fastest(runs["zip"]);
        const double pythonSeconds = fastest(runs["python"]);
        if (ourSeconds > 0 && zipSeconds > 0 && pythonSeconds > 0) {
            std::printf("%s ours_s=%.3f zip_s=%.3f ratio=%.3f python_s=%.3f python_ratio=%.3f\n",
                        c.name.c_str(), ourSeconds, zipSeconds, ratio(ourSeconds, zipSeconds),
                        pythonSeconds, ratio(ourSeconds, pythonSeconds));
        }
        const double parallelSeconds = fastest(runs["parallel"]);
        if (parallelSeconds > 0 && zipSeconds > 0) {
            std::printf("%s_parallel ours_s=%.3f zip_s=%.3f ratio=%.3f jobs=%d\n", c.name.c_str(),
                        parallelSeconds, zipSeconds, ratio(parallelSeconds, zipSeconds),
                        zembra::processorCount());
        }
        const double jobs5Seconds = fastest(runs["jobs5"]);
        const double jobs1Seconds = fastest(runs["jobs1"]);
        if (jobs5Seconds > 0 && jobs1Seconds > 0) {
            std::printf("big_files_parallel ours_s=%.3f jobs1_s=%.3f ratio=%.3f jobs=5\n",
                        jobs5Seconds, jobs1Seconds, ratio(jobs5Seconds, jobs1Seconds));
        }
        const double updateSeconds = fastest(runs["update_parallel"]);
        const double zipUpdateSeconds = fastest(runs["zip_update"]);
        if (updateSeconds > 0 && zipUpdateSeconds > 0) {
            std::printf("update_tree_parallel ours_s=%.3f zip_s=%.3f ratio=%.3f jobs=%d\n",
                        updateSeconds, zipUpdateSeconds, ratio(updateSeconds, zipUpdateSeconds),
                        zembra::processorCount());
        }
    }
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
