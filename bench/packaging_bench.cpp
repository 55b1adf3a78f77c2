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
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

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

// The volumes as the archiver leaves them: incompressible, made once and copied per run.
const fs::path& pristineVolumes(const Release& release) {
    static std::map<std::string, fs::path> made;
    auto [it, isNew] = made.try_emplace(release.name, workDir() / ("pristine-" + release.name));
    if (isNew) {
        fs::create_directories(it->second);
        std::mt19937 random(1998);
        std::string bytes(release.volumeBytes, '\0');
        for (int i = 0; i < release.volumes; ++i) {
            for (char& c : bytes) {
                c = static_cast<char>(random() & 0xFF);
            }
            std::ofstream(it->second / volumeName(i), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
    fs::path target;
    const Release* release = nullptr;
    ProcessOutcome run(const ProcessRequest&) override {
        freshVolumesIn(target, *release);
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
    copier.target = base / "Release-VLT";
    copier.release = &release;
    ReleaseJobValues fields;
    fields.source = workDir().string();
    fields.base = base.string();
    fields.target = "Release-VLT";
    fields.inner = "vlt-sgtp";
    fields.outer = "vlt-sg";
    fields.nfo = loadTemplate((program / "clean/tolvane98.nfo").string());
    fields.fileIdDiz = loadTemplate((program / "clean/file_id.diz").string());
    ReleaseJob job({store, settings, answers, status, copier, Clock::system(), program}, fields);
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
        if (outcome.zippedDisks() != release.volumes || !outcome.complete()) {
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
              benchmark::RegisterBenchmark(
                  (name + "/durable_zip").c_str(), [name, cpus](benchmark::State& s) {
                      shellWithZip(s, kOuter40, cpus, ZipLoop::parallelDurable, name);
                  })}) {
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
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
