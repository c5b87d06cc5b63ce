// A long text on the live canvas. TextShapeOfLength hands the page's text-shape function a text of
// the given number of characters (lines of about 90) and measures until the page answers with the
// shape, until the shape is drawn, and how long the page then takes to answer a call; the longest
// time the window's main thread was kept from its loop is a counter too. TextResultOfTwoMillion
// places a text result of 2,000,000 characters as a finished job's result is placed, through the
// presenter, which gives the shape only the text's beginning.
//
//   scripts/with-session.sh build/bin/text_result_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "../measuring.hpp"
#include "page/real_page.hpp"

namespace {

using namespace tamsel::bench;
namespace canvas = tamsel::canvas;
namespace functions = tamsel::canvas::page::functions;
using tamsel::platform::Uuid;

const Uuid kJob = Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value();

std::string proseOfLength(std::size_t length) {
    static constexpr std::string_view kLine =
        "The lighthouse keeper wrote every evening, a page or two, of weather, ships and gulls.\n";
    std::string text;
    text.reserve(length);
    while (text.size() < length) text.append(kLine.substr(0, std::min(kLine.size(), length - text.size())));
    return text;
}

constexpr std::string_view kTextDrawn = R"(
    await new Promise((resolve) => {
      const check = () => document.querySelector('.tl-shape[data-shape-type="text"]')
        ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(check);
      requestAnimationFrame(check);
    });
    return true;)";

constexpr std::string_view kClear = R"(
    window.bareEditor.deleteShapes([...window.bareEditor.getCurrentPageShapeIds()]);
    return true;)";

struct Placement {
    double answered = 0;
    double drawn = 0;
    double nextAnswer = 0;
    double longestStall = 0;
};

// Places through `place` (which calls back with the shape's id, or nothing) and measures.
template <class Place>
std::optional<Placement> measure(LiveCanvas& live, Place place) {
    MainThreadStalls stalls;
    stalls.start();
    const auto start = Clock::now();
    std::optional<std::optional<std::string>> shape;
    place([&](std::optional<std::string> id) { shape = std::move(id); });
    if (!waitUntil([&] { return shape.has_value(); }, 600s) || !*shape) return std::nullopt;
    Placement placement;
    placement.answered = millisecondsBetween(start, Clock::now());
    if (!runInPage(live.view(), kTextDrawn, nullptr, 600s)) return std::nullopt;
    placement.drawn = millisecondsBetween(start, Clock::now());
    const auto asked = Clock::now();
    if (!runInPage(live.view(), "return 1;")) return std::nullopt;
    placement.nextAnswer = millisecondsBetween(asked, Clock::now());
    stalls.stop();
    placement.longestStall = stalls.longestMilliseconds();
    return placement;
}

void report(benchmark::State& state, const Placement& placement, const char* what) {
    state.SetIterationTime(placement.drawn / 1000);
    state.counters["answered_ms"] = placement.answered;
    state.counters["drawn_ms"] = placement.drawn;
    state.counters["next_answer_ms"] = placement.nextAnswer;
    state.counters["longest_stall_ms"] = placement.longestStall;
    std::printf("%s: answered %.0f ms, drawn %.0f ms, next answer %.0f ms, longest stall %.0f ms\n", what,
                placement.answered, placement.drawn, placement.nextAnswer, placement.longestStall);
    std::fflush(stdout);
}

// Deletes the shapes placed; without it, the next placement would find this one's shape drawn.
bool clear(benchmark::State& state, LiveCanvas& live) {
    if (runInPage(live.view(), kClear)) return true;
    state.SkipWithError("the shapes placed were not deleted");
    return false;
}

bool startCanvas(benchmark::State& state, LiveCanvas& live) {
    live.start();
    if (!live.waitUntilLoaded()) {
        state.SkipWithError("the canvas did not load");
        return false;
    }
    const auto found = runInPage(live.view(), kFindEditor);
    if (!found || *found != "true") {
        state.SkipWithError("no editor");
        return false;
    }
    return true;
}

void TextShapeOfLength(benchmark::State& state) {
    LiveCanvas live;
    if (!startCanvas(state, live)) return;
    const std::string text = proseOfLength(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto placement = measure(live, [&](auto done) {
            live.coordinator().channel().evaluate<functions::KivoCreateTldrawTextShape>(
                {.text = text, .x = 0, .y = 0, .width = 600, .interactionId = kJob},
                [done](auto answer) { done(answer ? std::optional(*answer) : std::nullopt); });
        });
        if (!placement) {
            state.SkipWithError("the text was not placed");
            return;
        }
        report(state, *placement, std::to_string(text.size()).c_str());
        if (!clear(state, live)) return;
    }
}
BENCHMARK(TextShapeOfLength)
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (const int length : {10'000, 30'000, 100'000, 300'000}) {
            if (length == 10'000 || !tamsel::bench::tinyRun()) bench->Arg(length);
        }
    })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(3));

void TextResultOfTwoMillion(benchmark::State& state) {
    LiveCanvas live;
    if (!startCanvas(state, live)) return;
    const tamsel::records::Tolm result{.id = Uuid::random(),
                                       .kind = tamsel::records::Tolm::Kind::text,
                                       .dataRef = proseOfLength(tamsel::bench::sized(2'000'000, 20'000))};
    const canvas::page::PlaceholderBounds bounds{.x = 0, .y = 0, .width = 600, .height = 400};
    for (auto _ : state) {
        const auto placement = measure(live, [&](auto done) {
            live.coordinator().generation().insertGenerationResult(result, kJob, bounds, done);
        });
        if (!placement) {
            state.SkipWithError("the text was not placed");
            return;
        }
        report(state, *placement, (std::to_string(result.dataRef.size()) + " through the presenter").c_str());
        if (!clear(state, live)) return;
    }
}
BENCHMARK(TextResultOfTwoMillion)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(3));

}  // namespace

int main(int argc, char** argv) {
    if (!startPageBench(argc, argv)) return 1;
    return runBenchmarks();
}
