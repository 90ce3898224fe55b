// Timing shared by the benchmark programs: each benchmark's loop is timed, and ratios of two
// benchmarks are printed at exit from the median of the runs with the most iterations (the
// shorter runs only found the iteration count).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
    // Prints a's time over b's when both ran.
    void PrintRatio(const std::string& a, const std::string& b, const char* pNote = "") const {
        auto ia = m_runs.find(a);
        auto ib = m_runs.find(b);
        if (ia != m_runs.end() && ib != m_runs.end()) {
            std::printf("  %-30s / %-30s %8.2f %s\n", a.c_str(), b.c_str(),
                        Median(ia->second.seconds) / Median(ib->second.seconds), pNote);
        }
    }

private:
    struct Runs {
        std::int64_t nIterations = 0;
        std::vector<double> seconds;
    };
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, Runs> m_runs;
};

// Times the loop around one benchmark's iterations and records it when it goes.
class LoopClock {
public:
    LoopClock(benchmark::State& state, std::string sName, RunTimes& times)
        : m_state(state), m_sName(std::move(sName)), m_times(times) {}
    ~LoopClock() {
        if (m_state.iterations() > 0) {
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
