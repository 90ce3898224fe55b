// Timing shared by the benchmark programs: each benchmark's loop is timed, and ratios of two
// benchmarks are printed at exit from the median of the runs with the most iterations (the
// shorter runs only found the iteration count).
//
// The ratios go to standard error, so that standard output holds only what Google Benchmark
// writes there: with --benchmark_format=json it stays one JSON document for the tools that read
// it (compare.py, jq), and --benchmark_out works as usual.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

class RunTimes {
public:
    void Record(const std::string& sName, std::int64_t nIterations, double dSeconds) {
        Runs& runs = m_runs[sName];
        if (nIterations > runs.nIterations) {
            runs = Runs{nIterations, {}};
        }
        if (nIterations == runs.nIterations) {
            runs.seconds.push_back(dSeconds);
        }
    }
    bool Empty() const { return m_runs.empty(); }
    // Starts a block of ratios on standard error, after whatever the benchmark has written.
    static void PrintHeading(const char* pHeading) {
        std::cout.flush();
        std::fflush(stdout);
        std::fprintf(stderr, "\n%s\n", pHeading);
    }
    // Prints a's time over b's when both ran.
    void PrintRatio(const std::string& a, const std::string& b, const char* pNote = "") const {
        double dRatio = 0;
        if (Ratio(a, b, dRatio)) {
            std::fprintf(stderr, "  %-30s / %-30s %8.2f %s\n", a.c_str(), b.c_str(), dRatio, pNote);
        }
    }
    // Prints a's time over b's and whether it is at most dLimit, when both ran.
    void PrintTarget(const std::string& a, const std::string& b, double dLimit) const {
        double dRatio = 0;
        if (Ratio(a, b, dRatio)) {
            std::fprintf(stderr, "  %-30s / %-30s %8.2f target <= %.2g: %s\n", a.c_str(), b.c_str(),
                         dRatio, dLimit, dRatio <= dLimit ? "met" : "MISSED");
        }
    }

private:
    struct Runs {
        std::int64_t nIterations = 0;
        std::vector<double> seconds;
    };
    bool Ratio(const std::string& a, const std::string& b, double& dRatio) const {
        auto ia = m_runs.find(a);
        auto ib = m_runs.find(b);
        if (ia == m_runs.end() || ib == m_runs.end()) {
            return false;
        }
        dRatio = Median(ia->second.seconds) / Median(ib->second.seconds);
        return true;
    }
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, Runs> m_runs;
};

// Times the loop around one benchmark's iterations and records it when it goes, unless the
// benchmark stopped with an error.
class LoopClock {
public:
    LoopClock(benchmark::State& state, std::string sName, RunTimes& times)
        : m_state(state), m_sName(std::move(sName)), m_times(times) {}
    ~LoopClock() {
        if (m_state.iterations() > 0 && !m_state.error_occurred()) {
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - m_start;
            m_times.Record(m_sName, std::int64_t(m_state.iterations()),
                           d.count() / double(m_state.iterations()));
        }
    }

private:
    benchmark::State& m_state;
    std::string m_sName;
    RunTimes& m_times;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Runs fnRun once untimed, then times it over the benchmark's iterations as sName; the
// benchmark stops with pszError at the first run that fails. The untimed run: the first large
// allocations of a process are the slowest (fresh pages from the kernel), and that is not what a
// repeated run costs.
template <typename Fn>
void TimeRuns(benchmark::State& state, const std::string& sName, RunTimes& times,
              const char* pszError, Fn&& fnRun) {
    fnRun();
    LoopClock clock(state, sName, times);
    for (auto _ : state) {
        if (!fnRun()) {
            state.SkipWithError(pszError);
            break;
        }
    }
}

// The floor of a load of nBytes of pixels: copying them once, timed as sName.
inline void TimeCopyFloor(benchmark::State& state, const std::string& sName, RunTimes& times,
                          std::size_t nBytes) {
    std::vector<std::uint8_t> from(nBytes, 1);
    std::vector<std::uint8_t> to(nBytes, 0);
    LoopClock clock(state, sName, times);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), nBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
