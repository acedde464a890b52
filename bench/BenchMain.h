#pragma once

// What every benchmark program's `main` ends with, once it has made its application object (or
// none), the reporter of those that print ratios after the table, and the percentile their figures
// are read at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace benchmain
{
// The value below which the fraction `p` of `values` lie (0 when there are none).
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// The console's table, then the program's ratios, worked out once every benchmark has run from the
// seconds an iteration took and the counters, by benchmark function.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // The table without colours.
    void setPlain() { output_options_ = OO_Tabular; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const std::string &name = run.run_name.function_name;
            m_seconds[name] = run.real_accumulated_time / double(run.iterations);
            m_seconds[run.benchmark_name()] = m_seconds[name];
            for (const auto &[key, counter] : run.counters) {
                m_counters[name][key] = counter.value;
                m_counters[run.benchmark_name()][key] = counter.value;
                if (!run.run_name.args.empty())
                    m_counters[name + "/" + run.run_name.args][key] = counter.value;
            }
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
    // Seconds an iteration of `function` took (or of one run by its whole name, "BM_Read/2" or
    // "BM_Start/real_time"); 0 when it did not run.
    double seconds(const std::string &function) const
    {
        const auto it = m_seconds.find(function);
        return it == m_seconds.end() ? 0 : it->second;
    }
    // `function`'s counter `key` (of its run with the arguments "function/1/2" when named so); 0 when
    // it did not run or has no such counter.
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
// Runs the benchmarks the command line selects through `reporter` (the library's own when null).
// An argument that neither the application object nor the library took is refused with status 1:
// a mistyped filter would otherwise run every benchmark.
inline int run(int &argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    // The library colours its table on any terminal type it knows, a file or pipe included: written
    // to anything but a terminal, the table is plain unless the command line says otherwise.
    std::vector<char *> arguments(argv, argv + argc);
    static char plain[] = "--benchmark_color=false";
    const bool colourAsked = std::any_of(arguments.begin(), arguments.end(), [](const char *a) {
        return std::string_view(a).starts_with("--benchmark_color");
    });
    if (!colourAsked && !isatty(STDOUT_FILENO)) {
        arguments.insert(arguments.begin() + std::min(argc, 1), plain);
        if (auto *ratios = dynamic_cast<RatioReporter *>(reporter))
            ratios->setPlain();
    }
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchmain
