#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::bench {

// A fresh folder for one benchmark program's files, made on first use under $TMPDIR (or /tmp).
inline const std::filesystem::path& benchWorkDir(const std::string& name) {
    static const std::filesystem::path dir = [&] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make " + pattern);
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Initializes Google Benchmark with the repetitions of all benchmarks interleaved in random
// order, so that a change in the machine's load falls on ours and the peer alike; a flag on the
// command line still overrides it.
inline void initializeInterleaved(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int argumentCount = static_cast<int>(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
}

// Five single runs timed by the benchmark itself (it measures whole programs or whole jobs),
// reported in milliseconds with only their aggregates.
inline benchmark::internal::Benchmark* timeFiveRuns(benchmark::internal::Benchmark* benchmark) {
    return benchmark->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

// The process limited to the first count of its processors while it lives (the threads and
// programs it starts inherit that), as `taskset` would; count 0 leaves it as it is.
class ProcessorLimit {
  public:
    explicit ProcessorLimit(int count) {
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        if (count <= 0) {
            return;
        }
        cpu_set_t limited;
        CPU_ZERO(&limited);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        }
        ::sched_setaffinity(0, sizeof limited, &limited);
    }
    ~ProcessorLimit() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

  private:
    cpu_set_t saved_;
};

// Wall-clock seconds from start until now.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of the measured runs in seconds, 0 when there is none.
inline double fastest(const std::vector<double>& runs) {
    return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

// The median of the measured runs in seconds (the lower middle one of an even count), 0 when
// there is none.
inline double median(std::vector<double> runs) {
    if (runs.empty()) {
        return 0;
    }
    const auto middle = runs.begin() + static_cast<std::ptrdiff_t>((runs.size() - 1) / 2);
    std::nth_element(runs.begin(), middle, runs.end());
    return *middle;
}

}  // namespace zembra::bench
