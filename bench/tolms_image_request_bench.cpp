// Building the largest request the catalogue sends: Nano Banana's generate-content body with 14
// reference images of 20 MiB each (280 MiB), as the Gemini adapter gets it from the model's
// configuration, and then as the JSON bytes HTTP::jsonBody sends.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_image_request_bench && build/bin/tolms_image_request_bench
//
// Aim: the body built with a peak under twice the images' size above what was held before
// (560 MiB), and no image held twice longer than its own encoding takes.
//
// Peak memory is measured two ways per iteration:
//   heap_peak_MiB   the most heap bytes live at once above the start, counted by this program's
//                   operator new and delete (exact, whatever the allocator keeps for later)
//   rss_peak_MiB    the resident set's high-water mark above the start, after resetting the mark
//                   through /proc/self/clear_refs (0 where the kernel refuses the reset)
// Both are the largest over the iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "heap_peak.hpp"
#include "measuring.hpp"
#include "tolms/core/http.hpp"
#include "tolms/models/nano_banana.hpp"

namespace {

using namespace tolms;

constexpr std::size_t kImageCount = 14;
const std::size_t kImageBytes = tamsel::bench::sized(std::size_t{20} << 20, std::size_t{64} << 10);
constexpr double kMiB = 1024.0 * 1024.0;

const InputBundle& referenceImages() {
    static const InputBundle bundle = [] {
        InputBundle made{.texts = {"the same cat in each of these photos, now in a spacesuit"}};
        for (std::size_t i = 0; i < kImageCount; ++i) {
            Bytes data(kImageBytes, '\0');
            for (std::size_t at = 0; at < data.size(); ++at) {
                data[at] = static_cast<char>((at * 131 + i * 7) >> 3);
            }
            made.images.push_back(PipelineInput::imageData(std::move(data), ImageFormat::png));
        }
        return made;
    }();
    return bundle;
}

// Runs `build` once per iteration and reports time and both peaks; `build` gives the size of what it
// built, 0 when it failed.
template <class Build>
void measure(benchmark::State& state, Build build) {
    const InputBundle& input = referenceImages();
    const GenerationOptions options;
    const ProviderModelConfig config = *NanoBanana().providerConfig(ProviderType::gemini);
    double heapPeak = 0;
    double rssPeak = 0;
    for (auto _ : state) {
        const tamsel::bench::HeapPeakAboveStart heap;
        const tamsel::bench::PeakAboveStart resident;
        std::size_t built = build(config, input, options);
        benchmark::DoNotOptimize(built);
        if (built == 0) {
            state.SkipWithError("no request was built");
            return;
        }
        heapPeak = std::max(heapPeak, heap.bytes() / kMiB);
        if (resident.reset()) {
            rssPeak = std::max(rssPeak, resident.bytes() / kMiB);
        }
    }
    const double images = static_cast<double>(kImageCount * kImageBytes) / kMiB;
    state.counters["images_MiB"] = images;
    state.counters["heap_peak_MiB"] = heapPeak;
    state.counters["rss_peak_MiB"] = rssPeak;
    state.counters["peak_per_image_byte"] = heapPeak / images;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageCount * kImageBytes));
}

// What the model hands the adapter: the body value.
void BM_NanoBananaGeminiBody(benchmark::State& state) {
    measure(state, [](const ProviderModelConfig& config, const InputBundle& input, const GenerationOptions& options) {
        return config.buildRequest(input, options).body.get<GeminiImageRequest>()->contents.size();
    });
}
BENCHMARK(BM_NanoBananaGeminiBody)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(4));

// The body and then its JSON bytes, as the request carries them.
void BM_NanoBananaGeminiBodyBytes(benchmark::State& state) {
    measure(state, [](const ProviderModelConfig& config, const InputBundle& input, const GenerationOptions& options) {
        const auto encoded = HTTP::encodeJSON(config.buildRequest(input, options).body);
        return encoded ? encoded->size() : std::size_t{0};
    });
}
BENCHMARK(BM_NanoBananaGeminiBodyBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(4));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
