// The release check of a 100-disk release of 1,440 KB ARJ volumes (each ZIP with the volume,
// an NFO and a file_id.diz, plus an SFV over them), against Info-ZIP's `unzip -tqq` and 7-Zip's
// `7z t` testing the same ZIPs, in the same run, the repetitions of all benchmarks interleaved
// in random order. Ours and 7z run once on one processor (the process and its children bound to
// the first processor allowed) and once on all. Every run must pass: our report without
// errors and with every ZIP counted, the peers' exit status 0. The last lines are
//   release_check_100_disks ours_s=<x> unzip_s=<y> ratio=<x/y>
//   release_check_vs_7z cpus=<n> ours_s=<x> peer_s=<y> ratio=<x/y>   (n = 1 and all)
// A filtered run prints only the lines whose runs it made.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fixtures/zip_fixture.h"
#include "platform/processors.h"
#include "release_check/release_check.h"
#include "release_check/sfv.h"
#include "release_check/volume_names.h"

namespace {

namespace fs = std::filesystem;
using namespace zembra::release_check;

constexpr int kDisks = 100;
constexpr std::size_t kVolumeSize = 1440 * 1024;

// The runs' seconds by benchmark name.
std::map<std::string, std::vector<double>> runs;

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

void releaseCheck(benchmark::State& state, const std::string& name, bool oneProcessor) {
    const fs::path& folder = releaseFolder();
    const zembra::bench::ProcessorLimit bound(oneProcessor ? 1 : 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ReleaseReport report = checkReleaseFolder(folder);
        const double seconds = zembra::bench::secondsSince(start);
        state.SetIterationTime(seconds);
        if (report.errors() != 0 || report.zipCount != kDisks) {
            state.SkipWithError("the release check did not pass every disk");
            return;
        }
        runs[name].push_back(seconds);
    }
}

// Runs command in the release folder; it must exit with 0.
void peerTest(benchmark::State& state, const std::string& name, const std::string& command,
              bool oneProcessor) {
    const std::string line = "cd '" + releaseFolder().string() + "' && " + command;
    const zembra::bench::ProcessorLimit bound(oneProcessor ? 1 : 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError((command + " failed").c_str());
            return;
        }
        const double seconds = zembra::bench::secondsSince(start);
        state.SetIterationTime(seconds);
        runs[name].push_back(seconds);
    }
}

const char* const kUnzipTest = "unzip -tqq '*.zip' >/dev/null";
const char* const kSevenZipTest = "7z t -an -ai'!*.zip' -bso0 -bsp0 >/dev/null";

}  // namespace

int main(int argc, char** argv) {
    const auto add = [](const std::string& name, auto&& function) {
        zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(
            name.c_str(), [name, function](benchmark::State& state) { function(state, name); }));
    };
    add("BM_ReleaseCheck",
        [](benchmark::State& state, const std::string& name) { releaseCheck(state, name, false); });
    add("BM_UnzipTest", [](benchmark::State& state, const std::string& name) {
        peerTest(state, name, kUnzipTest, false);
    });
    add("BM_ReleaseCheck_1cpu",
        [](benchmark::State& state, const std::string& name) { releaseCheck(state, name, true); });
    add("BM_7zTest_1cpu", [](benchmark::State& state, const std::string& name) {
        peerTest(state, name, kSevenZipTest, true);
    });
    add("BM_7zTest", [](benchmark::State& state, const std::string& name) {
        peerTest(state, name, kSevenZipTest, false);
    });
    zembra::bench::initializeInterleaved(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto fastest = [](const char* name) { return zembra::bench::fastest(runs[name]); };
    const double ours = fastest("BM_ReleaseCheck");
    const double unzip = fastest("BM_UnzipTest");
    if (ours > 0 && unzip > 0) {
        std::printf("release_check_100_disks ours_s=%.3f unzip_s=%.3f ratio=%.3f\n", ours, unzip,
                    ours / unzip);
    }
    const struct {
        const char* cpus;
        double ours;
        double peer;
    } versus7z[] = {{"1", fastest("BM_ReleaseCheck_1cpu"), fastest("BM_7zTest_1cpu")},
                    {"all", ours, fastest("BM_7zTest")}};
    for (const auto& line : versus7z) {
        if (line.ours > 0 && line.peer > 0) {
            std::printf("release_check_vs_7z cpus=%s ours_s=%.3f peer_s=%.3f ratio=%.3f\n",
                        line.cpus, line.ours, line.peer, line.ours / line.peer);
        }
    }
    std::printf("processors=%d\n", zembra::processorCount());
    std::error_code ignored;
    fs::remove_all(releaseFolder().parent_path(), ignored);
    return 0;
}
