// The outer package, each volume zipped with the NFO, the file_id.diz and the additional
// file, against a shell doing the same with `zip -6 -j` and `rm`, in the same run on the same
// files:
//   ours  ReleaseJob::createZips: saves the two description files, writes one ZIP per
//         volume (up to one disk per processor at once), deletes each volume and at the end
//         the description files, and checks the release
//   zip   sh running `zip -q -6 -j vlt-sgNN.zip VOLUME NFO DIZ OTHER && rm VOLUME` per disk
//   parallel_zip  the same zip commands run by `xargs -P <processors>`
//   durable_zip   as parallel_zip, each ZIP flushed to disk (`sync ZIP`) before its volume
//                 goes, as ours does: the same work for the disk, for comparison
// Two releases: 10 ARJ volumes of 1,440 KB, and 40 volumes of 15,000 KB (like RAR volumes),
// the latter also with the process limited to 2 processors (as taskset -c does). Volumes are
// incompressible. Each repetition starts from fresh volumes and no ZIP; the repetitions of all
// benchmarks run interleaved in random order, and the summary takes the fastest. The last lines are
//   outer10 ours_s=<x> zip_s=<y> ratio=<x/y>
//   progress moves=<n> max_gap_kb=<largest input between two moves of the bar>
//   outer40 ours_s=<x> zip_s=<y> parallel_zip_s=<z> ratio=<x/y> parallel_ratio=<x/z>
//           durable_zip_s=<d> durable_ratio=<x/d>
//   outer40_2cpu ... (the same fields)
//   outer40_floor ours_s=<x> floor_s=<f> ratio=<x/f> write_s=<w> compress_s=<c> cpus=<n>
//   outer40_2cpu_floor ... (the same fields)
// where the floor of the outer40 work on n processors is the larger of w, writing as many
// bytes as the disks' ZIPs hold to one file and flushing it, and c / n, the one-thread
// compression times of the disks (each disk's ZIP written by the writer with one job) summed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "info/info_text.h"
#include "packaging/description_files.h"
#include "packaging/release_job.h"
#include "packaging/release_job_values.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/process_runner.h"
#include "platform/processors.h"
#include "platform/registry.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "zip/zip_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zembra;

// A release's volumes: how many, how large, and the name of its results.
struct Release {
    int volumes;
    size_t volumeBytes;
    std::string name;
};
const Release kOuter10{10, 1440 * 1024, "outer10"};
const Release kOuter40{40, 15000 * 1024, "outer40"};

fs::path workDir() {
    return zembra::bench::benchWorkDir("packaging-bench");
}

fs::path programFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string volumeName(int index) {
    char extension[8];
    std::snprintf(extension, sizeof extension, index == 0 ? ".arj" : ".a%02d", index);
    return std::string("vlt-sgtp") + extension;
}

bool runShell(const std::string& script);

// The release's source folder: incompressible files that fill all its volumes but the last
// one, which they fill half.
fs::path sourceFolder(const Release& release) {
    return workDir() / ("source-" + release.name);
}

// The volumes as the archiver leaves them: made once by the real arj (storing) from the
// source folder, which the release job proves them against, and copied per run.
const fs::path& pristineVolumes(const Release& release) {
    static std::map<std::string, fs::path> made;
    auto [it, isNew] = made.try_emplace(release.name, workDir() / ("pristine-" + release.name));
    if (isNew) {
        const fs::path source = sourceFolder(release);
        fs::create_directories(source);
        fs::create_directories(it->second);
        std::mt19937 random(1998);
        const size_t total = (static_cast<size_t>(release.volumes) - 1) * release.volumeBytes +
                             release.volumeBytes / 2;
        constexpr size_t kFileBytes = 16u << 20;
        for (size_t done = 0, n = 0; done < total; done += kFileBytes, ++n) {
            std::string bytes(std::min(kFileBytes, total - done), '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random() & 0xFF);
            }
            std::ofstream(source / ("part" + std::to_string(n) + ".bin"), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const std::string script = "cd '" + source.string() + "' && arj a -y -m0 -v" +
                                   std::to_string(release.volumeBytes) + " '" +
                                   (it->second / volumeName(0)).string() + "' '*' >/dev/null";
        if (!runShell(script) || !fs::exists(it->second / volumeName(release.volumes - 1)) ||
            fs::exists(it->second / volumeName(release.volumes))) {
            throw std::runtime_error("arj did not make the " + std::to_string(release.volumes) +
                                     " volumes of " + release.name);
        }
    }
    return it->second;
}

void freshVolumesIn(const fs::path& folder, const Release& release) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < release.volumes; ++i) {
        fs::copy_file(pristineVolumes(release) / volumeName(i), folder / volumeName(i));
    }
}

