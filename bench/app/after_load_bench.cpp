// Right after a 10,000-shape collection loads, with placeholders of jobs cut short in it (the load
// clears them away): how soon a quit ends, how often the canvas is saved, and how much CPU the
// application spends. The application is the real executable, started fresh each time with its own
// XDG folders; the bare window beside it is a WebKitGTK window that loads the same page and
// document (bare_window.hpp).
// The collection is as the application last saved it while those jobs ran (written through the
// live canvas first); with TAMSEL_BENCH_GENERATED_DOCUMENT set, as generated.
//
//   scripts/with-session.sh taskset -c 6,7 build/bin/after_load_bench [benchmark flags]
//
// Pinned like that, the application, its web processes and the bare window all run on the same
// two cores, whatever else the machine runs on the others.
//
// QuitWithUnsavedEdits: an edit as soon as the collection loaded, or on a canvas left alone for
// 20 s, then the quit a person asks for (what Ctrl+Q activates), timed until the process is gone.
// The edit is a text shape added to the full page, or a new page, which the editor switches to;
// the edit must be in the file. The new page has no aim: switching away from 10,000 shapes keeps
// the editor's view busy for seconds (WebKitGTK, two cores), and the quit right after it waits for
// the end of that drawing before the page can give its changes, whatever the save costs.
// IdleAfterLoad: the CPU time of the application's processes (its own and its WebKit processes)
// over the 10 s after the collection shows (its shapes are there and the frame after them is drawn),
// against the bare window's over the 10 s after it shows the same document so; each iteration starts
// both, one after the other, each first in turn. The placeholders must be gone from the file by the
// end of the 10 s.
//
// Aims, on the medians: the quit right after the new shape within 300 ms; the application's idle
// CPU within 1.1 times the bare window's; from the load to the end of the idle span, one save, the
// one that writes the file without the placeholders the load cleared (no edit asked for any). The
// last lines give the figures with the machine's load, and the program fails when an aim is missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../measuring.hpp"
#include "app/bare_window.hpp"
#include "app/running_app.hpp"
#include "canvas/model/page_contract.hpp"
#include "canvas_document.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::bench;

constexpr int kStalePlaceholders = 30;
const auto kIdleSpan = tamsel::bench::sized<std::chrono::seconds>(10s, 1s);
constexpr double kQuitAimMilliseconds = 300;
// The load changes the file (its placeholders go): that is the one save no edit asked for.
constexpr long kSavesAim = 1;
constexpr double kIdleAimRatio = 1.1;

const std::string kPlaceholder = "rovaz-placeholder";

fs::path documentFile;
std::vector<double> quitRightAfterEdit;
std::vector<double> quitRightAfterPageEdit;
std::vector<double> quitSettled;
std::vector<double> appIdleCpu;
std::vector<double> bareIdleCpu;
std::vector<long> appSaves;

// The benches' document as generated, without its videos and topped up to as many shapes: a video
// whose file is missing shows tldraw's loading spinner, which turns for ever in both windows alike,
// and would be all that the idle windows are measured doing.
std::string documentWithoutVideos() {
    std::string document;
    for (int asked = kDocumentShapeCount, shapes = 0; shapes < kDocumentShapeCount;
         asked += kDocumentShapeCount - shapes) {
        document = withoutShapesOfType(makeCanvasDocument(false, asked), "video");
        shapes = countShapes(document);
    }
    return document;
}

// The edits the quit follows: a text shape added on the full page, as a result arrives, or a page
// of its own, to which the editor switches.
enum class Edit { shape, page };

std::string editCall(Edit edit) {
    namespace functions = tamsel::canvas::page::functions;
    if (edit == Edit::page) {
        using CreatePage = functions::TldrawCreatePage;
        return "call 1 " + std::string(CreatePage::kName) + " " +
               tamsel::platform::jsonValueOf(CreatePage::Arguments{.name = "Unsaved edit"}).dump();
    }
    using CreateText = functions::KivoCreateTldrawTextShape;
    return "call 1 " + std::string(CreateText::kName) + " " +
           tamsel::platform::jsonValueOf(CreateText::Arguments{.text = "Unsaved edit",
                                                               .x = -400,
                                                               .y = -400,
                                                               .width = 300,
                                                               .interactionId = tamsel::platform::Uuid::random()})
               .dump();
}

