// Saving a 10,000-shape canvas in the live editor: an edit in the page ("documentDidChange") until
// the collection file is renamed into place, and how long the main thread is kept from its loop
// meanwhile (a frame is lost beyond 16 ms).
//
//   scripts/with-session.sh build/bin/canvas_save_bench [benchmark flags]
//
// Each iteration adds a text shape through the page's own function, as a finished text generation
// does; the session saves after its edit delay. Reported: the whole time (with the edit delay), the
// save after the delay, and the main thread's longest stall and its stalls summed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <string>

#include "../measuring.hpp"
#include "page/real_page.hpp"

namespace {

using namespace tamsel::bench;
namespace functions = tamsel::canvas::page::functions;

void SaveAfterAnEdit(benchmark::State& state) {
    if (!pageIsBuilt()) {
        state.SkipWithError("the page is not built");
        return;
    }
    const std::string& document = benchDocument();
    LiveCanvas canvas(&document);
    canvas.start();
    if (!canvas.waitUntilLoaded()) {
        state.SkipWithError("the document did not load");
        return;
    }
    // Whatever the load set going settles first.
    waitUntil([] { return false; }, 3s);
    // The editor takes no new shape on a page that holds 4,000 already (it drops it without a word),
    // so the edits go to a page of their own; the document saved is still the whole canvas.
    bool pageMade = false;
    canvas.coordinator().channel().call<functions::TldrawCreatePage>({.name = "Edits"},
                                                                     [&](const auto&) { pageMade = true; });
    waitUntil([&] { return pageMade; }, 300s);
    if (!pageMade) {
        state.SkipWithError("no page for the edits");
        return;
    }

    RenameWatch renames(canvas.canvasFile().parent_path(), canvas.canvasFile().filename().string());
    MainThreadStalls stalls;
    std::optional<Clock::time_point> changed;
    auto connection = canvas.coordinator().pageMessages().documentChanged.connect([&] {
        if (!changed) changed = Clock::now();
    });
    int saves = 0;
    auto saved = canvas.session().saveFinished.connect([&](bool) { ++saves; });
    double longestStall = 0;
    double blocked = 0;
    double afterDelay = 0;
    int shape = 0;
    for (auto _ : state) {
        changed.reset();
        const int savesBefore = saves;
        stalls.start();
        canvas.coordinator().channel().call<functions::KivoCreateTldrawTextShape>(
            {.text = "Edit " + std::to_string(++shape),
             .x = 100.0 * shape,
             .y = -400,
             .width = 200,
             .interactionId = tamsel::platform::Uuid::random()});
        std::optional<Clock::time_point> renamed;
        waitUntil(
            [&] {
                if (changed && !renamed) renamed = renames.renamedSince(*changed);
                return renamed && saves > savesBefore;
            },
            120s);
        stalls.stop();
        if (!renamed) {
            state.SkipWithError("the edit was not saved");
            break;
        }
        const double total = millisecondsBetween(*changed, *renamed);
        state.SetIterationTime(total / 1000);
        afterDelay += total - static_cast<double>(canvas.session().editDelay().count());
        longestStall = std::max(longestStall, stalls.longestMilliseconds());
        blocked += stalls.blockedMilliseconds();
        std::printf("edit %d: renamed after %.0f ms, main thread stalled %.1f ms at most, %.1f ms in all\n", shape,
                    total, stalls.longestMilliseconds(), stalls.blockedMilliseconds());
        std::fflush(stdout);
    }
    connection.disconnect();
    saved.disconnect();
    const auto runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["document_MB"] = static_cast<double>(document.size()) / 1e6;
    state.counters["save_after_delay_ms"] = afterDelay / runs;
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["stalled_ms_per_save"] = blocked / runs;
}
BENCHMARK(SaveAfterAnEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    startGtk();
    benchmark::Initialize(&argc, argv);
    const int status = runBenchmarks();
    benchmark::Shutdown();
    return status;
}
