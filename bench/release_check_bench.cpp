// The release check of a 100-disk release of 1,440 KB ARJ volumes (each ZIP with the volume,
// an NFO and a file_id.diz, plus an SFV over them), against Info-ZIP's `unzip -tqq` testing
// the same ZIPs, in the same run. The last line is
//   release_check_100_disks ours_s=<x> unzip_s=<y> ratio=<x/y>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "release_check/release_check.h"
#include "release_check/sfv.h"
#include "release_check/volume_names.h"
#include "release_check/zip_fixture.h"  // tests/release_check

namespace {

namespace fs = std::filesystem;
using namespace zembra::release_check;

constexpr int kDisks = 100;
constexpr std::size_t kVolumeSize = 1440 * 1024;

// Seconds per iteration, appended by the two benchmarks and read by main once they have run.
std::vector<double> ourRuns, unzipRuns;

// Builds the release on the first call and returns the same folder afterwards. Both benchmarks
// call it before their timed loops, so they test the same ZIPs and building them is not measured.
const fs::path& releaseFolder() {
    static const fs::path folder = [] {
        const fs::path dir = zembra::bench::benchWorkDir("release-check-bench") / "Release";
        fs::create_directories(dir);
        std::string volume(kVolumeSize, '\0');
        // A fixed start gives the same volumes in every run. The state carries on from disk to
        // disk, so the volumes differ from each other.
        std::uint32_t state = 7;
        const std::string diz = "Bench Release [xx/100]\r\n";
        const std::string nfo = std::string(70, '=') + "\r\nBench Release\r\n";
        std::vector<std::string> zips;
        for (int disk = 1; disk <= kDisks; ++disk) {
            for (char& c : volume) {
                // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The first
                // step turns 7 into 1,025,555,898, whose top byte is 61. The top byte is used
                // because the low bits of such a generator repeat after short periods.
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
            const std::string name = "rel" + twoDigitText(disk) + ".zip";
            // Disks count from 1 but volume indexes from 0, hence disk - 1.
            const std::string zip = zembra::test::makeZip(
                {{volumeName({VolumeScheme::Arj, "rel", 0}, disk - 1), volume},
                 {"rel.nfo", nfo},
                 {"file_id.diz", diz}});
            // The temporary stream closes at the end of this statement, so each ZIP is completely
            // written before the SFV is made over them.
            std::ofstream(dir / name, std::ios::binary) << zip;
            zips.push_back(name);
        }
        writeSfv(dir, "rel.sfv", zips, "bench");
        // An untimed check of the fixture itself: errors in it are printed and end the program, so
        // the benchmark never times a release that is broken from the start.
        const ReleaseReport report = checkReleaseFolder(dir);
        if (report.errors() != 0) {
            for (const Finding& finding : report.findings) {
                std::fprintf(stderr, "%s\n", formatFinding(finding).c_str());
            }
            std::abort();
        }
        return dir;
    }();
    return folder;
}

void BM_ReleaseCheck(benchmark::State& state) {
    const fs::path& folder = releaseFolder();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ReleaseReport report = checkReleaseFolder(folder);
        const double seconds = zembra::bench::secondsSince(start);
        // Keeps the compiler from treating the report as unused.
        benchmark::DoNotOptimize(report.findings.size());
        state.SetIterationTime(seconds);
        ourRuns.push_back(seconds);
    }
}

void BM_UnzipTest(benchmark::State& state) {
    // The quotes keep the shell from expanding the pattern. unzip expands it itself and tests
    // every archive; given a list of names, it would take the first as the archive and the rest as
    // members to find in it.
    const std::string command =
        "cd '" + releaseFolder().string() + "' && unzip -tqq '*.zip' >/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The measured time includes starting the shell and unzip. A non-zero status ends the
        // benchmark before this run's time is recorded.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("unzip -t failed");
            return;
        }
        const double seconds = zembra::bench::secondsSince(start);
        state.SetIterationTime(seconds);
        unzipRuns.push_back(seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark("BM_ReleaseCheck", BM_ReleaseCheck));
    zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark("BM_UnzipTest", BM_UnzipTest));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = zembra::bench::fastest(ourRuns);
    const double unzip = zembra::bench::fastest(unzipRuns);
    std::printf("release_check_100_disks ours_s=%.3f unzip_s=%.3f ratio=%.3f\n", ours, unzip,
                unzip > 0 ? ours / unzip : 0.0);
    std::error_code ignored;
    // The parent is the bench's work folder, so Release goes with it. With an error_code a failed
    // removal does not throw, and the exit status stays 0.
    fs::remove_all(releaseFolder().parent_path(), ignored);
    return 0;
}
