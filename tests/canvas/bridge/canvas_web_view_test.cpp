#include "canvas/bridge/canvas_web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;

TEST(CanvasCoordinator, PassesOnThePagesMessagesAndRefusesOthers) {
    LogCapture logs;
    CanvasWebView::Coordinator coordinator;
    std::vector<std::pair<std::string, std::string>> received;
    coordinator.scriptMessageReceived.connect(
        [&](const std::string& name, const std::string& body) { received.emplace_back(name, body); });

    for (std::string_view name : kInboundMessageNames) coordinator.handleScriptMessage(name, "\"x\"");
    coordinator.handleScriptMessage("EditorStatus", "null");
    coordinator.handleScriptMessage("somethingElse", "null");

    // "snapshot" and "kivoRerun" are registered but have no handler; other names are not the page's.
    ASSERT_EQ(received.size(), kInboundMessageNames.size() - 2);
    EXPECT_EQ(received.front(), std::make_pair(std::string("selectionHandler"), std::string("\"x\"")));
    for (const char* name : {"snapshot", "kivoRerun", "EditorStatus", "somethingElse"}) {
        EXPECT_TRUE(logs.contains(LogLevel::error, std::string("Received unexpected JS message name '") + name + "'"))
            << name;
    }
}

// A real web view on a private context whose "web" folder holds a tiny page.
class CanvasWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    void SetUp() override {
        resources.writeFile("web/index.html", "<html><body>canvas</body></html>");
        context = webkit_web_context_new();
        handler.install(context);
    }
    void TearDown() override { g_object_unref(context); }

    // Counts loads the view starts and waits until it is idle again.
    struct LoadWatcher {
        explicit LoadWatcher(WebKitWebView* view) : view(view) {
            id = g_signal_connect(view, "load-changed",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                      auto* self = static_cast<LoadWatcher*>(data);
                                      if (event == WEBKIT_LOAD_STARTED) ++self->started;
                                      if (event == WEBKIT_LOAD_FINISHED) ++self->finished;
                                  }),
                                  this);
        }
        ~LoadWatcher() { g_signal_handler_disconnect(view, id); }
        WebKitWebView* view;
        gulong id = 0;
        int started = 0;
        int finished = 0;
    };

    testing::TempDir resources;
    WebAppSchemeHandler handler{resources.path(), "web"};
    WebKitWebContext* context = nullptr;
};

TEST_F(CanvasWebViewTest, LoadsThePageOnceAndReplacesAnyOtherAddress) {
    CanvasWebView::Coordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* view = canvas.makeView();
    g_object_ref_sink(view);
    EXPECT_EQ(coordinator.webView(), view);
    LoadWatcher loads(view);

    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return loads.finished == 1; }, 30s));
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app-bundle://app/index.html");

    canvas.updateView(view);  // already on the page: nothing happens
    MainThread::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(loads.started, 1);

    // The page with a fragment is another address and gets a fresh load of the page.
    const auto showsExactly = [view](const char* uri) {
        return g_strcmp0(webkit_web_view_get_uri(view), uri) == 0 && !webkit_web_view_is_loading(view);
    };
    webkit_web_view_load_uri(view, "app-bundle://app/index.html#elsewhere");
    ASSERT_TRUE(MainThread::runUntil([&] { return showsExactly("app-bundle://app/index.html#elsewhere"); }, 30s));
    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return showsExactly("app-bundle://app/index.html"); }, 30s));

    canvas.dismantleView(view);
    EXPECT_EQ(coordinator.webView(), nullptr);
    g_object_unref(view);
}

TEST_F(CanvasWebViewTest, DismantlingAnOlderViewLeavesTheCurrentOne) {
    CanvasWebView::Coordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* first = g_object_ref_sink(canvas.makeView());
    WebKitWebView* second = g_object_ref_sink(canvas.makeView());
    EXPECT_EQ(coordinator.webView(), second);

    canvas.dismantleView(first);
    EXPECT_EQ(coordinator.webView(), second);
    canvas.dismantleView(second);
    EXPECT_EQ(coordinator.webView(), nullptr);
    g_object_unref(first);
    g_object_unref(second);
}

TEST_F(CanvasWebViewTest, RefusesToNavigateAwayFromThePage) {
    CanvasWebView::Coordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* view = g_object_ref_sink(canvas.makeView());
    LoadWatcher loads(view);
    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return loads.finished == 1; }, 30s));

    webkit_web_view_load_uri(view, "file:///etc/hostname");
    MainThread::runUntil([] { return false; }, 500ms);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app-bundle://app/index.html");
    canvas.dismantleView(view);
    g_object_unref(view);
}

}  // namespace
}  // namespace tamsel::canvas
