// Starting on a 10,000-shape collection: from starting the process until the window shows the
// document's shapes, for the application (its first collection holds the document) and for a
// bare WebKitGTK window that loads the same page and hands the same document to tldraw's
// loadSnapshot. Both are fresh processes of their own in the same run; the bare one is this
// executable started again with "--bare-page <document file>".
//
//   scripts/with-session.sh build/bin/start_bench [benchmark flags]
//
// The last line gives the application's median over the bare window's. Aim: within 1.15.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../measuring.hpp"
#include "app/bare_window.hpp"
#include "app/running_app.hpp"
#include "page/real_page.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::bench;

std::vector<double> bareTimes;
std::vector<double> appTimes;
fs::path documentFile;

// Counts one start, from `start` until now.
void recordStart(benchmark::State& state, const char* label, std::vector<double>& times, AppClock::time_point start) {
    const double elapsed = millisecondsBetween(start, AppClock::now());
    state.SetIterationTime(elapsed / 1000);
    times.push_back(elapsed);
    std::printf("%s: %.0f ms\n", label, elapsed);
    std::fflush(stdout);
}

void BareWindowStart(benchmark::State& state) {
    for (auto _ : state) {
        tamsel::testing::TempDir home;
        const auto start = AppClock::now();
        RunningApp bare(home.path(), "/proc/self/exe", bareWindowArguments(documentFile, false));
        if (!bare.waitFor("ready", 600s)) {
            bare.reportLog();
            state.SkipWithError("the bare window did not show the document");
            return;
        }
        recordStart(state, "bare", bareTimes, start);
    }
}
BENCHMARK(BareWindowStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(3));

void ApplicationStart(benchmark::State& state) {
    for (auto _ : state) {
        const AppHome place(documentFile);
        const auto start = AppClock::now();
        RunningApp app(place.home.path());
        if (!app.waitFor("event canvasLoaded", 600s) || !waitUntilShapesShow(app)) {
            app.reportLog();
            state.SkipWithError("the application did not show the document");
            return;
        }
        recordStart(state, "application", appTimes, start);
        app.send("quit");
        app.waitForExit(30s);
    }
}
BENCHMARK(ApplicationStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(3));

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = startAppBench(argc, argv)) return *done;
    const DocumentFile document(benchDocument());
    documentFile = document.path();
    return runBenchmarks([] {
        if (!bareTimes.empty() && !appTimes.empty()) {
            std::printf("application / bare (medians): %.0f ms / %.0f ms = %.2f\n", median(appTimes), median(bareTimes),
                        median(appTimes) / median(bareTimes));
        }
    });
}
