// The outer package of 10 ARJ volumes of 1,440 KB, each zipped with the NFO, the file_id.diz
// and the additional file, against a shell doing the same with `zip -6 -j` and `rm`, in the
// same run on the same files:
//   ours  ReleaseJob::createZips: saves the two description files, writes one ZIP per
//         volume, deletes each volume and at the end the description files
//   zip   sh running `zip -q -6 -j vlt-sgNN.zip VOLUME NFO DIZ OTHER && rm VOLUME` per disk
// Each repetition starts from fresh volumes and no ZIP; the summary takes the fastest. The
// last lines are
//   outer10 ours_s=<x> zip_s=<y> ratio=<x/y>
//   progress moves=<n> max_gap_kb=<largest input between two moves of the bar>
#include <benchmark/benchmark.h>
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
#include "platform/registry.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "zip/zip_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zembra;

constexpr int kVolumes = 10;
constexpr size_t kVolumeBytes = 1440 * 1024;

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
const fs::path& pristineVolumes() {
    static const fs::path dir = [] {
        const fs::path folder = workDir() / "pristine";
        fs::create_directories(folder);
        std::mt19937 random(1998);
        std::string bytes(kVolumeBytes, '\0');
        for (int i = 0; i < kVolumes; ++i) {
            for (char& c : bytes) {
                c = static_cast<char>(random() & 0xFF);
            }
            std::ofstream(folder / volumeName(i), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        return folder;
    }();
    return dir;
}

void freshVolumesIn(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < kVolumes; ++i) {
        fs::copy_file(pristineVolumes() / volumeName(i), folder / volumeName(i));
    }
}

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
    bool continueIntoExistingTarget(const std::string&, const std::vector<std::string>&) override {
        return true;
    }
    bool updateInfoFiles(int) override { return false; }
    bool forgetGeneratedFiles() override { return false; }
    bool goOnDespiteFindings(const std::vector<release_check::Finding>&) override { return true; }
};

// The archiver's run: the volumes appear in the target folder.
class VolumeCopier : public ProcessRunner {
  public:
    fs::path target;
    ProcessOutcome run(const ProcessRequest&) override {
        freshVolumesIn(target);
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

void ours(benchmark::State& state) {
    const fs::path program = programFolder();
    const fs::path base = workDir() / "ours";
    fs::create_directories(base);
    RegistryStore store((workDir() / "registry.sqlite").string());
    Registry(store).openKey(kSettingsKey, true);
    TRegStorage settings(store);
    settings.writeString("otherFile", "otherfiles/brask98.nfo");
    QuietStatus status;
    Answers answers;
    VolumeCopier copier;
    copier.target = base / "Release-VLT";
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
    const double diskBytes = static_cast<double>(kVolumeBytes + editorTextBytes(fields.nfo).size() +
                                                 editorTextBytes(fields.fileIdDiz).size() +
                                                 fs::file_size(program / "otherfiles/brask98.nfo"));
    for (auto _ : state) {
        job.createInnerPackage();
        BarWatch bar(diskBytes / 100);
        const auto start = std::chrono::steady_clock::now();
        const OuterResult outcome = job.createZips(bar);
        const double seconds = secondsSince(start);
        if (outcome.zippedDisks() != kVolumes || !outcome.complete()) {
            state.SkipWithError("not every volume was zipped");
            return;
        }
        state.SetIterationTime(seconds);
        timings("ours").push_back(seconds);
        barMoves = bar.moves();
        barGapKb = bar.largestGapKb();
    }
}

void shellWithZip(benchmark::State& state) {
    const fs::path program = programFolder();
    const fs::path target = workDir() / "zip";
    std::string script = "cd '" + target.string() + "' || exit 1\n";
    for (int i = 0; i < kVolumes; ++i) {
        char zipName[32];
        std::snprintf(zipName, sizeof zipName, "vlt-sg%02d.zip", i + 1);
        script += std::string("zip -q -6 -j ") + zipName + " " + volumeName(i) +
                  " tolvane98.nfo file_id.diz '" + (program / "otherfiles/brask98.nfo").string() +
                  "' && rm " + volumeName(i) + " || exit 1\n";
    }
    script += "rm tolvane98.nfo file_id.diz\n";
    for (auto _ : state) {
        freshVolumesIn(target);
        fs::copy_file(program / "clean/tolvane98.nfo", target / "tolvane98.nfo");
        fs::copy_file(program / "clean/file_id.diz", target / "file_id.diz");
        const auto start = std::chrono::steady_clock::now();
        const bool zipped = runShell(script);
        const double seconds = secondsSince(start);
        if (!zipped) {
            state.SkipWithError("zip failed");
            return;
        }
        state.SetIterationTime(seconds);
        timings("zip").push_back(seconds);
    }
}

using zembra::bench::fastest;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (auto [name, function] :
         {std::pair{"outer10/ours", &ours}, {"outer10/zip", &shellWithZip}}) {
        zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(name, function));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ourSeconds = fastest(timings("ours"));
    const double zipSeconds = fastest(timings("zip"));
    std::printf("outer10 ours_s=%.3f zip_s=%.3f ratio=%.3f\n", ourSeconds, zipSeconds,
                zipSeconds > 0 ? ourSeconds / zipSeconds : 0.0);
    std::printf("progress moves=%d max_gap_kb=%.1f\n", barMoves, barGapKb);
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
