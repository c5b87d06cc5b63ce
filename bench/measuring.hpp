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
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tiny_run.hpp"

namespace tamsel::bench {

// The middle of the values, or the mean of the two middle ones.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bytes of the "<field>: <n> kB" line of the /proc file `file`; nothing without such a line
// (or when the process it speaks of has ended).
inline std::optional<std::uint64_t> kilobyteField(const std::filesystem::path& file, std::string_view field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return std::nullopt;
}

// Resident memory in bytes: the current level ("VmRSS") or the peak since the last reset ("VmHWM").
inline std::uint64_t memoryStatus(const char* field) {
    return kilobyteField("/proc/self/status", field).value_or(0);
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

// A process as its /proc/<pid>/stat gives it.
struct ProcessStat {
    std::string name;                 // the command name, cut to 15 bytes as the kernel keeps it
    std::vector<std::string> fields;  // the fields after the name: state, parent, …
};

// Process `root` and all its descendants (a window's WebKit processes are its window's), as /proc
// gives them now.
inline std::map<int, ProcessStat> processTreeStat(int root) {
    std::map<int, int> parents;
    std::map<int, ProcessStat> stats;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;  // it has ended meanwhile
        // The command name in parentheses may hold spaces and parentheses of its own.
        const auto nameStart = line.find('(');
        const auto nameEnd = line.rfind(')');
        if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart) continue;
        std::istringstream fields(line.substr(nameEnd + 1));
        ProcessStat stat{.name = line.substr(nameStart + 1, nameEnd - nameStart - 1),
                         .fields = std::vector<std::string>(13)};
        for (auto& field : stat.fields) fields >> field;
        if (!fields) continue;
        const int pid = std::stoi(name);
        parents[pid] = std::stoi(stat.fields[1]);
        stats[pid] = std::move(stat);
    }
    std::map<int, ProcessStat> tree;
    for (auto& [pid, stat] : stats) {
        for (int at = pid, steps = 0; at > 0 && steps < 64; ++steps) {
            if (at == root) {
                tree[pid] = std::move(stat);
                break;
            }
            const auto parent = parents.find(at);
            if (parent == parents.end()) break;
            at = parent->second;
        }
    }
    return tree;
}

// The user and system CPU time of each process of `tree`, in clock ticks by process id.
inline std::map<int, std::uint64_t> cpuTicks(const std::map<int, ProcessStat>& tree) {
    std::map<int, std::uint64_t> ticks;
    // After the name, the user time is the 12th field and the system time the 13th.
    for (const auto& [pid, stat] : tree) ticks[pid] = std::stoull(stat.fields[11]) + std::stoull(stat.fields[12]);
    return ticks;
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

// The aims the benchmarks of this run missed, each said as what was missed.
inline std::vector<std::string>& missedAims() {
    static std::vector<std::string> aims;
    return aims;
}

// Notes that a benchmark's figures, measured as they should be, miss its aim `what`: the run fails
// at its end, and the figures stand.
// The exit status of a bench that cannot measure on this machine (a tool it compares against is
// missing): the test command counts it as skipped, not passed.
inline constexpr int kSkipped = 77;

inline void missAim(std::string what) {
    missedAims().push_back(std::move(what));
}

// Runs the benchmarks the command line chose, reported as the flags ask, ends the benchmark library,
// runs `summary` (a bench's figures over all its runs, which may miss an aim) and gives the
// process's exit status: 1 when a benchmark ended with an error, that is when what it measures did
// not happen, when none ran or one ran no iteration, or when an aim was missed, each said on
// standard error, so that a script or a person reading only the status is not told that it passed.
// A tiny run's figures are not a measurement: its missed aims are said, not failed.
inline int runBenchmarks(const std::function<void()>& summary = {}) {
    class Watching final : public benchmark::BenchmarkReporter {
    public:
        explicit Watching(benchmark::BenchmarkReporter* shown) : shown_(shown) {}
        bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& run : runs) {
                if (run.error_occurred) {
                    failed_.push_back(run.benchmark_name() + ": " + run.error_message);
                } else if (run.run_type == Run::RT_Iteration && run.iterations == 0) {
                    failed_.push_back(run.benchmark_name() + ": no iteration ran");
                }
            }
            shown_->ReportRuns(runs);
        }
        void Finalize() override { shown_->Finalize(); }
        const std::vector<std::string>& failed() const { return failed_; }

    private:
        benchmark::BenchmarkReporter* shown_;
        std::vector<std::string> failed_;
    };
    // The library keeps the reporter it makes.
    Watching watching(benchmark::CreateDefaultDisplayReporter());
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&watching);
    benchmark::Shutdown();
    if (summary) summary();
    for (const auto& failure : watching.failed()) {
        std::fprintf(stderr, "%s: what it measures did not happen, so its figures do not count\n", failure.c_str());
    }
    if (ran == 0) std::fprintf(stderr, "no benchmark ran: the filter chose none\n");
    const bool aimsCount = !tinyRun();
    for (const auto& aim : missedAims()) {
        std::fprintf(stderr, "aim missed%s: %s\n", aimsCount ? "" : " (a tiny run, not judged)", aim.c_str());
    }
    return watching.failed().empty() && ran > 0 && (missedAims().empty() || !aimsCount) ? 0 : 1;
}

}  // namespace tamsel::bench

// BENCHMARK_MAIN, with the exit status of runBenchmarks.
#define TAMSEL_BENCHMARK_MAIN()                                           \
    int main(int argc, char** argv) {                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        return tamsel::bench::runBenchmarks();                            \
    }                                                                     \
    int main(int, char**)
