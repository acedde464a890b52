#pragma once

// What every benchmark program's `main` ends with, once it has made its application object (or
// none), and the reporter of those that print ratios after the table.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchmain
{
// Runs the benchmarks the command line selects through `reporter` (the library's own when null).
// An argument that neither the application object nor the library took is refused with status 1:
// a mistyped filter would otherwise run every benchmark.
inline int run(int &argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}

// The console's table, then the program's ratios, worked out once every benchmark has run from the
// seconds an iteration took and the counters, by benchmark function.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const std::string &name = run.run_name.function_name;
            m_seconds[name] = run.real_accumulated_time / double(run.iterations);
            for (const auto &[key, counter] : run.counters)
                m_counters[name][key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printRatios();
    }

protected:
    virtual void printRatios() = 0;
    // Seconds an iteration of `function` took; 0 when it did not run.
    double seconds(const std::string &function) const
    {
        const auto it = m_seconds.find(function);
        return it == m_seconds.end() ? 0 : it->second;
    }
    // `function`'s counter `key`; 0 when it did not run or has no such counter.
    double counter(const std::string &function, const std::string &key) const
    {
        const auto it = m_counters.find(function);
        if (it == m_counters.end())
            return 0;
        const auto value = it->second.find(key);
        return value == it->second.end() ? 0 : value->second;
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, std::map<std::string, double>> m_counters;
};
} // namespace benchmain
