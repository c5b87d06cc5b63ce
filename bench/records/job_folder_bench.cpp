// Building a job folder whose input is a 1 GiB video (copied into "inputs" and hashed) against
// `sha256sum` of the same file, with the peak resident memory the build adds (0 where the kernel
// refuses the reset through /proc/self/clear_refs).
// Run: build/bin/job_folder_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "../measuring.hpp"
#include "platform/logger.hpp"
#include "records/ruck_pack.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tamsel::records::Ruck;
using tamsel::records::RuckPack;
using tamsel::records::Tolm;

// Both sizes are whole multiples of the 1 MiB block written below, so the file comes out at
// exactly this length: 1024 blocks in a full run, one in a tiny run. Another size would be rounded
// up to the next block.
const std::uint64_t kVideoBytes = tamsel::bench::sized(1ull << 30, 1ull << 20);

// The first call builds the folder and later calls return the same one, so both benchmarks read
// the same file. Each calls it ahead of its timed part, which keeps the writing out of the
// figures.
const tamsel::testing::TempDir& workspace() {
    static const auto folder = [] {
        auto made = std::make_unique<tamsel::testing::TempDir>("tamsel-bench-pack-");
        fs::create_directories(*made / "assets");
        // An ofstream does not create missing directories, hence the call before it. It is closed
        // when the lambda returns, so the data is flushed before a benchmark opens the file.
        std::ofstream out(*made / "assets" / "video.mp4", std::ios::binary);
        // The fixed seed gives the same bytes in every run.
        std::mt19937_64 random(42);
        std::string block(1 << 20, '\0');
        for (std::uint64_t written = 0; written < kVideoBytes; written += block.size()) {
            // The block length must stay a multiple of 8, or the last memcpy would write past its
            // end.
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t word = random();
                std::memcpy(block.data() + i, &word, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return made;
    }();
    return *folder;
}

void BM_JobFolderWith1GiBVideo(benchmark::State& state) {
    const auto& folder = workspace();
    tamsel::platform::LogCapture quiet;
    const Tolm video{
        tamsel::platform::Uuid::random(),      Tolm::Kind::video,
        "http://localhost:1/assets/video.mp4", std::nullopt,
        std::chrono::system_clock::now(),      {{"fileURL", "file://" + (folder / "assets" / "video.mp4").string()}}};
    double peakAdded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ruck ruck;
        ruck.id = tamsel::platform::Uuid::random();
        ruck.interactionId = tamsel::platform::Uuid::random();
        // Made anew in each iteration, just before the build, so that the peak is counted from
        // here.
        const tamsel::bench::PeakAboveStart memory;
        state.ResumeTiming();

        const auto pack = RuckPack::build(ruck, {video}, folder.path(), {});

        state.PauseTiming();
        if (!pack) {
            state.SkipWithError(pack.error().message().c_str());
            return;
        }
        // Keeps the largest peak of the iterations, not their mean.
        if (memory.reset()) peakAdded = std::max(peakAdded, memory.bytes());
        // Removed while the clock is stopped; otherwise three full iterations would leave three 1
        // GiB copies on disk.
        fs::remove_all(pack->dir);
        state.ResumeTiming();
    }
    state.counters["peak_added_MiB"] = peakAdded / (1024.0 * 1024.0);
}
// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_JobFolderWith1GiBVideo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

void BM_Sha256sumOfTheSameFile(benchmark::State& state) {
    const auto& folder = workspace();
    const std::string command = fmt::format("sha256sum '{}' >/dev/null", (folder / "assets" / "video.mp4").string());
    tamsel::bench::timeCommand(state, command, "sha256sum");
}
BENCHMARK(BM_Sha256sumOfTheSameFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(3));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
