// Twenty running jobs on the live canvas: their placeholders with the elapsed time that one timer
// sends to the page once a second. Measures the CPU time of this process (the application's side;
// the page runs in a web process of its own) while they run, against the same canvas idle, as a
// share of one core.
//
//   scripts/with-session.sh build/bin/placeholder_ticks_bench [benchmark flags]
//
// The argument is the number of shapes of the open document besides the placeholders: 0 for a new
// collection, 10000 for the shared 10,000-shape document.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../measuring.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "page/real_page.hpp"

namespace {

using namespace tamsel::bench;
using tamsel::platform::Uuid;
using tamsel::records::GenerationContext;
using tamsel::records::GenerationEvent;
using tamsel::records::Ruck;

constexpr int kJobs = 20;
const auto kMeasured = tamsel::bench::sized<std::chrono::seconds>(20s, 2s);

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the main loop as the application does, with nothing polling it, for `duration`.
void runMainLoop(std::chrono::milliseconds duration) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(duration.count()),
        +[](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// This process's CPU time over `duration` of the main loop, as a percentage of one core.
double cpuPercentOver(std::chrono::milliseconds duration) {
    const double before = processCpuSeconds();
    const auto start = Clock::now();
    runMainLoop(duration);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100 * (processCpuSeconds() - before) / wall;
}

// The placeholders the page shows, as a script expression.
constexpr std::string_view kPlaceholders =
    "document.querySelectorAll('.tl-shape[data-shape-type=\"rovaz-placeholder\"]')";

int placeholdersShown(WebKitWebView* view) {
    const auto count = runInPage(view, "return " + std::string(kPlaceholders) + ".length;");
    return count ? std::stoi(*count) : -1;
}

// What the placeholders show, one after another: their elapsed times change it once a second.
// Nothing when the page did not answer within a minute.
std::optional<std::string> placeholderTexts(WebKitWebView* view) {
    const auto texts =
        runInPage(view, "return [..." + std::string(kPlaceholders) + "].map((shape) => shape.textContent).join('|');",
                  nullptr, 60s);
    if (!texts) return std::nullopt;
    return *texts;
}

void TwentyRunningPlaceholders(benchmark::State& state) {
    LiveCanvas canvas(state.range(0) > 0 ? &benchDocument() : nullptr);
    canvas.start();
    if (!canvas.waitUntilLoaded()) {
        state.SkipWithError("the canvas did not load");
        return;
    }
    int saves = 0;
    auto saved = canvas.session().saveFinished.connect([&](bool) { ++saves; });
    for (auto _ : state) {
        runMainLoop(5s);
        const double idle = cpuPercentOver(kMeasured);

        std::vector<std::unique_ptr<tamsel::jobs::GenerationStatusTracker>> jobs;
        for (int i = 0; i < kJobs; ++i) {
            GenerationContext context{
                .interactionId = Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", i + 1)).value(),
                .provider = Ruck::Provider::gemini,
                .outputKind = Ruck::OutputKind::image};
            // Started from one selection: the placeholders cascade beside it, in view.
            context.selectionGeometry =
                tamsel::records::SelectionGeometry{.bounds = tamsel::records::Rect{{100, 100}, {10, 10}}};
            jobs.push_back(std::make_unique<tamsel::jobs::GenerationStatusTracker>(
                context, "Gemini 2.5 Flash Image", canvas.coordinator().generation().notifier()));
            jobs.back()->handle(GenerationEvent::PreparingGeneration{400, 300});
        }
        waitUntil([&] { return placeholdersShown(canvas.view()) == kJobs; }, 60s);
        const int shown = placeholdersShown(canvas.view());
        if (shown != kJobs) {
            for (auto& job : jobs) job->handle(GenerationEvent::CancelingGeneration{});
            state.SkipWithError(fmt::format("{} of {} placeholders were placed", shown, kJobs).c_str());
            break;
        }
        runMainLoop(3s);
        const int savesBefore = saves;
        const auto shownBefore = placeholderTexts(canvas.view());
        const double running = cpuPercentOver(kMeasured);
        const int savesWhileRunning = saves - savesBefore;
        const auto shownAfter = placeholderTexts(canvas.view());
        for (auto& job : jobs) job->handle(GenerationEvent::CancelingGeneration{});
        jobs.clear();
        if (!shownBefore || !shownAfter) {
            state.SkipWithError("the page did not say what its placeholders show");
            break;
        }
        if (*shownAfter == *shownBefore) {
            state.SkipWithError("the placeholders' elapsed times did not move while measured");
            break;
        }

        state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
        state.counters["placeholders"] = shown;
        state.counters["idle_cpu_pct"] = idle;
        state.counters["running_cpu_pct"] = running;
        state.counters["above_idle_pct"] = running - idle;
        state.counters["saves"] = savesWhileRunning;
        std::printf("%d placeholders: %.2f%% of a core, idle %.2f%%, above idle %.2f%%, %d saves in %lld s\n", shown,
                    running, idle, running - idle, savesWhileRunning,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kMeasured).count()));
        std::fflush(stdout);
    }
    saved.disconnect();
}
BENCHMARK(TwentyRunningPlaceholders)
    ->Arg(0)
    ->Arg(kDocumentShapeCount)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(1));

}  // namespace

int main(int argc, char** argv) {
    if (!startPageBench(argc, argv)) return 1;
    return runBenchmarks();
}
