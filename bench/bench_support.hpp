// What the benchmark programs share: a console reporter that keeps each run's time, so that a
// program can print its ratios against a reference measured in the same run.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tavrel_bench {

class timing_reporter : public benchmark::ConsoleReporter {
public:
    // The library follows --benchmark_color only for the console reporter it makes itself; one
    // handed to it keeps the options it was made with, and the default ones always colour. So
    // colour goes to a terminal only: in a log or a pipe its codes are noise.
    timing_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            // On a shared machine the median of the repetitions is the figure to compare.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median_seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The mean time of one run in the run's own unit, or a negative value when it did not run.
    double time_of(const std::string& name) const {
        const auto found = m_times.find(name);
        return found == m_times.end() ? -1.0 : found->second;
    }

    // The median seconds of a repeated benchmark, or a negative value when it did not run.
    double median_seconds_of(const std::string& function_name) const {
        const auto found = m_median_seconds.find(function_name);
        return found == m_median_seconds.end() ? -1.0 : found->second;
    }

    // Prints measured / reference when both ran; the goal, if given, is printed beside it.
    void print_ratio(const std::string& measured, const std::string& reference, const char* goal = nullptr) const {
        const double a = time_of(measured), b = time_of(reference);
        if (a < 0 || b <= 0) return;
        std::printf("%s / %s = %.3f", measured.c_str(), reference.c_str(), a / b);
        if (goal != nullptr) std::printf(" (goal: %s)", goal);
        std::printf("\n");
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_median_seconds;
};

// Initializes the benchmark library with the repetitions run in random order, so that a burst of
// load on a shared machine falls on measured and reference runs alike; a flag given on the
// command line still wins.
inline void initialize_interleaved(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
}

}  // namespace tavrel_bench
