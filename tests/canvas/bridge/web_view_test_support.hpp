#pragma once
// What the tests of a real web view share.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>

#include "canvas/bridge/canvas_web_view.hpp"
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
    canvas::CanvasWebView::Coordinator coordinator;
    std::optional<canvas::CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
};

}  // namespace tamsel::testing
