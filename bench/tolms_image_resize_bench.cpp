// Resizing a 24-megapixel JPEG to 2048 × 2048 by fill, encoded as JPEG at quality 90:
//   ImageProcessing::resize                 the library's path, from bytes in memory
//   vips_thumbnail_buffer                   libvips's own thumbnailer in this process
//   vipsthumbnail (command)                 the command-line tool on a file, process start included
// The source is made at start-up (a gradient with noise, 6000 × 4000) and written to a temporary
// folder for the command. Run with --benchmark_min_time=… to taste; compare the real times.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <vips/vips8>

#include <string>

#include "camera_jpeg.hpp"
#include "measuring.hpp"
#include "tolms/core/image_processing.hpp"

namespace {

using vips::VImage;

const int kSourceWidth = tamsel::bench::sized(6000, 3000);
const int kSourceHeight = tamsel::bench::sized(4000, 2000);
constexpr int kTarget = 2048;

const CameraJpegFile& source() {
    static const CameraJpegFile shared("tolms_bench", "tolms-bench", kSourceWidth, kSourceHeight);
    return shared;
}

void BM_ImageProcessingResizeFill(benchmark::State& state) {
    const std::string& jpeg = source().jpeg;
    for (auto _ : state) {
        auto resized = tolms::ImageProcessing::resize(jpeg, kTarget, kTarget, tolms::ImageFormat::jpeg,
                                                      tolms::ScaleMode::fill, tolms::Color::black());
        if (!resized) {
            state.SkipWithError(resized.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(resized->data());
    }
}

void BM_VipsThumbnailBufferFill(benchmark::State& state) {
    const std::string& jpeg = source().jpeg;
    vips_cache_set_max(0);
    for (auto _ : state) {
        VImage thumb =
            VImage::thumbnail_buffer(vips_blob_new(nullptr, jpeg.data(), jpeg.size()), kTarget,
                                     VImage::option()->set("height", kTarget)->set("crop", VIPS_INTERESTING_CENTRE));
        void* buffer = nullptr;
        std::size_t length = 0;
        thumb.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 90));
        benchmark::DoNotOptimize(buffer);
        g_free(buffer);
    }
}

void BM_VipsthumbnailCommandFill(benchmark::State& state) {
    benchVipsthumbnailFill(state, source(), kTarget, kTarget, 90);
}

}  // namespace

BENCHMARK(BM_ImageProcessingResizeFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnailBufferFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailCommandFill)->Unit(benchmark::kMillisecond)->UseManualTime();

TAMSEL_BENCHMARK_MAIN();
