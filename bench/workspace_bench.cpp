// Workspace housekeeping on a folder of realistic size. Target: pruning the backups of one
// collection in a "canvas-backups" folder of 5,000 files takes well under 100 ms.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measuring.hpp"
#include "workspace/disk_utils.hpp"

namespace {

namespace fs = std::filesystem;
using tamsel::workspace::BackupPruneClock;
using tamsel::workspace::Date;
using tamsel::workspace::Workspace;
using tamsel::workspace::WorkspaceDiskUtils;

struct Folder {
    fs::path root;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tamsel-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "canvas-backups");
    }
    ~Folder() { fs::remove_all(root); }
};

void restore(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        if (!fs::exists(file)) {
            std::ofstream(file) << "{}";
        }
    }
}

// 5,000 files: backups of "main" every 2 hours for the last ~400 days, with a share of other
// collections' backups and checkpoints mixed in.
void BM_PruneBackups5000(benchmark::State& state) {
    Folder folder;
    const Workspace workspace{folder.root};
    const Date now = std::chrono::system_clock::now();
    std::vector<fs::path> files;
    for (int i = 0; i < 5000; ++i) {
        const Date when = now - std::chrono::hours(2 * i);
        std::string name;
        if (i % 10 == 9) {
            name = WorkspaceDiskUtils::checkpointFileName("main", when);
        } else if (i % 10 == 8) {
            name = WorkspaceDiskUtils::backupFileName("main-ideas", when);
        } else {
            name = WorkspaceDiskUtils::backupFileName("main", when);
        }
        files.push_back(folder.root / "canvas-backups" / name);
    }
    restore(files);
    const BackupPruneClock clock{now, "UTC", "en_US"};
    for (auto _ : state) {
        state.PauseTiming();
        restore(files);
        state.ResumeTiming();
        auto pruned = WorkspaceDiskUtils::pruneBackups(workspace, "main", clock);
        benchmark::DoNotOptimize(pruned);
        state.PauseTiming();
        const bool prunedSome =
            pruned && std::ranges::any_of(files, [](const fs::path& file) { return !fs::exists(file); });
        state.ResumeTiming();
        if (!prunedSome) {
            state.SkipWithError("no backup was pruned");
            break;
        }
    }
}
BENCHMARK(BM_PruneBackups5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same folder once it has been pruned: the listing and the retention decision alone.
void BM_PruneBackupsNothingToDelete(benchmark::State& state) {
    Folder folder;
    const Workspace workspace{folder.root};
    const Date now = std::chrono::system_clock::now();
    std::vector<fs::path> files;
    for (int i = 0; i < 5000; ++i) {
        files.push_back(
            folder.root / "canvas-backups" /
            WorkspaceDiskUtils::backupFileName(i % 2 ? "main" : "other", now - std::chrono::days(31 * (i / 2))));
    }
    restore(files);
    const BackupPruneClock clock{now, "UTC", "en_US"};
    if (!WorkspaceDiskUtils::pruneBackups(workspace, "main", clock)) {
        state.SkipWithError("the backups were not pruned");
        return;
    }
    for (auto _ : state) {
        auto pruned = WorkspaceDiskUtils::pruneBackups(workspace, "main", clock);
        benchmark::DoNotOptimize(pruned);
    }
}
BENCHMARK(BM_PruneBackupsNothingToDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TAMSEL_BENCHMARK_MAIN();
