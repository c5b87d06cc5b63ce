// Snapshot processing, the store model and the shape parser on a 10,000-shape document made from the shapes of a
// snapshot written by the real canvas page (tests/fixtures/canvas/all-kinds.json).
//
//   canvas_model_bench [--write-document=FILE] [benchmark flags]
//
// --write-document writes the generated document to FILE first, for comparison with other JSON
// readers (bench/canvas_model_vs_node.sh).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "canvas/model/shape_parser.hpp"
#include "canvas/model/snapshot_processor.hpp"
#include "canvas/model/store_snapshot.hpp"
#include "canvas_document.hpp"
#include "measuring.hpp"
#include "platform/logger.hpp"

namespace {

using tamsel::canvas::CanvasSnapshotProcessor;
using tamsel::canvas::ShapeDataParser;

const std::string& document() {
    static const std::string text = tamsel::bench::makeCanvasDocument(false);
    return text;
}

void ProcessUnchangedSnapshot(benchmark::State& state) {
    const std::string& text = document();
    const CanvasSnapshotProcessor processor("/nonexistent-workspace", nullptr);
    if (!processor.process(text)) {
        state.SkipWithError("the document was not processed");
        return;
    }
    for (auto _ : state) {
        auto result = processor.process(text);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ProcessUnchangedSnapshot)->Unit(benchmark::kMillisecond);

void ProcessSnapshotWithInlineAsset(benchmark::State& state) {
    static const std::string text = tamsel::bench::makeCanvasDocument(true);
    const auto workspace = std::filesystem::temp_directory_path() / "tamsel-bench-workspace";
    std::filesystem::create_directories(workspace / "assets");
    tamsel::platform::LogCapture capture;
    const CanvasSnapshotProcessor processor(
        workspace, [](std::string_view, std::string_view) -> std::expected<std::string, std::string> {
            return std::string("asset_inline.png");
        });
    if (!processor.process(text)) {
        state.SkipWithError("the document was not processed");
        return;
    }
    for (auto _ : state) {
        capture.clear();
        auto result = processor.process(text);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    std::filesystem::remove_all(workspace);
}
BENCHMARK(ProcessSnapshotWithInlineAsset)->Unit(benchmark::kMillisecond);

// The parser logs one line per shape of a type it keeps as generic props; the lines are captured
// (and dropped) instead of being written to the terminal.
void ParseShapesOfSnapshot(benchmark::State& state) {
    const std::string& text = document();
    tamsel::platform::LogCapture capture;
    if (ShapeDataParser::parseShapes(ShapeDataParser::shapeRecords(text)).empty()) {
        state.SkipWithError("no shape was parsed");
        return;
    }
    for (auto _ : state) {
        capture.clear();
        const auto records = ShapeDataParser::shapeRecords(text);
        auto shapes = ShapeDataParser::parseShapes(records);
        benchmark::DoNotOptimize(shapes);
    }
}
BENCHMARK(ParseShapesOfSnapshot)->Unit(benchmark::kMillisecond);

void PlaceholderShapesOfSnapshot(benchmark::State& state) {
    const std::string& text = document();
    tamsel::platform::LogCapture capture;
    if (ShapeDataParser::placeholderShapes(text).empty()) {
        state.SkipWithError("no placeholder was found");
        return;
    }
    for (auto _ : state) {
        capture.clear();
        auto shapes = ShapeDataParser::placeholderShapes(text);
        benchmark::DoNotOptimize(shapes);
    }
}
BENCHMARK(PlaceholderShapesOfSnapshot)->Unit(benchmark::kMillisecond);

// The store model over the whole document: what a load reads for its counts.
void DecodeStoreSnapshot(benchmark::State& state) {
    const std::string& text = document();
    if (!tamsel::canvas::Snapshot::decode(text)) {
        state.SkipWithError("the document was not decoded");
        return;
    }
    for (auto _ : state) {
        auto snapshot = tamsel::canvas::Snapshot::decode(text);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeStoreSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string flag = "--write-document=";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with(flag)) {
            std::ofstream(arg.substr(flag.size()), std::ios::binary) << document();
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    return tamsel::bench::runBenchmarks();
}
