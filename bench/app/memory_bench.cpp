// Memory with a 10,000-shape collection open and settled: the proportional set size (PSS, each
// shared page split among the processes mapping it) of all the processes of the application (its
// own process, the web process, the network process and whatever else it started) against that of a
// bare WebKitGTK window that loads the same page and hands the same document to tldraw's
// loadSnapshot. The two run one after the other, never at once, alternating which goes first.
//
//   scripts/with-session.sh build/bin/memory_bench [benchmark flags]
//
// Aim: the application within 1.1 times the bare window (the median of the runs' ratios). The bench
// fails above it, and when a side did not show the document or its processes were not found.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../measuring.hpp"
#include "app/bare_window.hpp"
#include "app/running_app.hpp"
#include "page/real_page.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::bench;

constexpr double kAim = 1.1;
constexpr double kMiB = 1024.0 * 1024.0;

fs::path documentFile;

// What a side's processes hold, by role.
struct Footprint {
    double main = 0;
    double web = 0;
    double network = 0;
    double other = 0;
    bool sawWeb = false;
    bool sawNetwork = false;

    double total() const { return main + web + network + other; }
};

Footprint footprintOf(pid_t root) {
    Footprint footprint;
    for (const auto& [pid, process] : processTreeStat(root)) {
        const auto bytes = kilobyteField(fs::path("/proc") / std::to_string(pid) / "smaps_rollup", "Pss");
        if (!bytes) continue;
        const auto pss = static_cast<double>(*bytes);
        if (pid == root) {
            footprint.main += pss;
        } else if (process.name.starts_with(kWebProcessName)) {
            footprint.web += pss;
            footprint.sawWeb = true;
        } else if (process.name.starts_with(kNetworkProcessName)) {
            footprint.network += pss;
            footprint.sawNetwork = true;
        } else {
            footprint.other += pss;
        }
    }
    return footprint;
}

// The footprint once it holds still: fifteen samples a second apart within 1 % of each other.
// Nothing when the processes were not found or the footprint kept moving for five minutes. A tiny
// run asks three samples, and takes the last one when they kept moving for a minute: it only
// shows that the processes are found and measured.
std::optional<Footprint> settledFootprint(pid_t root) {
    const std::size_t kSamples = tamsel::bench::sized<std::size_t>(15, 3);
    std::vector<Footprint> samples;
    const auto deadline = AppClock::now() + tamsel::bench::sized<std::chrono::seconds>(300s, 60s);
    while (AppClock::now() < deadline) {
        const Footprint footprint = footprintOf(root);
        if (!footprint.sawWeb || !footprint.sawNetwork) return std::nullopt;
        samples.push_back(footprint);
        if (samples.size() >= kSamples) {
            const auto last = std::span(samples).last(kSamples);
            const auto [low, high] = std::ranges::minmax(last | std::views::transform(&Footprint::total));
            if (high - low <= 0.01 * high) return samples.back();
        }
        std::this_thread::sleep_for(1s);
    }
    if (tamsel::bench::tinyRun() && !samples.empty()) return samples.back();
    return std::nullopt;
}

void print(const char* side, const Footprint& footprint) {
    std::printf("%-12s %7.0f MiB  (own process %.0f, web %.0f, network %.0f, other %.0f)\n", side,
                footprint.total() / kMiB, footprint.main / kMiB, footprint.web / kMiB, footprint.network / kMiB,
                footprint.other / kMiB);
    std::fflush(stdout);
}

std::optional<Footprint> bareWindowFootprint() {
    tamsel::testing::TempDir home;
    RunningApp bare(home.path(), "/proc/self/exe", bareWindowArguments(documentFile, true));
    if (!bare.waitFor("ready", 600s)) {
        bare.reportLog();
        return std::nullopt;
    }
    return settledFootprint(bare.pid());
}

std::optional<Footprint> applicationFootprint() {
    const AppHome place(documentFile);
    RunningApp app(place.home.path());
    if (!app.waitFor("event canvasLoaded", 600s) || !waitUntilShapesShow(app)) {
        app.reportLog();
        return std::nullopt;
    }
    auto footprint = settledFootprint(app.pid());
    app.send("quit");
    app.waitForExit(30s);
    return footprint;
}

void SettledMemory(benchmark::State& state) {
    std::vector<double> ratios;
    for (auto _ : state) {
        std::optional<Footprint> bare;
        std::optional<Footprint> app;
        const bool bareFirst = ratios.size() % 2 == 0;
        std::printf("load before: %s\n", loadAverages().c_str());
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == bareFirst) {
                bare = bareWindowFootprint();
                if (!bare) {
                    state.SkipWithError("the bare window did not show the document, or did not settle");
                    return;
                }
                print("bare window", *bare);
            } else {
                app = applicationFootprint();
                if (!app) {
                    state.SkipWithError("the application did not show the document, or did not settle");
                    return;
                }
                print("application", *app);
            }
        }
        ratios.push_back(app->total() / bare->total());
        std::printf("application / bare window: %.3f  (load after: %s)\n", ratios.back(), loadAverages().c_str());
        std::fflush(stdout);
        state.counters["app_MiB"] = app->total() / kMiB;
        state.counters["bare_MiB"] = bare->total() / kMiB;
    }
    state.counters["ratio"] = median(ratios);
    std::printf("application / bare window (median of %zu runs): %.3f, aim %.2f\n", ratios.size(), median(ratios),
                kAim);
    if (median(ratios) > kAim) missAim(fmt::format("the application within {:.2f} times the bare window", kAim));
}
BENCHMARK(SettledMemory)->Iterations(tamsel::bench::iterations(3))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = startAppBench(argc, argv)) return *done;
    const DocumentFile document(benchDocument());
    documentFile = document.path();
    return runBenchmarks();
}
