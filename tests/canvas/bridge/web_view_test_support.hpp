#pragma once
// What the tests of a real web view share.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <chrono>
#include <string>

#include "platform/main_thread.hpp"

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

}  // namespace tamsel::testing