using zembra::bench::ProcessorLimit;

using zembra::bench::secondsSince;

// sh -c script, without a shell in between; true when it ends with status 0.
bool runShell(const std::string& script) {
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<double>& timings(const std::string& writer) {
    static std::map<std::string, std::vector<double>> all;
    return all[writer];
}

class QuietStatus : public StatusLine {
  public:
    void setStatusText(const std::string& text) override { text_ = text; }
    std::string statusText() const override { return text_; }

  private:
    std::string text_;
};

// Any message means the run went wrong.
class Answers : public MessageService {
  public:
    void showMessage(const std::string& text) override {
        throw std::runtime_error("message: " + text);
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// Goes on into the existing target folder; leaves the description texts as they are.
class Decisions : public ReleaseDecisions {
  public:
    bool continueIntoExistingTarget(const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&) override {
        return true;
    }
    bool waitForTarget(const std::string&, const std::string&) override { return true; }
    bool updateInfoFiles(int) override { return false; }
    bool forgetGeneratedFiles() override { return false; }
    bool goOnDespiteFindings(const std::vector<release_check::Finding>&) override { return true; }
};

// The archiver's run: the volumes appear in the target folder.
class VolumeCopier : public ProcessRunner {
  public:
    const ReleaseJob* job = nullptr;
    const Release* release = nullptr;
    ProcessOutcome run(const ProcessRequest&) override {
        for (int i = 0; i < release->volumes; ++i) {
            fs::copy_file(pristineVolumes(*release) / volumeName(i),
                          job->driver()->targetFolder() + volumeName(i));
        }
        ProcessOutcome outcome;
        outcome.started = true;
        outcome.exitCode = 0;
        return outcome;
    }
};

// The bar's moves: the largest step, in input bytes, between two of them.
class BarWatch : public OuterProgress {
  public:
    explicit BarWatch(double bytesPerPercent) : bytesPerPercent_(bytesPerPercent) {}
    void setLabel(const std::string&) override {}
    void setRange(int) override {}
    // A disk's bar ends on the hundred from which the next disk's begins.
    void setPosition(int position) override {
        if (position != last_) {
            largestStep_ = std::max(largestStep_, position - std::max(last_, 0));
            ++moves_;
            last_ = position;
        }
    }
    bool cancelled() const override { return false; }
    int zippedDisks() const override { return disks_; }
    void setZippedDisks(int disks) override { disks_ = disks; }
    void processEvents() override {}

    int moves() const { return moves_; }
    double largestGapKb() const { return largestStep_ * bytesPerPercent_ / 1024; }

  private:
    double bytesPerPercent_;
    int last_ = -1;
    int largestStep_ = 0;
    int moves_ = 0;
    int disks_ = 0;
};

int barMoves = 0;
double barGapKb = 0;

// ours on release, with the process limited to processors (0: all it has); timings under key.
void ours(benchmark::State& state, const Release& release, int processors, const std::string& key) {
    const ProcessorLimit limit(processors);
    const fs::path program = programFolder();
    const fs::path base = workDir() / ("ours-" + key);
    fs::create_directories(base);
    RegistryStore store((workDir() / "registry.sqlite").string());
    Registry(store).openKey(kSettingsKey, true);
    TRegStorage settings(store);
    settings.writeString("otherFile", "otherfiles/brask98.nfo");
    QuietStatus status;
    Answers answers;
    VolumeCopier copier;
    copier.release = &release;
    ReleaseJobValues fields;
    pristineVolumes(release);
    fields.source = sourceFolder(release).string();
    fields.base = base.string();
    fields.target = "Release-VLT";
    fields.inner = "vlt-sgtp";
    fields.outer = "vlt-sg";
    fields.nfo = loadTemplate((program / "clean/tolvane98.nfo").string());
    fields.fileIdDiz = loadTemplate((program / "clean/file_id.diz").string());
    ReleaseJob job({store, settings, answers, status, copier, Clock::system(), program}, fields);
    copier.job = &job;
    Decisions decisions;
    job.setDecisions(decisions);
    job.selectArchiver(Archiver::Arj);
    const double diskBytes =
        static_cast<double>(release.volumeBytes + editorTextBytes(fields.nfo).size() +
                            editorTextBytes(fields.fileIdDiz).size() +
                            fs::file_size(program / "otherfiles/brask98.nfo"));
    for (auto _ : state) {
        job.createInnerPackage();
        BarWatch bar(diskBytes / 100);
        const auto start = std::chrono::steady_clock::now();
        const OuterResult outcome = job.createZips(bar);
        const double seconds = secondsSince(start);
        if (outcome.zippedDisks() != release.volumes || !outcome.nothingFailed()) {
            state.SkipWithError("not every volume was zipped");
            return;
        }
        state.SetIterationTime(seconds);
        timings(key + "/ours").push_back(seconds);
        if (&release == &kOuter10) {
            barMoves = bar.moves();
            barGapKb = bar.largestGapKb();
        }
    }
    fs::remove_all(base);
}

// Writes size bytes (the pattern over and over) to a new file at path and flushes it to disk;
// false when the system refuses any of it.
bool writeAndFlush(const fs::path& path, const std::string& pattern, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (uint64_t done = 0; ok && done < size;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(pattern.size(), size - done));
        const ssize_t count = ::write(fd, pattern.data(), piece);
        ok = count > 0;
        done += ok ? static_cast<uint64_t>(count) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// The floor of ours on release with the process limited to processors (0: all it has): each
// disk's ZIP written on one thread (the same four files as the zip peers take), the times
// summed; then as many bytes as the ZIPs hold written to one file and flushed.
void outerFloor(benchmark::State& state, const Release& release, int processors,
                const std::string& key) {
    const ProcessorLimit limit(processors);
    const int cpus = processorCount();
    const fs::path program = programFolder();
    const fs::path dir = workDir() / ("floor-" + key);
    fs::create_directories(dir);
    const fs::path& volumes = pristineVolumes(release);
    for (auto _ : state) {
        double compressSeconds = 0;
        uint64_t zipBytes = 0;
        std::string pattern;
        for (int i = 0; i < release.volumes; ++i) {
            const fs::path zip = dir / "disk.zip";
            fs::remove(zip);
            TZipWriter writer;
            writer.SetJobs(1);
            writer.SetZipName(zip.string());
            writer.FilesList() = {(volumes / volumeName(i)).string(),
                                  (program / "clean/tolvane98.nfo").string(),
                                  (program / "clean/file_id.diz").string(),
                                  (program / "otherfiles/brask98.nfo").string()};
            const auto start = std::chrono::steady_clock::now();
            const int written = writer.WriteArchive();
            compressSeconds += secondsSince(start);
            if (written != 4 || fs::file_size(zip) < fs::file_size(volumes / volumeName(i))) {
                state.SkipWithError("a disk's ZIP did not take its four files");
                return;
            }
            zipBytes += fs::file_size(zip);
            if (pattern.empty()) {
                std::ifstream in(zip, std::ios::binary);
                pattern.assign(std::istreambuf_iterator<char>(in), {});
            }
        }
        const fs::path file = dir / "all-disks.bin";
        const auto start = std::chrono::steady_clock::now();
        const bool flushed = writeAndFlush(file, pattern, zipBytes);
        const double writeSeconds = secondsSince(start);
        fs::remove(file);
        if (!flushed) {
            state.SkipWithError("writing the disks' bytes to one file failed");
            return;
        }
        const double floor = std::max(writeSeconds, compressSeconds / cpus);
        state.SetIterationTime(floor);
        timings(key + "/floor").push_back(floor);
        timings(key + "/floor_write").push_back(writeSeconds);
        timings(key + "/floor_compress").push_back(compressSeconds);
        state.counters["cpus"] = cpus;
    }
    fs::remove_all(dir);
}

// The shell's zip commands for release, one after another or by `xargs -P <processors>`.
enum class ZipLoop { serial, parallel, parallelDurable };

void shellWithZip(benchmark::State& state, const Release& release, int processors, ZipLoop loop,
                  const std::string& key) {
    const bool parallel = loop != ZipLoop::serial;
    const std::string flush = loop == ZipLoop::parallelDurable ? " && sync vlt-sg\\$0.zip" : "";
    const ProcessorLimit limit(processors);
    const fs::path program = programFolder();
    const fs::path target = workDir() / ("zip-" + key);
    // Quoted for the shell that runs each zip.
    const std::string other = "'" + (program / "otherfiles/brask98.nfo").string() + "'";
    std::string script = "cd '" + target.string() + "' || exit 1\n";
    if (parallel) {
        script += "printf '%s\\n'";
        for (int i = 0; i < release.volumes; ++i) {
            char disk[16];
            std::snprintf(disk, sizeof disk, "%02d", i + 1);
            script += std::string(" ") + disk + " " + volumeName(i);
        }
        script += " | xargs -n 2 -P " + std::to_string(processorCount()) +
                  " sh -c \"zip -q -6 -j vlt-sg\\$0.zip \\$1 tolvane98.nfo file_id.diz " + other +
                  flush + " && rm \\$1\" || exit 1\n";
    } else {
        for (int i = 0; i < release.volumes; ++i) {
            char zipName[32];
            std::snprintf(zipName, sizeof zipName, "vlt-sg%02d.zip", i + 1);
            script += std::string("zip -q -6 -j ") + zipName + " " + volumeName(i) +
                      " tolvane98.nfo file_id.diz " + other + " && rm " + volumeName(i) +
                      " || exit 1\n";
        }
    }
    script += "rm tolvane98.nfo file_id.diz\n";
    for (auto _ : state) {
        freshVolumesIn(target, release);
        fs::copy_file(program / "clean/tolvane98.nfo", target / "tolvane98.nfo");
        fs::copy_file(program / "clean/file_id.diz", target / "file_id.diz");
        const auto start = std::chrono::steady_clock::now();
        const bool zipped = runShell(script);
        const double seconds = secondsSince(start);
        if (!zipped || fs::exists(target / volumeName(release.volumes - 1))) {
            state.SkipWithError("zip failed");
            return;
        }
        state.SetIterationTime(seconds);
        timings(key + (loop == ZipLoop::serial     ? "/zip"
                       : loop == ZipLoop::parallel ? "/parallel_zip"
                                                   : "/durable_zip"))
            .push_back(seconds);
    }
    fs::remove_all(target);
}

using zembra::bench::fastest;

}  // namespace

// The floor line of the 40-volume release: ours against the floor of its work (from the
// fastest floor run, with its two parts).
void printOuter40Floor(const std::string& key, int processors) {
    const double ourSeconds = fastest(timings(key + "/ours"));
    const std::vector<double>& floors = timings(key + "/floor");
    if (ourSeconds <= 0 || floors.empty()) {
        return;  // a filter left some of its runs out
    }
    const size_t best =
        static_cast<size_t>(std::min_element(floors.begin(), floors.end()) - floors.begin());
    int cpus = processors;
    if (cpus == 0) {
        cpus = processorCount();
    }
    std::printf(
        "%s_floor ours_s=%.3f floor_s=%.3f ratio=%.3f write_s=%.3f compress_s=%.3f cpus=%d\n",
        key.c_str(), ourSeconds, floors[best], ourSeconds / floors[best],
        timings(key + "/floor_write")[best], timings(key + "/floor_compress")[best], cpus);
}

// A line of the 40-volume release: ours against the serial and the parallel zip loops.
void printOuter40(const std::string& key) {
    const double ourSeconds = fastest(timings(key + "/ours"));
    const double zipSeconds = fastest(timings(key + "/zip"));
    const double parallelSeconds = fastest(timings(key + "/parallel_zip"));
    const double durableSeconds = fastest(timings(key + "/durable_zip"));
    if (ourSeconds <= 0 || zipSeconds <= 0 || parallelSeconds <= 0 || durableSeconds <= 0) {
        return;  // a filter left some of its runs out
    }
    std::printf(
        "%s ours_s=%.3f zip_s=%.3f parallel_zip_s=%.3f ratio=%.3f parallel_ratio=%.3f "
        "durable_zip_s=%.3f durable_ratio=%.3f\n",
        key.c_str(), ourSeconds, zipSeconds, parallelSeconds, ourSeconds / zipSeconds,
        ourSeconds / parallelSeconds, durableSeconds, ourSeconds / durableSeconds);
}

int main(int argc, char** argv) {
    zembra::bench::initializeInterleaved(argc, argv);
    zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(
        "outer10/ours", [](benchmark::State& s) { ours(s, kOuter10, 0, "outer10"); }));
    zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(
        "outer10/zip",
        [](benchmark::State& s) { shellWithZip(s, kOuter10, 0, ZipLoop::serial, "outer10"); }));
    // 600 MB a run: three runs each.
    for (const auto& [key, processors] : {std::pair{"outer40", 0}, {"outer40_2cpu", 2}}) {
        const std::string name = key;
        const int cpus = processors;
        for (auto* benchmark :
             {benchmark::RegisterBenchmark(
                  (name + "/ours").c_str(),
                  [name, cpus](benchmark::State& s) { ours(s, kOuter40, cpus, name); }),
              benchmark::RegisterBenchmark((name + "/zip").c_str(),
                                           [name, cpus](benchmark::State& s) {
                                               shellWithZip(s, kOuter40, cpus, ZipLoop::serial,
                                                            name);
                                           }),
              benchmark::RegisterBenchmark((name + "/parallel_zip").c_str(),
                                           [name, cpus](benchmark::State& s) {
                                               shellWithZip(s, kOuter40, cpus, ZipLoop::parallel,
                                                            name);
                                           }),
              benchmark::RegisterBenchmark((name + "/durable_zip").c_str(),
                                           [name, cpus](benchmark::State& s) {
                                               shellWithZip(s, kOuter40, cpus,
                                                            ZipLoop::parallelDurable, name);
                                           }),
              benchmark::RegisterBenchmark(
                  (name + "/floor").c_str(),
                  [name, cpus](benchmark::State& s) { outerFloor(s, kOuter40, cpus, name); })}) {
            zembra::bench::timeFiveRuns(benchmark)->Repetitions(3);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ourSeconds = fastest(timings("outer10/ours"));
    const double zipSeconds = fastest(timings("outer10/zip"));
    if (ourSeconds > 0 && zipSeconds > 0) {
        std::printf("outer10 ours_s=%.3f zip_s=%.3f ratio=%.3f\n", ourSeconds, zipSeconds,
                    ourSeconds / zipSeconds);
    }
    if (ourSeconds > 0) {
        std::printf("progress moves=%d max_gap_kb=%.1f\n", barMoves, barGapKb);
    }
    printOuter40("outer40");
    printOuter40("outer40_2cpu");
    printOuter40Floor("outer40", 0);
    printOuter40Floor("outer40_2cpu", 2);
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
