// Loading a 10,000-shape canvas: from the start of the page until the editor shows the document,
// in the live canvas (the application's coordinator loads the active collection once the editor is
// ready) and in a bare web view of the same page that hands the same document straight to
// tldraw's loadSnapshot. Both run in the same process, each view with a web process of its own.
//
//   scripts/with-session.sh build/bin/canvas_load_bench [benchmark flags]
//
// The last line gives the live load's median over the bare load's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../measuring.hpp"
#include "page/real_page.hpp"

namespace {

using namespace tamsel::bench;
namespace canvas = tamsel::canvas;
namespace platform = tamsel::platform;

const std::string& document() {
    return benchDocument();
}

std::vector<double> bareTimes;
std::vector<double> liveTimes;

// Where the time of a load goes, step by step, in a bare page: the page's own load function, and
// tldraw's loadSnapshot followed by the steps the page's load adds.
constexpr std::string_view kSteps = R"(
    const editor = window.bareEditor;
    const steps = [];
    let last = performance.now();
    const step = (name) => { const now = performance.now(); steps.push(`${name} ${Math.round(now - last)} ms`); last = now; };
    const drawn = () => new Promise((resolve) => {
      const check = () => document.querySelector('.tl-shape') ? requestAnimationFrame(resolve) : requestAnimationFrame(check);
      requestAnimationFrame(check);
    });
    if (mode === 'page') {
      window.kivoLoadSnapshot(text);
      step('kivoLoadSnapshot');
    } else {
      const snapshot = JSON.parse(text);
      step('JSON.parse');
      editor.loadSnapshot(snapshot);
      step('loadSnapshot');
      let failed = 0;
      for (const record of editor.store.allRecords()) {
        if (record.typeName !== 'shape') continue;
        try { editor.getShapePageBounds(record); } catch { ++failed; }
      }
      step('page bounds of every shape');
    }
    await drawn();
    step('drawn');
    return steps.join(', ');)";

void LoadStepsInBarePage(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        for (const char* mode : {"tldraw", "page"}) {
            BarePage page;
            if (!page.waitForEditor()) {
                state.SkipWithError("no editor");
                return;
            }
            const std::string body = std::string("const mode = '") + mode + "';" + std::string(kSteps);
            const auto steps = runInPage(page.view, body, &text);
            if (!steps) {
                state.SkipWithError((std::string(mode) + " steps did not run: " + steps.error()).c_str());
                return;
            }
            std::printf("%s: %s\n", mode, steps->c_str());
            std::fflush(stdout);
        }
    }
}
BENCHMARK(LoadStepsInBarePage)->Unit(benchmark::kMillisecond)->Iterations(tamsel::bench::iterations(1));

void BareLoad(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        const auto start = Clock::now();
        BarePage page;
        const auto loaded = page.loadAndDraw(text);
        if (!loaded) {
            state.SkipWithError(("the bare page did not load the document: " + loaded.error()).c_str());
            break;
        }
        const double elapsed = millisecondsBetween(start, Clock::now());
        state.SetIterationTime(elapsed / 1000);
        bareTimes.push_back(elapsed);
        std::printf("bare: %.0f ms, %s shapes on the page\n", elapsed, loaded->c_str());
        std::fflush(stdout);
    }
}
BENCHMARK(BareLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(3));

void LiveLoad(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        LiveCanvas canvas(&text);
        const auto start = Clock::now();
        canvas.start();
        if (!canvas.waitUntilLoaded() || !waitUntilShapesAreDrawn(canvas.view())) {
            state.SkipWithError("the live canvas did not load the document");
            break;
        }
        const double elapsed = millisecondsBetween(start, Clock::now());
        state.SetIterationTime(elapsed / 1000);
        liveTimes.push_back(elapsed);
        std::printf("live: %.0f ms\n", elapsed);
        std::fflush(stdout);
    }
}
BENCHMARK(LiveLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(3));

}  // namespace

int main(int argc, char** argv) {
    if (!startPageBench(argc, argv)) return 1;
    std::printf("document: %.1f MB\n", static_cast<double>(document().size()) / 1e6);
    std::fflush(stdout);
    return runBenchmarks([] {
        if (!bareTimes.empty() && !liveTimes.empty()) {
            std::printf("live / bare (medians): %.0f ms / %.0f ms = %.2f\n", median(liveTimes), median(bareTimes),
                        median(liveTimes) / median(bareTimes));
        }
    });
}
