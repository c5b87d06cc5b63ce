// The canvas after its page's content process ended: the save comes first, then a fresh page, then
// the notice that the canvas recovered.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/main_thread.hpp"
#include "platform/notification_center.hpp"
#include "support/temp_dir.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {
namespace {

using platform::MainThread;
using namespace std::chrono_literals;

constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html><body><script>
  window.kivoLoadSnapshot = () => ({success: true, tool: 'select', geoShape: 'rectangle', color: 'black', zoom: 100,
                                    pages: {pages: [], totalPages: 1, canCreateMore: true}});
  window.kivoGetCanvasState = () => '{"schema":{"schemaVersion":2,"sequences":{}},"store":{}}';
  window.kivoSetProvenanceData = () => true;
  window.webkit.messageHandlers.editorStatus.postMessage('ready');
</script></body></html>)";

std::string page() {
    std::string text(kPage);
    text.insert(text.find("</script>"), testing::kCanvasStateInParts);
    return text;
}

class WebContentRecoveryTest : public testing::StubPageCanvasTest {};

TEST_F(WebContentRecoveryTest, TheCanvasIsSavedThenReloadedThenReportedRecovered) {
    ASSERT_NO_FATAL_FAILURE(showPage(page()));
    testing::TempDir folder;
    workspace::Workspace space{folder.path()};
    ASSERT_TRUE(space.createSubfolders());
    workspace::WorkspacePreferencesStore preferences{space, std::string("test-machine")};
    coordinator.setWorkspace(space);
    CanvasStateModel& state = coordinator.canvasState();
    coordinator.saveSession().open(space, preferences);
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    testing::runScript(view, "window.beforeTheEnd = true");

    std::vector<std::string> order;
    std::optional<nlohmann::json> notice;
    auto saves = coordinator.saveSession().saveFinished.connect([&](bool) { order.push_back("saved"); });
    auto loads =
        coordinator.saveSession().snapshotLoaded.connect([&](const std::string&) { order.push_back("loaded"); });
    auto recovered = coordinator.notifications.addObserver("WebViewProcessRecovered",
                                                           [&](const platform::Notification& notification) {
                                                               order.push_back("recovered");
                                                               notice = notification.userInfo;
                                                           });

    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return notice.has_value(); }, 30s));
    EXPECT_EQ(*notice, (nlohmann::json{{"message", "Canvas recovered from rendering issue"}}));
    // The fresh page's editor asks for the collection again.
    ASSERT_TRUE(MainThread::runUntil([&] { return order.size() >= 3; }, 30s));
    EXPECT_EQ(order, (std::vector<std::string>{"saved", "recovered", "loaded"}));
    EXPECT_EQ(webkit_web_view_get_uri(view), std::string(kCanvasPageUrl));

    std::optional<std::string> before;
    webkit_web_view_evaluate_javascript(
        view, "String(window.beforeTheEnd)", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto* out = static_cast<std::optional<std::string>*>(data);
            if (value == nullptr) {
                *out = "<failed>";
                return;
            }
            char* text = jsc_value_to_string(value);
            *out = text;
            g_free(text);
            g_object_unref(value);
        },
        &before);
    ASSERT_TRUE(MainThread::runUntil([&] { return before.has_value(); }, 30s));
    EXPECT_EQ(*before, "undefined") << "the page was loaded afresh";
    saves.disconnect();
    loads.disconnect();
}

}  // namespace
}  // namespace tamsel::canvas
