// Resizing a 24-megapixel JPEG to 2048 × 2048 by fill, encoded as JPEG at quality 90:
//   ImageProcessing::resize                 the library's path, from bytes in memory
//   vips_thumbnail_buffer                   libvips's own thumbnailer in this process
//   vipsthumbnail (command)                 the command-line tool on a file, process start included
// The source is made at start-up (a gradient with noise, 6000 × 4000) and written to a temporary
// folder for the command. Run with --benchmark_min_time=… to taste; compare the real times.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <vips/vips8>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "camera_jpeg.hpp"
#include "tolms/core/image_processing.hpp"

namespace {

using vips::VImage;

constexpr int kSourceWidth = 6000;
constexpr int kSourceHeight = 4000;
constexpr int kTarget = 2048;

struct Source {
    std::string jpeg;
    std::filesystem::path folder;
    std::filesystem::path file;

    Source() {
        if (VIPS_INIT("tolms_bench") != 0) {
            std::abort();
        }
        jpeg = cameraLikeJpeg(kSourceWidth, kSourceHeight);

        char pattern[] = "tolms-bench-XXXXXX";
        const std::string base = (std::filesystem::path(g_get_tmp_dir()) / pattern).string();
        std::string templ = base;
        if (g_mkdtemp(templ.data()) == nullptr) {
            std::abort();
        }
        folder = templ;
        file = folder / "source.jpg";
        std::ofstream(file, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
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

void BM_ImageProcessingResizeFill(benchmark::State& state) {
    const std::string& jpeg = source().jpeg;
    for (auto _ : state) {
        auto resized = tolms::ImageProcessing::resize(jpeg, kTarget, kTarget, tolms::ImageFormat::jpeg,
                                                      tolms::ScaleMode::fill, tolms::Color::black());
        if (!resized) {
            state.SkipWithError(resized.error().description().c_str());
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
    const Source& shared = source();
    const std::string output = (shared.folder / "thumb.jpg").string();
    const std::string command = "vipsthumbnail '" + shared.file.string() +
                                "' --size 2048x2048 --smartcrop centre -o '" + output + "[Q=90]' 2>/dev/null";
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

BENCHMARK(BM_ImageProcessingResizeFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnailBufferFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailCommandFill)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
