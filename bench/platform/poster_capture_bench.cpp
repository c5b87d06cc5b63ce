// Poster capture of a 4K H.264 clip against the ffmpeg command line doing the same job
// (`ffmpeg -ss T -i clip -frames:v 1 poster.jpg`): open, seek to the key frame before T, decode up
// to T, encode one JPEG. Run: build/bin/tamsel_platform_bench --benchmark_filter=Poster
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "../measuring.hpp"
#include "platform/logger.hpp"
#include "platform/media/video_poster_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kPosterTime = 2.5;

// One clip for the whole run: 4 s of 3840x2160 (320x180 in a tiny run) at 30 fps, a key frame every
// second.
const tamsel::testing::TempDir& clipFolder() {
    static const auto folder = [] {
        auto made = std::make_unique<tamsel::testing::TempDir>("tamsel-bench-poster-");
        tamsel::testing::writeTestVideo(*made / "clip.mp4",
                                        tamsel::testing::TestVideo{.width = tamsel::bench::sized(3840, 320),
                                                                   .height = tamsel::bench::sized(2160, 180),
                                                                   .frameCount = 120,
                                                                   .frameRate = {30, 1},
                                                                   .encoder = "libx264",
                                                                   .bitRate = 20'000'000,
                                                                   .keyFrameInterval = 30,
                                                                   .detailed = true});
        return made;
    }();
    return *folder;
}

void BM_PosterCapture4K(benchmark::State& state) {
    const auto& folder = clipFolder();
    tamsel::platform::LogCapture quiet;
    for (auto _ : state) {
        // A fresh service each time: the same time again would be skipped as already captured.
        tamsel::platform::VideoPosterCaptureService service(folder.path());
        if (!service.capturePosterFrame("clip.mp4", kPosterTime)) {
            state.SkipWithError("capture failed");
            return;
        }
    }
}
BENCHMARK(BM_PosterCapture4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tamsel::bench::iterations(10));

void BM_FfmpegCommandLine4K(benchmark::State& state) {
    const auto& folder = clipFolder();
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const std::string command = fmt::format("ffmpeg -nostdin -v error -y -ss {} -i '{}' -frames:v 1 '{}'", kPosterTime,
                                            (folder / "clip.mp4").string(), (folder / "cli_poster.jpg").string());
    tamsel::bench::timeCommand(state, command, "ffmpeg");
}
BENCHMARK(BM_FfmpegCommandLine4K)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(10));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
