// Saving a big canvas in the live editor, while a person works on it.
//
//   scripts/with-session.sh build-bench/bin/canvas_save_bench [benchmark flags]
//
// SaveAfterAnEdit, on the 10,000-shape document: each iteration adds a text shape through the
// page's own function, as a finished text generation does, and the session saves after its edit
// delay. Measured from the edit until the collection file is renamed into place: the page's
// longest gap between animation frames and the main thread's longest stall. The same edit is then
// made with the saves held, over as long a time, for the gap the canvas has without a save.
// Counters: "frame_gap_ratio" (aim at most 1.5), "frame_gap_ms" (aim at most 33 where the canvas
// without a save draws faster than that), "longest_stall_ms" (the median over the saves of the
// longest stall of each; aim at most 16).
//
// OneShapeEditBySize: the same edit and save on 1,000 shapes and on 50,000 shapes over several
// pages, in one run; "ratio" is the median time from edit to file of the large one over the small
// one's (aim at most 1.2), "save_ms_<n>" the median time after the edit delay.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../measuring.hpp"
#include "canvas_document.hpp"
#include "page/real_page.hpp"

namespace {

using namespace tamsel::bench;
namespace functions = tamsel::canvas::page::functions;

// The page's longest gap between animation frames while it runs.
constexpr std::string_view kStartFrames = R"(
    const frames = { longest: 0, last: performance.now(), running: true };
    const tick = () => {
      if (!frames.running) return;
      const now = performance.now();
      frames.longest = Math.max(frames.longest, now - frames.last);
      frames.last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.benchFrames = frames;
    return true;)";
constexpr std::string_view kStopFrames = R"(
    const frames = window.benchFrames;
    frames.running = false;
    return Math.max(frames.longest, performance.now() - frames.last);)";

// A canvas loaded with `document`, with a page of its own for the edits.
struct EditedCanvas {
    explicit EditedCanvas(const std::string& document) : canvas(&document) {
        canvas.start();
        if (!canvas.waitUntilLoaded()) return;
        // Whatever the load set going settles first.
        waitUntil([] { return false; }, 3s);
        // A full page takes no new shape, so the edits go to a page of their own; the document saved
        // is still the whole one.
        bool pageMade = false;
        canvas.coordinator().channel().call<functions::TldrawCreatePage>({.name = "Edits"},
                                                                         [&](const auto&) { pageMade = true; });
        waitUntil([&] { return pageMade; }, 300s);
        ready = pageMade;
        changes = canvas.coordinator().pageMessages().documentChanged.connect([this] {
            if (!changed) changed = Clock::now();
        });
        saves = canvas.session().saveFinished.connect([this](bool) { ++saveCount; });
    }
    ~EditedCanvas() {
        changes.disconnect();
        saves.disconnect();
    }

    void edit() {
        changed.reset();
        canvas.coordinator().channel().call<functions::KivoCreateTldrawTextShape>(
            {.text = "Edit " + std::to_string(++shape),
             .x = 100.0 * shape,
             .y = -400,
             .width = 200,
             .interactionId = tamsel::platform::Uuid::random()});
    }

    // Makes an edit and waits for its save: the time from the edit to the file, or nothing.
    std::optional<double> editAndSave() {
        const int before = saveCount;
        edit();
        std::optional<Clock::time_point> renamed;
        waitUntil(
            [&] {
                if (changed && !renamed) renamed = renames.renamedSince(*changed);
                return renamed && saveCount > before;
            },
            300s);
        if (!renamed) return std::nullopt;
        return millisecondsBetween(*changed, *renamed);
    }

    bool startFrames() { return runInPage(canvas.view(), kStartFrames).has_value(); }
    std::optional<double> stopFrames() {
        auto longest = runInPage(canvas.view(), kStopFrames);
        if (!longest) return std::nullopt;
        return std::stod(*longest);
    }

    LiveCanvas canvas;
    bool ready = false;
    RenameWatch renames{canvas.canvasFile().parent_path(), canvas.canvasFile().filename().string()};
    std::optional<Clock::time_point> changed;
    int saveCount = 0;
    int shape = 0;
    sigc::connection changes;
    sigc::connection saves;
};

