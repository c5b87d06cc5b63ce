// Throughput and memory of the provider library's HTTP layer on loopback.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_http_bench && build/bin/tolms_http_bench
//
// Download: a 1 GiB body generated on the fly by the fake server, streamed to a file by
// HTTP::download, against `curl -o` of the same URL. Counters: bytes per second, and the peak resident memory
// above the level before the transfer (the server runs in this process too, but streams from a
// generator and holds no copy).
//
// Upload: a 500 MiB "video" sent as a multipart file part to a server in a child process that
// discards the body, so that only the client's memory is measured. Counter: peak resident memory
// (the video buffer itself included) as a multiple of the video size, and the sending rate.
//
// The transport flushes a download to disk before renaming it into place (curl -o does not); on
// a busy disk that flush is most of the difference between the two download figures.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "discarding_server.hpp"
#include "measuring.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/core/http.hpp"

namespace {

const std::uint64_t kDownloadSize = tamsel::bench::sized(1ULL << 30, 1ULL << 20);
const std::size_t kVideoSize = tamsel::bench::sized<std::size_t>(500ULL << 20, 1ULL << 20);

using tamsel::bench::megabytesPerSecond;
using tamsel::bench::PeakAboveStart;

tamsel::testing::FakeHttpServer& downloadServer() {
    static tamsel::testing::FakeHttpServer server;
    static const bool scripted = [] {
        tamsel::testing::StreamedBody body;
        body.size = kDownloadSize;
        body.chunked = false;
        body.chunkSize = 256 * 1024;
        server.answer("GET", "/big.bin", tamsel::testing::Answer::streamed(body));
        return true;
    }();
    (void)scripted;
    return server;
}

void BM_Download1GiB(benchmark::State& state) {
    auto& server = downloadServer();
    tamsel::testing::TempDir dir("tolms-bench-");
    const auto request = *tolms::HTTP::forURL(server.baseUrl() + "/big.bin");
    double peakAbove = 0;
    for (auto _ : state) {
        const PeakAboveStart memory;
        const auto start = std::chrono::steady_clock::now();
        const auto result = tolms::HTTP::download(request, dir / "big.bin");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        peakAbove = std::max(peakAbove, memory.bytes());
        std::filesystem::remove(dir / "big.bin");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
    state.counters["peak_above_start"] =
        benchmark::Counter(peakAbove, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_Download1GiB)->Iterations(tamsel::bench::iterations(3))->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CurlDownload1GiB(benchmark::State& state) {
    auto& server = downloadServer();
    tamsel::testing::TempDir dir("tolms-bench-");
    // -f: an error answer fails the run instead of being timed as a download.
    const std::string command = "curl -sf -o '" + (dir / "big.bin").string() + "' '" + server.baseUrl() + "/big.bin'";
    tamsel::bench::timeCommand(state, command, "curl", [&] { std::filesystem::remove(dir / "big.bin"); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadSize));
}
BENCHMARK(BM_CurlDownload1GiB)
    ->Iterations(tamsel::bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_MultipartUpload500MiB(benchmark::State& state) {
    tamsel::bench::DiscardingServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/upload";
    double peakRatio = 0;
    double rate = 0;
    for (auto _ : state) {
        const PeakAboveStart memory;
        std::chrono::steady_clock::duration sending{};
        {
            // The caller has the video in memory, as after reading the file, and hands it over.
            tolms::Bytes video = tamsel::testing::generatedBytes(0, kVideoSize);
            const auto request = tolms::HTTP::compose(
                tolms::HTTP::method("POST"), tolms::HTTP::multipartFile("file", "clip.mp4", "video/mp4",
                                                                        std::move(video)))(*tolms::HTTP::forURL(url));
            const auto start = std::chrono::steady_clock::now();
            const auto reply = tolms::HTTP::send(request);
            sending = std::chrono::steady_clock::now() - start;
            if (!reply || *reply != std::to_string(request.body->size())) {
                state.SkipWithError(reply ? "server saw another size" : reply.error().message().c_str());
                return;
            }
        }
        rate = megabytesPerSecond(kVideoSize, sending);
        peakRatio = memory.bytes() / static_cast<double>(kVideoSize);
    }
    state.counters["peak_x_file_size"] = peakRatio;
    state.counters["send_MB/s"] = rate;
}
BENCHMARK(BM_MultipartUpload500MiB)
    ->Iterations(tamsel::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

TAMSEL_BENCHMARK_MAIN();
