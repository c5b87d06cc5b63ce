#pragma once
// What the tests of a real web view share.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {

// Runs a script in the view's page and waits until it has run; the test fails when it has not
// within 30 seconds.
inline void runScript(WebKitWebView* view, const std::string& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                g_object_unref(value);
            }
            *static_cast<bool*>(data) = true;
        },
        &done);
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return done; }, std::chrono::seconds(30))) << script;
}

// A canvas web view, with its coordinator, showing a page of the test's own served as the
// application's page.
class StubPageCanvasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        platform::MainThread::initialize();
    }

    // Serves `html` as the page and waits until the view shows it.
    void showPage(const std::string& html) {
        resources.writeFile("web/index.html", html);
        context = webkit_web_context_new();
        handler.install(context);
        canvas.emplace(context, coordinator);
        view = g_object_ref_sink(canvas->makeView());
        canvas->updateView(view);
        ASSERT_TRUE(platform::MainThread::runUntil(
            [&] {
                return g_strcmp0(webkit_web_view_get_uri(view), "app-bundle://app/index.html") == 0 &&
                       !webkit_web_view_is_loading(view);
            },
            std::chrono::seconds(30)));
    }

    void TearDown() override {
        if (view == nullptr) return;
        canvas->dismantleView(view);
        g_object_unref(view);
        g_object_unref(context);
    }

    TempDir resources;
    canvas::WebAppSchemeHandler handler{resources.path(), "web"};
    WebKitWebContext* context = nullptr;
    tamsel::testing::OwnCoordinator coordinator;
    std::optional<canvas::CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
};

// For stub pages: the snapshot text is read in parts, as the real page gives it (and as the whole
// answer to every take of changes), made from what the page's kivoGetCanvasState answers (which is
// recorded as its call), in parts of a few characters so that joining them is put to the test. An
// answer that is no text is passed on as the count.
inline constexpr std::string_view kCanvasStateInParts = R"(
  window.kivoTakeCanvasState = () => {
    const whole = window.kivoGetCanvasState();
    if (typeof whole !== 'string') return whole;
    window.canvasStateParts = whole.match(/[\s\S]{1,5}/gu) ?? [];
    return window.canvasStateParts.length;
  };
  window.kivoCanvasStatePart = (index) => window.canvasStateParts[index];
  // Holds no changes of its own: every take is the whole text.
  let takes = 0;
  window.kivoTakeCanvasChanges = () => {
    const parts = window.kivoTakeCanvasState();
    if (typeof parts !== 'number') return parts;
    return { epoch: 'stub', version: ++takes, parts, schema: '', count: 0, removed: [], changed: [] };
  };
)";

// A stub page whose every contract function records its arguments and answers what the test set
// for it (nothing by default), and which settles every input it is told of at once; `post(name, body)` posts a message as the page does. `extraScript`
// runs after, to give a function an answer of its own.
inline std::string recordingPage(std::string_view extraScript = {}) {
    std::string names;
    for (std::string_view name : canvas::page::kFunctionNames) names += fmt::format("'{}',", name);
    return fmt::format(R"(<!DOCTYPE html>
<html><body><script>
  let calls = [];
  const answers = {{}};
  for (const name of [{}]) {{
    window[name] = (...args) => {{ calls.push([name, ...args]); return answers[name]; }};
  }}
  // Input the native side hands the web view settles at once here, as on an idle page.
  const recordInput = window.kivoInputForwarded;
  window.kivoInputForwarded = (kind, sequence) => {{
    setTimeout(() => window.webkit.messageHandlers.inputSettled.postMessage({{ kind, sequence }}), 0);
    return recordInput(kind, sequence);
  }};
  window.answerWith = (name, value) => {{ answers[name] = value; }};
  window.takeCalls = () => calls.splice(0);
  window.post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);
  {}
  {}
</script></body></html>)",
                       names, kCanvasStateInParts, extraScript);
}

// The canvas over the recording page, and the page's calls as JSON arrays [name, arguments...].
class RecordingPageCanvasTest : public StubPageCanvasTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(showPage(recordingPage())); }

    // The calls made since the last look, after those an earlier look read past what it asked for.
    nlohmann::json pageCalls() {
        nlohmann::json calls = std::exchange(unread_, nlohmann::json::array());
        for (const nlohmann::json& call : pageCallsSinceLastLook()) calls.push_back(call);
        return calls;
    }

    // The calls until one of `function` arrived, up to the last call of `function`; the test fails
    // when none came within 30 seconds.
    nlohmann::json callsUntil(std::string_view function) {
        nlohmann::json seen = nlohmann::json::array();
        const bool arrived = platform::MainThread::runUntil(
            [&] {
                for (const nlohmann::json& call : pageCalls()) seen.push_back(call);
                return std::ranges::any_of(seen, [&](const nlohmann::json& call) { return call[0] == function; });
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(arrived) << "no call of " << function << " among " << seen.dump();
        // The awaited call may come with the next ones in one batch: those after its last are the
        // next look's.
        for (std::size_t i = seen.size(); i > 0; --i) {
            if (seen[i - 1][0] == function) {
                keepUnread(seen, i);
                break;
            }
        }
        return seen;
    }

private:
    // The page answers in batches: a call that came with the one a test waited for is the next
    // look's, so that what a test sees does not depend on how the page's work was batched.
    void keepUnread(nlohmann::json& seen, std::size_t count) {
        if (seen.size() <= count) return;
        for (std::size_t i = count; i < seen.size(); ++i) unread_.push_back(std::move(seen[i]));
        seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(count), seen.end());
    }

    nlohmann::json pageCallsSinceLastLook() {
        std::optional<std::string> answer;
        bool done = false;
        coordinator.channel().evaluateFunction("takeCalls", nlohmann::ordered_json::array(), [&](auto result) {
            if (result && *result) answer = **result;
            done = true;
        });
        platform::MainThread::runUntil([&] { return done; }, std::chrono::seconds(30));
        return nlohmann::json::parse(answer.value_or("[]"));
    }

protected:
    // What the page's `function` answers from now on.
    void answerWith(std::string_view function, const nlohmann::json& value) {
        bool done = false;
        coordinator.channel().evaluateFunction("answerWith", nlohmann::ordered_json::array({function, value}),
                                               [&](auto) { done = true; });
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return done; }, std::chrono::seconds(30)));
    }

    // The calls until `count` of them arrived.
    nlohmann::json takeCalls(std::size_t count) {
        nlohmann::json seen = nlohmann::json::array();
        const bool arrived = platform::MainThread::runUntil(
            [&] {
                for (const nlohmann::json& call : pageCalls()) seen.push_back(call);
                return seen.size() >= count;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(arrived) << "only " << seen.dump();
        keepUnread(seen, count);
        return seen;
    }

    // The calls that arrive while the main loop runs for `time`.
    nlohmann::json callsWithin(std::chrono::milliseconds time) {
        platform::MainThread::runUntil([] { return false; }, time);
        return pageCalls();
    }

private:
    nlohmann::json unread_ = nlohmann::json::array();
};

}  // namespace tamsel::testing
