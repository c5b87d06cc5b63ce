// Quitting with unsaved edits on a 10,000-shape canvas: from the quit request (what Ctrl+Q
// activates) until the process is gone, with the edit in the collection file. The application is
// the real executable, started fresh for each iteration with its own XDG folders.
//
//   scripts/with-session.sh build/bin/quit_bench [benchmark flags]
//
// Run twice: quitting as soon as the edit is made, while the page may still be busy with what the
// load set going (its answers wait their turn behind that), and on a canvas left alone for 20 s.
//
// Aim: well under 1 s; the quit never waits more than 5 s for the save.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../measuring.hpp"
#include "app/running_app.hpp"
#include "canvas/model/page_contract.hpp"
#include "canvas_document.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tamsel::bench::RunningApp;

void QuitWithUnsavedEdits(benchmark::State& state) {
    const std::string document = tamsel::bench::makeCanvasDocument();
    for (auto _ : state) {
        tamsel::testing::TempDir home;
        const fs::path file = tamsel::bench::mainCollectionFile(home.path());
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << document;
        RunningApp app(home.path());
        if (!app.waitFor("event canvasLoaded", 600s)) {
            std::ifstream log(home / "stderr.log");
            std::fprintf(stderr, "%s\n", (std::stringstream() << log.rdbuf()).str().c_str());
            state.SkipWithError("the document did not load");
            return;
        }
        // A page of its own is the edit: the editor takes no new shape on a page this full.
        using CreatePage = tamsel::canvas::page::functions::TldrawCreatePage;
        app.send("call 1 " + std::string(CreatePage::kName) + " " +
                 CreatePage::Arguments{.name = "Unsaved edit"}.toJson().dump());
        const auto made = app.waitForEither("result 1", "error 1", 60s);
        if (!made || made->starts_with("error")) {
            std::fprintf(stderr, "%s\n", made.value_or("no answer").c_str());
            state.SkipWithError("the edit was not made");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
        const auto start = Clock::now();
        app.send("action 2 app.quit");
        const auto status = app.waitForExit(30s);
        const auto end = Clock::now();
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const bool kept = text.str().find("Unsaved edit") != std::string::npos &&
                          !nlohmann::json::parse(text.str(), nullptr, false).is_discarded();
        if (status != 0 || !kept) {
            std::ifstream log(home / "stderr.log");
            std::fprintf(stderr, "%s\n", (std::stringstream() << log.rdbuf()).str().c_str());
            state.SkipWithError(status != 0 ? "the application did not end well" : "the edit is not in the file");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(QuitWithUnsavedEdits)
    ->ArgName("settle_s")
    ->Arg(0)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

TAMSEL_BENCHMARK_MAIN();
