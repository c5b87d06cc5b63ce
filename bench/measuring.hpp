#pragma once

// What the benches measure alike: the process's resident memory as the kernel reports it (how much
// a transfer or a run adds above the level it started from), the CPU time of a process with the
// processes it started, sending rates, and the time of an outside command a bench compares itself
// with.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tamsel::bench {

// The middle of the values, or the mean of the two middle ones.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Resident memory in bytes: the current level ("VmRSS") or the peak since the last reset ("VmHWM").
inline std::uint64_t memoryStatus(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size())) * 1024;
        }
    }
    return 0;
}

// The peak resident memory above the level when it was made: it starts a new peak measurement.
class PeakAboveStart {
public:
    PeakAboveStart() : before_(memoryStatus("VmRSS")) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        reset_ = clear.good();
    }

    // Whether the kernel took the reset; without it the peak may be one from before.
    bool reset() const { return reset_; }

    // Bytes; nothing when the peak never rose above the start.
    double bytes() const {
        const std::uint64_t peak = memoryStatus("VmHWM");
        return peak > before_ ? static_cast<double>(peak - before_) : 0.0;
    }

private:
    std::uint64_t before_;
    bool reset_ = false;
};

// The user and system CPU time of process `root` and of all its descendants (a window's WebKit
// processes are its window's), in clock ticks by process id, as /proc gives them now.
inline std::map<int, std::uint64_t> cpuTicksOfTree(int root) {
    std::map<int, int> parents;
    std::map<int, std::uint64_t> ticks;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;  // it has ended meanwhile
        // The command name in parentheses may hold spaces and parentheses of its own.
        const auto nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(line.substr(nameEnd + 1));
        std::vector<std::string> after(13);
        for (auto& field : after) fields >> field;
        if (!fields) continue;
        const int pid = std::stoi(name);
        // After the name: state, parent, …, the user time 12th and the system time 13th.
        parents[pid] = std::stoi(after[1]);
        ticks[pid] = std::stoull(after[11]) + std::stoull(after[12]);
    }
    std::map<int, std::uint64_t> tree;
    for (const auto& [pid, cpu] : ticks) {
        for (int at = pid, steps = 0; at > 0 && steps < 64; ++steps) {
            if (at == root) {
                tree[pid] = cpu;
                break;
            }
            const auto parent = parents.find(at);
            if (parent == parents.end()) break;
            at = parent->second;
        }
    }
    return tree;
}

// The CPU seconds a tree spent between two readings: all of a process that started between them,
// nothing of one that ended between them (the readings are meant for a tree that keeps running).
inline double cpuSecondsBetween(const std::map<int, std::uint64_t>& before, const std::map<int, std::uint64_t>& after) {
    std::uint64_t spent = 0;
    for (const auto& [pid, cpu] : after) {
        const auto earlier = before.find(pid);
        spent += earlier != before.end() && earlier->second <= cpu ? cpu - earlier->second : cpu;
    }
    return static_cast<double>(spent) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string loadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline double megabytesPerSecond(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// Runs `command` once an iteration, its time the iteration's time; `afterEach` tidies up after
// each run, untimed. A run that fails skips the bench with "<what> failed".
inline void timeCommand(benchmark::State& state, const std::string& command, const std::string& what,
                        const std::function<void()>& afterEach = {}) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError((what + " failed").c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (afterEach) {
            afterEach();
        }
    }
}

// Runs the benchmarks the command line chose, reported as the flags ask, and gives the process's
// exit status: 1 when a benchmark ended with an error, that is when what it measures did not
// happen, so that a script or a person reading only the status is not told that it passed.
inline int runBenchmarks() {
    class Watching final : public benchmark::BenchmarkReporter {
    public:
        explicit Watching(benchmark::BenchmarkReporter* shown) : shown_(shown) {}
        bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& run : runs) failed_ = failed_ || run.error_occurred;
            shown_->ReportRuns(runs);
        }
        void Finalize() override { shown_->Finalize(); }
        bool failed() const { return failed_; }

    private:
        benchmark::BenchmarkReporter* shown_;
        bool failed_ = false;
    };
    // The library keeps the reporter it makes.
    Watching watching(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&watching);
    if (watching.failed()) {
        std::fputs("a benchmark failed: what it measures did not happen, so its figures do not count\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace tamsel::bench

// BENCHMARK_MAIN, with the exit status of runBenchmarks.
#define TAMSEL_BENCHMARK_MAIN()                                           \
    int main(int argc, char** argv) {                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        const int status = tamsel::bench::runBenchmarks();                \
        benchmark::Shutdown();                                            \
        return status;                                                    \
    }                                                                     \
    int main(int, char**)
