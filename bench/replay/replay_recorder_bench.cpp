// The replay recorder during a drag of 1,000 shapes: each step of the drag is one canvas change
// (the store diff of every moved shape, as the page's JSON text) and one shape-motion sample of
// all of them. Measured: the caller's (main thread's) time per record call, and how many steps
// and shape records per second the recorder's own thread keeps up with, from the first call until
// the compressed streams are closed. Against it, in the same run: the zstd tool compressing the
// same canvas-change lines from a file.
// Run: build/bin/replay_recorder_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../measuring.hpp"
#include "replay/canvas_replay_recorder.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::replay;

const int kShapes = tamsel::bench::sized(1000, 50);
const int kSteps = tamsel::bench::sized(60, 5);  // one second of a drag at 60 frames a second

std::string shapeRecord(int shape, double dx) {
    return fmt::format(
        R"({{"x":{},"y":{},"rotation":0,"isLocked":false,"opacity":1,"meta":{{}},"id":"shape:s{}","type":"geo",)"
        R"("props":{{"w":120,"h":80,"geo":"rectangle","color":"black","labelColor":"black","fill":"none",)"
        R"("dash":"draw","size":"m","font":"draw","text":"","align":"middle","verticalAlign":"middle","growY":0,)"
        R"("url":"","scale":1,"richText":{{"type":"doc","content":[{{"type":"paragraph"}}]}}}},)"
        R"("parentId":"page:page","index":"a{}","typeName":"shape"}})",
        (shape % 40) * 150 + dx, (shape / 40) * 100 + dx / 2, shape, shape);
}

std::string dragStep(int step) {
    std::string text = R"({"added":{},"updated":{)";
    for (int shape = 0; shape < kShapes; ++shape) {
        if (shape > 0) text += ',';
        text += fmt::format(R"("shape:s{}":[{},{}])", shape, shapeRecord(shape, step * 2.0),
                            shapeRecord(shape, (step + 1) * 2.0));
    }
    return text + R"(},"removed":{}})";
}

std::vector<ShapePose> dragPoses(int step) {
    std::vector<ShapePose> poses;
    poses.reserve(kShapes);
    for (int shape = 0; shape < kShapes; ++shape) {
        const double dx = (step + 1) * 2.0;
        poses.push_back(
            {"shape:s" + std::to_string(shape), (shape % 40) * 150 + dx, (shape / 40) * 100 + dx / 2, 0, 120, 80});
    }
    return poses;
}

struct Shared {
    tamsel::testing::TempDir folder{"tamsel-bench-replay-"};
    fs::path lastSession;
    std::uint64_t lineBytes = 0;
};

Shared& shared() {
    static Shared state;
    return state;
}

void BM_ReplayRecorderDrag(benchmark::State& state) {
    const std::vector<std::string> steps = [] {
        std::vector<std::string> made;
        for (int step = 0; step < kSteps; ++step) made.push_back(dragStep(step));
        return made;
    }();
    std::uint64_t textBytes = 0;
    for (const auto& text : steps) textBytes += text.size();

    double callSeconds = 0;
    double maxCallSeconds = 0;
    double totalSeconds = 0;
    std::int64_t calls = 0;
    int run = 0;
    for (auto _ : state) {
        std::vector<std::string> texts = steps;  // the page hands each text over; copying it is not the recorder's
        std::vector<std::vector<ShapePose>> poses;
        for (int step = 0; step < kSteps; ++step) poses.push_back(dragPoses(step));
        CanvasReplayRecorderOptions options;
        options.folder = shared().folder / fmt::format("session-{}", run++);
        options.collectionSlug = "bench";
        options.clientId = "bench";
        auto recorder = CanvasReplayRecorder::start(options);
        if (!recorder) {
            state.SkipWithError(recorder.error().message().c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < kSteps; ++step) {
            const auto before = std::chrono::steady_clock::now();
            (*recorder)->recordCanvasChange(std::move(texts[step]));
            const auto between = std::chrono::steady_clock::now();
            (*recorder)->recordShapeMotion(std::move(poses[step]));
            const auto after = std::chrono::steady_clock::now();
            const double first = std::chrono::duration<double>(between - before).count();
            const double second = std::chrono::duration<double>(after - between).count();
            callSeconds += first + second;
            maxCallSeconds = std::max({maxCallSeconds, first, second});
            calls += 2;
        }
        const auto finished = (*recorder)->finish().get();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!finished) {
            state.SkipWithError(finished.error().message().c_str());
            return;
        }
        totalSeconds += elapsed;
        state.SetIterationTime(elapsed);
        shared().lastSession = options.folder;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["main_us_per_record"] = callSeconds / static_cast<double>(calls) * 1e6;
    state.counters["main_us_per_shape_record"] = callSeconds / (kSteps * kShapes * iterations) * 1e6;
    state.counters["main_us_max"] = maxCallSeconds * 1e6;
    state.counters["steps_per_s"] = kSteps * iterations / totalSeconds;
    state.counters["shape_records_per_s"] = kSteps * kShapes * iterations / totalSeconds;
    state.counters["input_MB_per_s"] = static_cast<double>(textBytes) * iterations / totalSeconds / 1e6;
}
BENCHMARK(BM_ReplayRecorderDrag)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tamsel::bench::iterations(3));

// The same canvas-change lines the recorder wrote, compressed by the zstd tool from a file.
void BM_ZstdToolSameLines(benchmark::State& state) {
    if (shared().lastSession.empty()) {
        state.SkipWithError("run the recorder bench first");
        return;
    }
    const fs::path lines = shared().folder / "lines.jsonl";
    const fs::path packed = shared().folder / "lines.jsonl.zst";
    if (std::system(fmt::format("zstd -q -dc '{}' > '{}'", (shared().lastSession / "canvas-events.jsonl.zst").string(),
                                lines.string())
                        .c_str()) != 0) {
        state.SkipWithError("zstd -dc failed");
        return;
    }
    const auto bytes = fs::file_size(lines);
    tamsel::bench::timeCommand(state, fmt::format("zstd -q -f -3 '{}' -o '{}'", lines.string(), packed.string()),
                               "zstd", [&] { fs::remove(packed); });
    state.counters["steps_per_s"] = benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["shape_records_per_s"] =
        benchmark::Counter(kSteps * kShapes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["line_MB_per_s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ZstdToolSameLines)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tamsel::bench::iterations(5));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