void SaveAfterAnEdit(benchmark::State& state) {
    EditedCanvas edited(benchDocument());
    if (!edited.ready) {
        state.SkipWithError("the document did not load");
        return;
    }
    // The first save after a load reads the whole document; the ones measured follow it.
    if (!edited.editAndSave()) {
        state.SkipWithError("the first edit was not saved");
        return;
    }
    const auto delay = edited.canvas.session().editDelay();
    MainThreadStalls stalls;
    std::vector<double> stallsPerSave;
    std::vector<double> gapsWith;
    std::vector<double> gapsWithout;
    std::vector<double> afterDelay;
    for (auto _ : state) {
        if (!edited.startFrames()) {
            state.SkipWithError("the page did not count its frames");
            break;
        }
        stalls.start();
        const auto saved = edited.editAndSave();
        stalls.stop();
        const auto gap = edited.stopFrames();
        if (!saved || !gap) {
            state.SkipWithError("the edit was not saved");
            break;
        }
        state.SetIterationTime(*saved / 1000);
        // The same edit over as long a time with the saves held.
        edited.canvas.session().setEditDelay(3600s);
        // Without a fresh count, the stop would read the last one's frames as this one's.
        if (!edited.startFrames()) {
            state.SkipWithError("the page did not count its frames");
            break;
        }
        const auto quietFrom = Clock::now();
        edited.edit();
        waitUntil([&] { return millisecondsBetween(quietFrom, Clock::now()) >= *saved; }, 300s);
        const auto quietGap = edited.stopFrames();
        edited.canvas.session().setEditDelay(delay);
        if (!quietGap) {
            state.SkipWithError("the page did not count its frames");
            break;
        }
        gapsWith.push_back(*gap);
        gapsWithout.push_back(*quietGap);
        stallsPerSave.push_back(stalls.longestMilliseconds());
        afterDelay.push_back(*saved - static_cast<double>(delay.count()));
        std::printf(
            "edit %d: saved after %.0f ms; frame gap %.1f ms (%.1f ms without a save); main thread stalled "
            "%.1f ms at most, %.1f ms in all\n",
            edited.shape, *saved, *gap, *quietGap, stalls.longestMilliseconds(), stalls.blockedMilliseconds());
        std::fflush(stdout);
    }
    const double with = median(gapsWith);
    const double without = median(gapsWithout);
    state.counters["document_MB"] = static_cast<double>(benchDocument().size()) / 1e6;
    state.counters["save_after_delay_ms"] = median(afterDelay);
    state.counters["frame_gap_ms"] = with;
    state.counters["frame_gap_without_save_ms"] = without;
    state.counters["frame_gap_ratio"] = without > 0 ? with / without : 0;
    state.counters["longest_stall_ms"] = median(stallsPerSave);
}
BENCHMARK(SaveAfterAnEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(7));

void OneShapeEditBySize(benchmark::State& state) {
    const int kSizes[] = {tamsel::bench::sized(1'000, 100), tamsel::bench::sized(50'000, 400)};
    const int kEdits = tamsel::bench::sized(7, 2);
    double medians[2] = {};
    for (auto _ : state) {
        for (int size = 0; size < 2; ++size) {
            EditedCanvas edited(makeCanvasDocument(false, kSizes[size], 4'000));
            if (!edited.ready || !edited.editAndSave()) {
                state.SkipWithError("the document did not load and save");
                return;
            }
            std::vector<double> times;
            std::vector<double> afterDelay;
            for (int i = 0; i < kEdits; ++i) {
                const auto saved = edited.editAndSave();
                if (!saved) {
                    state.SkipWithError("the edit was not saved");
                    return;
                }
                times.push_back(*saved);
                afterDelay.push_back(*saved - static_cast<double>(edited.canvas.session().editDelay().count()));
            }
            medians[size] = median(times);
            state.counters["save_ms_" + std::to_string(kSizes[size])] = median(afterDelay);
            state.counters["edit_to_file_ms_" + std::to_string(kSizes[size])] = medians[size];
            std::printf("%d shapes: edit to file %.0f ms, save after the delay %.0f ms (medians of %d)\n", kSizes[size],
                        medians[size], median(afterDelay), kEdits);
            std::fflush(stdout);
        }
        state.SetIterationTime(medians[1] / 1000);
    }
    state.counters["ratio"] = medians[0] > 0 ? medians[1] / medians[0] : 0;
}
BENCHMARK(OneShapeEditBySize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tamsel::bench::iterations(1));

}  // namespace

int main(int argc, char** argv) {
    if (!startPageBench(argc, argv)) return 1;
    return runBenchmarks();
}
