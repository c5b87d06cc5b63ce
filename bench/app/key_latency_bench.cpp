// How long a typed key takes to become a character in the text being edited, in the built
// application under automation, typed through the display server as a person types: on a quiet
// machine, and with every core kept busy by other processes. The page is asked for the text's words
// after each key, so a figure holds that asking too. Each round double-clicks the empty canvas to
// start a text and types into it at once; a key typed before the text is ready waits for it. Needs
// a display (scripts/with-session.sh gives one).
//
//   key_latency_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/running_app.hpp"
#include "measuring.hpp"
#include "support/busy_machine.hpp"
#include "support/onboarding_done.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace tamsel::bench;
using nlohmann::json;

constexpr int kRounds = 5;
const std::string kTyped = "snowy night";

// Asks the page, again and again, for the words of the text being edited until they read `expected`;
// `between` runs after each answer. False when they never do.
bool untilTextReads(RunningApp& app, const std::string& expected, const std::function<void()>& between = {}) {
    static int id = 100;
    const std::string wanted = json(expected).dump();
    for (const auto deadline = AppClock::now() + 30s; AppClock::now() < deadline;) {
        const std::string ask = std::to_string(++id);
        app.send("eval " + ask + " document.querySelector('.ProseMirror')?.textContent ?? ''");
        const auto answer = app.waitForEither("result " + ask + " ", "error " + ask + " ", 30s);
        if (between) between();
        if (answer && answer->ends_with(" " + wanted)) return true;
    }
    return false;
}

double msSince(AppClock::time_point start) {
    return std::chrono::duration<double, std::milli>(AppClock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void press(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void KeyToCharacter(benchmark::State& state) {
    const bool busyMachine = state.range(0) != 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        tamsel::testing::TempDir home;
        // The canvas takes clicks at once, with no agreement over it.
        if (!tamsel::testing::markOnboardingDone(home.path() / "config" / "tamsel")) {
            state.SkipWithError("the home's settings could not be written");
            return;
        }
        RunningApp app(home.path());
        if (!app.waitFor("message editorStatus", 600s) || !app.waitFor("event canvasLoaded", 600s)) {
            app.reportLog();
            state.SkipWithError("the editor did not start");
            return;
        }
        app.send("call 1 tldrawCreatePage [\"Road\"]");
        app.send("call 2 tldrawSetZoom [50]");
        app.send("widget 3 contentView");
        const auto widget = app.waitFor("result 3 ", 60s);
        if (!app.waitFor("result 2", 60s) || !widget) {
            state.SkipWithError("the canvas is not shown");
            return;
        }
        const json view = json::parse(widget->substr(9));
        const auto window = static_cast<Window>(view.at("xWindow").get<std::uint64_t>());
        const json& bounds = view.at("bounds");

        std::vector<double> keyDelays;
        std::vector<double> startDelays;
        std::vector<double> firstKeyWaits;
        const tamsel::testing::BusyMachine busy(busyMachine);
        for (int round = 0; round < kRounds; ++round) {
            int x = 0;
            int y = 0;
            Window child = 0;
            XTranslateCoordinates(
                display, window, DefaultRootWindow(display),
                static_cast<int>(bounds.at("x").get<double>() +
                                 bounds.at("width").get<double>() * (0.25 + 0.1 * round)),
                static_cast<int>(bounds.at("y").get<double>() + bounds.at("height").get<double>() * 0.4), &x, &y,
                &child);
            // Above the settings window, which opens on its own at a start without keys, and with
            // the keyboard, as a window manager gives a clicked window.
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(300ms);
            const auto clicked = AppClock::now();
            for (int click = 0; click < 2; ++click) {
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
            }
            XSync(display, False);
            // The first key right after the double click, then the rest one by one, each once the one
            // before is a character of the text being edited.
            const long startsBefore = app.linesRead("message editingStateChanged true");
            std::optional<double> started;
            const auto firstPressed = AppClock::now();
            press(display, XStringToKeysym("s"));
            const auto firstAt = untilTextReads(app, "s", [&] {
                if (!started && app.linesRead("message editingStateChanged true") > startsBefore) {
                    started = msSince(clicked);
                }
            });
            if (!firstAt || !started) {
                app.reportLog();
                state.SkipWithError("the first key did not become a character of a new text");
                return;
            }
            startDelays.push_back(*started);
            firstKeyWaits.push_back(msSince(firstPressed));
            for (std::size_t typed = 2; typed <= kTyped.size(); ++typed) {
                const char c = kTyped[typed - 1];
                const auto pressed = AppClock::now();
                press(display, c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str()));
                if (!untilTextReads(app, kTyped.substr(0, typed))) {
                    state.SkipWithError("a key did not become a character");
                    return;
                }
                keyDelays.push_back(msSince(pressed));
            }
            press(display, XK_Escape);
            app.waitFor("message editingStateChanged false", 30s);
        }
        const double slowestFirst = *std::max_element(firstKeyWaits.begin(), firstKeyWaits.end());
        const double slowestStart = *std::max_element(startDelays.begin(), startDelays.end());
        std::printf(
            "%s: key to character median %.1f ms, slowest %.1f ms; text started after %.0f ms (median), "
            "its first key typed at once became a character after %.0f ms (median), slowest %.0f ms "
            "against the slowest start %.0f ms (load %s)\n",
            busyMachine ? "busy" : "quiet", median(keyDelays), *std::max_element(keyDelays.begin(), keyDelays.end()),
            median(startDelays), median(firstKeyWaits), slowestFirst, slowestStart, loadAverages().c_str());
        std::fflush(stdout);
        state.counters["key_ms"] = median(keyDelays);
        state.counters["first_key_ms"] = median(firstKeyWaits);
        state.counters["start_ms"] = median(startDelays);
        app.send("action 9 app.quit");
        app.waitForExit(30s);
    }
    XCloseDisplay(display);
}
BENCHMARK(KeyToCharacter)->ArgNames({"busy"})->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
