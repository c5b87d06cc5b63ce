// Normalising a 24-megapixel JPEG reference to a 1584 × 1280 video frame by fill on white (JPEG):
//   ReferenceImageNormalizer::normalize   draw, encode, hash and write the cache file (a miss each time)
//   ReferenceImageNormalizer::normalize   the same target again (a cache hit: one read and one hash)
//   vipsthumbnail (command)                the command-line tool, file to file, process start included
// The aim is to stay within 1.3 times the command's real time on a miss. The source is made at
// start-up (a gradient with noise, 6000 × 4000) and written to a temporary folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera_jpeg.hpp"
#include "generation/preprocessing/reference_image_normalizer.hpp"
#include "measuring.hpp"

namespace {

using tamsel::generation::ReferenceImageNormalizer;

const int kSourceWidth = tamsel::bench::sized(6000, 2000);
const int kSourceHeight = tamsel::bench::sized(4000, 1500);
constexpr int kTargetWidth = 1584;
constexpr int kTargetHeight = 1280;

struct Source {
    CameraJpegFile image{"normalizer_bench", "normalizer-bench", kSourceWidth, kSourceHeight};
    ReferenceImageNormalizer::ReferenceImage reference;

    Source() {
        tamsel::records::Tolm tolm;
        tolm.kind = tamsel::records::Tolm::Kind::image;
        tolm.meta["fileURL"] = image.file.string();
        auto loaded = ReferenceImageNormalizer::loadReference(tolm, std::nullopt);
        if (!loaded) {
            std::abort();
        }
        reference = std::move(*loaded);
    }
};

const Source& source() {
    static const Source shared;
    return shared;
}

void BM_NormalizeFillMiss(benchmark::State& state) {
    const Source& shared = source();
    const auto cache = shared.image.folder / "processed";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
        state.ResumeTiming();
        auto result = ReferenceImageNormalizer::normalize(shared.reference, ReferenceImageNormalizer::FitPolicy::fill,
                                                          ReferenceImageNormalizer::BackgroundMode::white, cache,
                                                          kTargetWidth, kTargetHeight);
        if (!result || result->cacheHit) {
            state.SkipWithError("normalising failed");
            return;
        }
        benchmark::DoNotOptimize(result->normalizedSha256.data());
    }
}

void BM_NormalizeFillHit(benchmark::State& state) {
    const Source& shared = source();
    const auto cache = shared.image.folder / "processed-hit";
    const auto normalize = [&] {
        return ReferenceImageNormalizer::normalize(shared.reference, ReferenceImageNormalizer::FitPolicy::fill,
                                                   ReferenceImageNormalizer::BackgroundMode::white, cache, kTargetWidth,
                                                   kTargetHeight);
    };
    // The miss that fills the cache is not one of the timed hits.
    if (!normalize()) {
        state.SkipWithError("normalising failed");
        return;
    }
    for (auto _ : state) {
        auto result = normalize();
        if (!result || !result->cacheHit) {
            state.SkipWithError(result ? "the cache was not hit" : "normalising failed");
            return;
        }
        benchmark::DoNotOptimize(result->normalizedSha256.data());
    }
}

void BM_VipsthumbnailCommandFill(benchmark::State& state) {
    benchVipsthumbnailFill(state, source().image, kTargetWidth, kTargetHeight, 93);
}

}  // namespace

BENCHMARK(BM_NormalizeFillMiss)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalizeFillHit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailCommandFill)->Unit(benchmark::kMillisecond)->UseManualTime();

TAMSEL_BENCHMARK_MAIN();