void QuitWithUnsavedEdits(benchmark::State& state) {
    const auto settle = std::chrono::seconds(state.range(0));
    const Edit edit = state.range(1) == 0 ? Edit::shape : Edit::page;
    for (auto _ : state) {
        const AppHome place(documentFile);
        RunningApp app(place.home.path());
        if (!app.waitFor("event canvasLoaded", 600s)) {
            app.reportLog();
            state.SkipWithError("the document did not load");
            return;
        }
        app.send(editCall(edit));
        const auto made = app.waitForEither("result 1", "error 1", 60s);
        if (!made || made->starts_with("error")) {
            std::fprintf(stderr, "%s\n", made.value_or("no answer").c_str());
            state.SkipWithError("the edit was not made");
            return;
        }
        std::this_thread::sleep_for(settle);
        const auto start = AppClock::now();
        app.send("action 2 app.quit");
        const auto status = app.waitForExit(30s);
        const auto end = AppClock::now();
        const std::string text = tamsel::platform::readFile(place.file).value_or("");
        // The file must still be a document, and hold the edit.
        const bool kept = countShapes(text) >= 0 && text.find("Unsaved edit") != std::string::npos;
        if (status != 0 || !kept) {
            app.reportLog();
            state.SkipWithError(status != 0 ? "the application did not end well" : "the edit is not in the file");
            return;
        }
        const double elapsed = millisecondsBetween(start, end);
        state.SetIterationTime(elapsed / 1000);
        (settle.count() != 0  ? quitSettled
         : edit == Edit::page ? quitRightAfterPageEdit
                              : quitRightAfterEdit)
            .push_back(elapsed);
        std::printf("quit %lld s after %s: %.0f ms (load %s)\n", static_cast<long long>(settle.count()),
                    edit == Edit::page ? "a new page" : "a new shape", elapsed, loadAverages().c_str());
        std::fflush(stdout);
    }
}
BENCHMARK(QuitWithUnsavedEdits)
    ->ArgNames({"settle_s", "page"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({tamsel::bench::sized(20, 3), 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tamsel::bench::iterations(3));

// Whether `tree` holds a web process: the page runs, and the process above it has not ended.
bool showsPage(const std::map<int, ProcessStat>& tree) {
    return std::ranges::any_of(tree,
                               [](const auto& process) { return process.second.name.starts_with(kWebProcessName); });
}

// The CPU seconds of `process` and its descendants over the span after now, while what it writes
// is read (so that it never waits on a full pipe); nothing when its web process was not there at
// both ends of the span.
std::optional<double> idleCpuSeconds(RunningApp& process) {
    const auto before = processTreeStat(process.pid());
    const auto start = AppClock::now();
    const auto deadline = start + kIdleSpan;
    while (AppClock::now() < deadline) {
        const auto remaining = std::chrono::ceil<std::chrono::seconds>(deadline - AppClock::now());
        process.waitFor("", std::min<std::chrono::seconds>(remaining, 1s));
    }
    const auto after = processTreeStat(process.pid());
    if (!showsPage(before) || !showsPage(after)) {
        std::printf("  no web process under %d at the %s of the span\n", process.pid(),
                    showsPage(before) ? "end" : "start");
        return std::nullopt;
    }
    const auto ticksBefore = cpuTicks(before);
    const auto ticksAfter = cpuTicks(after);
    const double seconds = cpuSecondsBetween(ticksBefore, ticksAfter);
    // Which process spent it: the window's own, its web process, or the rest (network and others).
    const auto secondsOf = [&](auto&& chosen) {
        std::map<int, std::uint64_t> part;
        for (const auto& [pid, ticks] : ticksAfter) {
            if (chosen(pid, after.at(pid))) part[pid] = ticks;
        }
        return cpuSecondsBetween(ticksBefore, part);
    };
    const double own = secondsOf([&](int pid, const ProcessStat&) { return pid == process.pid(); });
    const double web = secondsOf([](int, const ProcessStat& stat) { return stat.name.starts_with(kWebProcessName); });
    std::printf("  %.2f s of CPU over %.1f s in %zu processes (own %.2f, web %.2f, the rest %.2f)\n", seconds,
                millisecondsBetween(start, AppClock::now()) / 1000, after.size(), own, web, seconds - own - web);
    return seconds;
}

// The application's CPU over the span after it shows the collection; nothing when that did not
// happen: no load, no web process, or placeholders still in the file by the end.
std::optional<double> appIdle(benchmark::State& state) {
    const AppHome place(documentFile);
    RunningApp app(place.home.path());
    if (!app.waitFor("event canvasLoaded", 600s) || !waitUntilShapesShow(app)) {
        app.reportLog();
        state.SkipWithError("the application did not show the document");
        return std::nullopt;
    }
    std::printf("application:\n");
    const auto seconds = idleCpuSeconds(app);
    if (!seconds) {
        app.reportLog();
        state.SkipWithError("the application's page ended within the span");
        return std::nullopt;
    }
    const long saves = app.linesRead("event canvasSaved");
    std::printf("  saves from the load to the end of the span: %ld\n", saves);
    const int left = countShapes(tamsel::platform::readFile(place.file).value_or(""), kPlaceholder);
    if (left != 0) {
        app.reportLog();
        state.SkipWithError(
            ("the placeholders were not cleared from the file within the span: " + std::to_string(left) + " left")
                .c_str());
        return std::nullopt;
    }
    // Counted only for a run whose load did clear the file: a run that wrote nothing saved nothing.
    appSaves.push_back(saves);
    app.send("quit");
    app.waitForExit(30s);
    return seconds;
}

std::optional<double> bareIdle(benchmark::State& state) {
    tamsel::testing::TempDir home;
    RunningApp bare(home.path(), "/proc/self/exe", bareWindowArguments(documentFile, true));
    if (!bare.waitFor("ready", 600s)) {
        bare.reportLog();
        state.SkipWithError("the bare window did not show the document");
        return std::nullopt;
    }
    std::printf("bare window:\n");
    const auto seconds = idleCpuSeconds(bare);
    if (!seconds) {
        bare.reportLog();
        state.SkipWithError("the bare window's page ended within the span");
        return std::nullopt;
    }
    bare.send("quit");
    bare.waitForExit(30s);
    return seconds;
}

void IdleAfterLoad(benchmark::State& state) {
    bool appFirst = false;
    for (auto _ : state) {
        std::optional<double> app;
        std::optional<double> bare;
        if (appFirst) {
            if (!(app = appIdle(state)) || !(bare = bareIdle(state))) return;
        } else {
            if (!(bare = bareIdle(state)) || !(app = appIdle(state))) return;
        }
        appFirst = !appFirst;
        appIdleCpu.push_back(*app);
        bareIdleCpu.push_back(*bare);
        state.SetIterationTime(std::chrono::duration<double>(kIdleSpan).count());
        state.counters["app_cpu_s"] = *app;
        state.counters["bare_cpu_s"] = *bare;
        std::printf("idle CPU, application / bare window: %.2f s / %.2f s (load %s)\n", *app, *bare,
                    loadAverages().c_str());
        std::fflush(stdout);
    }
}
BENCHMARK(IdleAfterLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tamsel::bench::iterations(5));

// The medians, and whether each aim measured was met.
void reportAims() {
    std::printf("load averages (1, 5, 15 min): %s\n", loadAverages().c_str());
    if (!quitRightAfterEdit.empty()) {
        const double quit = median(quitRightAfterEdit);
        const bool ok = quit <= kQuitAimMilliseconds;
        std::printf("quit right after an edit (median): %.0f ms, aim %.0f ms: %s\n", quit, kQuitAimMilliseconds,
                    ok ? "met" : "missed");
        if (!ok) missAim(fmt::format("the quit right after an edit within {:.0f} ms", kQuitAimMilliseconds));
    }
    if (!quitRightAfterPageEdit.empty()) {
        std::printf("quit right after a new page (median, no aim): %.0f ms\n", median(quitRightAfterPageEdit));
    }
    if (!quitSettled.empty()) std::printf("quit on a settled canvas (median): %.0f ms\n", median(quitSettled));
    if (!appSaves.empty()) {
        const long most = std::ranges::max(appSaves);
        const bool ok = most <= kSavesAim;
        std::printf("saves from the load to the end of the idle span (most in one run): %ld, aim %ld: %s\n", most,
                    kSavesAim, ok ? "met" : "missed");
        if (!ok) missAim(fmt::format("at most {} save after a load without an edit", kSavesAim));
    }
    if (!appIdleCpu.empty() && !bareIdleCpu.empty()) {
        const double app = median(appIdleCpu);
        const double bare = median(bareIdleCpu);
        const double ratio = bare > 0 ? app / bare : (app > 0 ? 1e9 : 1.0);
        const bool ok = ratio <= kIdleAimRatio;
        std::printf(
            "idle CPU over the 10 s after the load, application / bare window (medians): %.2f s / %.2f s = "
            "%.2f, aim %.2f: %s\n",
            app, bare, ratio, kIdleAimRatio, ok ? "met" : "missed");
        if (!ok)
            missAim(fmt::format("the application's idle CPU within {:.2f} times the bare window's", kIdleAimRatio));
    }
}

// The jobs of the placeholders `document` holds.
std::vector<tamsel::platform::Uuid> placeholderJobs(const std::string& document) {
    std::vector<tamsel::platform::Uuid> jobs;
    // Held here: a temporary in the loop's head would be gone before the loop's first step.
    const auto snapshot = nlohmann::json::parse(document);
    for (const auto& [id, record] : snapshot.at("store").items()) {
        if (record.value("type", "") != kPlaceholder) continue;
        if (auto job = tamsel::platform::Uuid::parse(record["props"].value("interactionId", ""))) jobs.push_back(*job);
    }
    return jobs;
}

std::string collectionText() {
    const std::string generated = withStalePlaceholders(documentWithoutVideos(), kStalePlaceholders);
    if (std::getenv("TAMSEL_BENCH_GENERATED_DOCUMENT") != nullptr) return generated;
    return documentAsTheEditorWritesIt(generated, placeholderJobs(generated));
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = startAppBench(argc, argv)) return *done;
    const std::string text = collectionText();
    if (countShapes(text, kPlaceholder) != kStalePlaceholders) {
        std::fprintf(stderr, "the collection holds %d placeholders instead of %d\n", countShapes(text, kPlaceholder),
                     kStalePlaceholders);
        return 2;
    }
    const DocumentFile document(text);
    documentFile = document.path();
    std::printf("of its shapes, %d placeholders of ended jobs\n", countShapes(text, kPlaceholder));
    std::fflush(stdout);
    return runBenchmarks(reportAims);
}
