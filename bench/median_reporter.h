// A console reporter that also keeps every repetition's CPU time per benchmark, so that a program
// can close with ratios of medians: on a machine shared with other work, the median of a few
// repetitions of CPU time moves far less than one run of wall time.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class MEDIAN_REPORTER : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
                seconds_[key(run.run_name)].push_back(run.cpu_accumulated_time / (double)run.iterations);
    }
    // name: the function's name, with "/" and the argument for one that takes an argument.
    // Seconds per iteration; 0 when the benchmark did not run.
    double median(const std::string &name) const {
        auto found = seconds_.find(name);
        if (found == seconds_.end() || found->second.empty()) return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

private:
    static std::string key(const benchmark::BenchmarkName &name) {
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }
    std::map<std::string, std::vector<double>> seconds_;
};
