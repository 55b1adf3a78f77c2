#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zembra::bench {

// Prints the runs as the console reporter does and keeps the fastest repetition of every
// benchmark, in seconds per iteration: by CPU time, or by wall-clock time where the work
// waits for other processes or threads. Colours only on a terminal, not in a log.
class FastestReporter : public benchmark::ConsoleReporter {
  public:
    enum class Clock { Cpu, Wall };
    explicit FastestReporter(Clock clock)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), clock_(clock) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const double time =
                clock_ == Clock::Cpu ? run.cpu_accumulated_time : run.real_accumulated_time;
            const double seconds = time / static_cast<double>(run.iterations);
            auto [it, added] = fastest.emplace(run.run_name.function_name, seconds);
            if (!added) {
                it->second = std::min(it->second, seconds);
            }
        }
    }

    std::map<std::string, double> fastest;  // benchmark name -> seconds per iteration

  private:
    Clock clock_;
};

}  // namespace zembra::bench
