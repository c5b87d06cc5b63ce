// Normalising a 24-megapixel JPEG reference to a 1584 × 1280 video frame by fill on white (JPEG):
//   ReferenceImageNormalizer::normalize   draw, encode, hash and write the cache file (a miss each time)
//   ReferenceImageNormalizer::normalize   the same target again (a cache hit: one read and one hash)
//   vipsthumbnail (command)                the command-line tool, file to file, process start included
// The aim is to stay within 1.3 times the command's real time on a miss. The source is made at
// start-up (a gradient with noise, 6000 × 4000) and written to a temporary folder.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <vips/vips8>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "camera_jpeg.hpp"
#include "generation/preprocessing/reference_image_normalizer.hpp"
#include "platform/data_url.hpp"

namespace {

using tamsel::generation::ReferenceImageNormalizer;
using vips::VImage;

constexpr int kSourceWidth = 6000;
constexpr int kSourceHeight = 4000;
constexpr int kTargetWidth = 1584;
constexpr int kTargetHeight = 1280;

struct Source {
    std::string jpeg;
    std::filesystem::path folder;
    std::filesystem::path file;
    ReferenceImageNormalizer::ReferenceImage reference;

    Source() {
        if (VIPS_INIT("normalizer_bench") != 0) {
            std::abort();
        }
        jpeg = cameraLikeJpeg(kSourceWidth, kSourceHeight);

        std::string templ = (std::filesystem::path(g_get_tmp_dir()) / "normalizer-bench-XXXXXX").string();
        if (g_mkdtemp(templ.data()) == nullptr) {
            std::abort();
        }
        folder = templ;
        file = folder / "source.jpg";
        std::ofstream(file, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));

        tamsel::records::Tolm tolm;
        tolm.kind = tamsel::records::Tolm::Kind::image;
        tolm.meta["fileURL"] = file.string();
        auto loaded = ReferenceImageNormalizer::loadReference(tolm, std::nullopt);
        if (!loaded) {
            std::abort();
        }
        reference = std::move(*loaded);
    }
    ~Source() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Source& source() {
    static const Source shared;
    return shared;
}

void BM_NormalizeFillMiss(benchmark::State& state) {
    const Source& shared = source();
    const auto cache = shared.folder / "processed";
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
    const auto cache = shared.folder / "processed-hit";
    for (auto _ : state) {
        auto result = ReferenceImageNormalizer::normalize(shared.reference, ReferenceImageNormalizer::FitPolicy::fill,
                                                          ReferenceImageNormalizer::BackgroundMode::white, cache,
                                                          kTargetWidth, kTargetHeight);
        if (!result) {
            state.SkipWithError("normalising failed");
            return;
        }
        benchmark::DoNotOptimize(result->normalizedSha256.data());
    }
}

void BM_VipsthumbnailCommandFill(benchmark::State& state) {
    const Source& shared = source();
    const std::string output = (shared.folder / "thumb.jpg").string();
    const std::string command = "vipsthumbnail '" + shared.file.string() + "' --size " + std::to_string(kTargetWidth) +
                                "x" + std::to_string(kTargetHeight) + " --smartcrop centre -o '" + output +
                                "[Q=93]' 2>/dev/null";
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
        state.SkipWithError("vipsthumbnail is not installed (package libvips-tools)");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_NormalizeFillMiss)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalizeFillHit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailCommandFill)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
