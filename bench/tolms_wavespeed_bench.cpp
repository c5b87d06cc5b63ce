// A Wavespeed upload of a 500 MiB video from disk, against `curl -F` of the same file.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_wavespeed_bench && build/bin/tolms_wavespeed_bench
//
// The adapter sends the file as it reads it (uploadVideoFile), so the peak resident memory above
// the level before the upload should stay near the transfer's buffers, far below the file's size
// (aim: under 64 MiB). The server runs in a child process and throws the body away, so only the
// client is measured. Counters: that peak in MiB and the sending rate; the curl run gives the
// rate the loopback and the disk allow.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "discarding_server.hpp"
#include "measuring.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"

namespace {

const std::uint64_t kVideoSize = tamsel::bench::sized(500ULL << 20, 8ULL << 20);

// The video file, written once per process in pieces (never whole in memory).
const std::filesystem::path& videoFile() {
    static tamsel::testing::TempDir dir("tolms-wavespeed-bench-");
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = dir / "clip.mp4";
        std::ofstream out(file, std::ios::binary);
        constexpr std::size_t kPiece = 8 << 20;
        for (std::uint64_t offset = 0; offset < kVideoSize; offset += kPiece) {
            const std::string piece = tamsel::testing::generatedBytes(offset, kPiece);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        return file;
    }();
    return path;
}

std::string uploadAnswer(std::uint64_t received) {
    return R"({"code":200,"message":"success","data":{"download_url":"https://cdn.test/)" + std::to_string(received) +
           R"("}})";
}

void BM_WavespeedUploadVideoFile500MiB(benchmark::State& state) {
    const std::filesystem::path& file = videoFile();
    tamsel::bench::DiscardingServer server(uploadAnswer);
    const tolms::WavespeedProvider provider = tolms::Tolms::wavespeed(
        "bench-key", tolms::URL::parse("http://127.0.0.1:" + std::to_string(server.port) + "/api/v3"));
    const tolms::RequestModifier auth = provider.withAuth();
    double peakAbove = 0;
    for (auto _ : state) {
        const tamsel::bench::PeakAboveStart memory;
        const auto start = std::chrono::steady_clock::now();
        const auto stored = provider.uploadVideoFile(file, tolms::VideoFormat::mp4, auth, {});
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!stored) {
            state.SkipWithError(stored.error().message().c_str());
            return;
        }
        // The server names the body size it saw: the whole file plus the multipart framing.
        const std::string received = stored->absoluteString().substr(std::string("https://cdn.test/").size());
        if (std::stoull(received) < kVideoSize) {
            state.SkipWithError("the server saw less than the file");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        peakAbove = std::max(peakAbove, memory.bytes());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoSize));
    state.counters["peak_above_start_MiB"] = peakAbove / (1024.0 * 1024.0);
}
BENCHMARK(BM_WavespeedUploadVideoFile500MiB)
    ->Iterations(tamsel::bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_CurlFormUpload500MiB(benchmark::State& state) {
    const std::filesystem::path& file = videoFile();
    tamsel::bench::DiscardingServer server(uploadAnswer);
    const std::string command = "curl -sf -o /dev/null -H 'Expect:' -F 'file=@" + file.string() +
                                ";type=video/mp4' 'http://127.0.0.1:" + std::to_string(server.port) +
                                "/api/v3/media/upload/binary'";
    tamsel::bench::timeCommand(state, command, "curl");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoSize));
}
BENCHMARK(BM_CurlFormUpload500MiB)
    ->Iterations(tamsel::bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

TAMSEL_BENCHMARK_MAIN();
