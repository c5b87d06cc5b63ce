// Messages from the canvas page: typed bodies for their subscribers, hostile bodies refused with a
// clear error, and only from the application's own page while a channel is there to take them.

#include "canvas/bridge/page_channel.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;
namespace messages = page::messages;

// What one subscriber saw of one message: the body written back as JSON, or why it was refused.
template <class M>
std::string outcome(const std::string& body) {
    PageChannel channel;
    std::optional<std::string> seen;
    const auto connection = channel.subscribe<M>(
        [&](const typename M::Body& value) { seen = "delivered " + platform::jsonValueOf(value).dump(); },
        [&](const MessageBodyError& error) {
            EXPECT_EQ(error.name, M::kName);
            EXPECT_EQ(error.body, body);
            seen = "refused " + error.error.message();
        });
    channel.receive(M::kName, body);
    return seen.value_or("nothing");
}

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(PageChannelMessages, BodiesReadAsTheirTypeAndHostileOnesAreRefusedClearly) {
    struct Case {
        std::string label;
        std::function<std::string()> run;
        std::string expected;  // a whole outcome, or its start when it ends in "…"
    };
    const std::string name = std::string(messages::ImportAsset::kName);
    const std::vector<Case> cases = {
        {"an integer", [] { return outcome<messages::ZoomChanged>("125"); }, "delivered 125"},
        {"a text for an integer", [] { return outcome<messages::ZoomChanged>("\"125\""); },
         "refused Expected integer at the top level, found string"},
        {"a fraction for an integer", [] { return outcome<messages::ShapeCount>("87.5"); },
         "refused Expected integer at the top level, found 87.5"},
        {"an integer beyond 64 bits", [] { return outcome<messages::ShapeCount>("99999999999999999999"); },
         "refused Expected 64-bit integer at the top level…"},
        {"a number beyond a double", [] { return outcome<messages::ZoomChanged>("1e400"); }, "refused …"},
        {"null for a body that may be absent", [] { return outcome<messages::SelectionBounds>("null"); },
         "delivered null"},
        {"a record with a member missing",
         [] { return outcome<messages::SelectionBounds>(R"({"x":1,"y":2,"width":3})"); },
         "refused Missing value at \"height\""},
        {"a record with unknown members", [] { return outcome<messages::DropFailed>(R"({"message":"m","x":[1]})"); },
         R"(delivered {"message":"m"})"},
        {"a member of the wrong kind deep in a list",
         [] {
             return outcome<messages::VideoAssetInventory>(
                 R"({"reason":"load","assets":[{"assetId":"a","mimeType":"video/mp4"},
                     {"assetId":"b","mimeType":"video/mp4","kivoHasAudio":"yes"}]})");
         },
         "refused Expected boolean at \"assets[1].kivoHasAudio\", found string"},
        {"nesting deeper than any reader goes", [] { return outcome<messages::SelectionHandler>(nested(100000)); },
         "refused Invalid JSON: …"},
        {"nesting within the limit where objects belong",
         [] { return outcome<messages::SelectionHandler>("[" + nested(400) + "]"); },
         "refused Expected object at \"[0]\", found array"},
        {"bytes that are no UTF-8",
         [] { return outcome<messages::ImportAsset>("{\"assetId\":\"a\xff\",\"dataUrl\":\"d\"}"); },
         "refused Invalid JSON: …"},
        {"a raw NUL byte", [] { return outcome<messages::ToolChanged>(std::string("\"a\0b\"", 5)); },
         "refused Invalid JSON: …"},
        {"an escaped NUL", [] { return outcome<messages::ToolChanged>(R"("a\u0000b")"); }, "delivered \"a\\u0000b\""},
        {"half an emoji, as the page cuts texts", [] { return outcome<messages::ToolChanged>(R"("a\ud83d")"); },
         "delivered \"a\xEF\xBF\xBD\""},
        {"no JSON at all", [] { return outcome<messages::EditorStatus>(""); }, "refused Invalid JSON: …"},
        {"trailing text", [] { return outcome<messages::EditingStateChanged>("true false"); },
         "refused Invalid JSON: …"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string seen = c.run();
        if (c.expected.ends_with("…")) {
            const std::string start = c.expected.substr(0, c.expected.size() - std::string("…").size());
            EXPECT_TRUE(seen.starts_with(start)) << seen;
        } else {
            EXPECT_EQ(seen, c.expected);
        }
    }

    // A large body reads whole.
    const std::string dataUrl = "data:image/png;base64," + std::string(16 * 1024 * 1024, 'A');
    PageChannel channel;
    std::size_t size = 0;
    const auto connection =
        channel.subscribe<messages::ImportAsset>([&](const page::ImportAsset& asset) { size = asset.dataUrl.size(); });
    channel.receive(name, json{{"assetId", "asset:a"}, {"dataUrl", dataUrl}}.dump());
    EXPECT_EQ(size, dataUrl.size());
}

TEST(PageChannelMessages, ARefusedBodyIsLoggedWhenItsSubscriberTakesNoRefusals) {
    LogCapture logs;
    PageChannel channel;
    int delivered = 0;
    const auto connection = channel.subscribe<messages::ZoomChanged>([&](std::int64_t) { ++delivered; });
    std::vector<std::string> raw;
    channel.messageReceived.connect([&](const std::string&, const std::string& body) { raw.push_back(body); });

    channel.receive(messages::ZoomChanged::kName, "\"wide\"");
    channel.receive(messages::ZoomChanged::kName, "80");

    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              fmt::format("Could not read the body of the page message '{}': Expected integer at the "
                                          "top level, found string",
                                          messages::ZoomChanged::kName)));
    // Observers of every message see it as it came, whatever its subscribers make of it.
    EXPECT_EQ(raw, (std::vector<std::string>{"\"wide\"", "80"}));
}

// A real web view whose page posts messages.
class PageMessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    void SetUp() override {
        resources.writeFile("web/index.html", "<html><body>canvas</body></html>");
        context = webkit_web_context_new();
        handler.install(context);
        coordinator = std::make_unique<tamsel::testing::OwnCoordinator>();
        canvas.emplace(context, *coordinator);
        view = g_object_ref_sink(canvas->makeView());
        canvas->updateView(view);
        ASSERT_TRUE(MainThread::runUntil([&] { return shows("app-bundle://app/index.html"); }, 30s));
    }

    void TearDown() override {
        if (canvas) canvas->dismantleView(view);
        g_object_unref(view);
        g_object_unref(context);
    }

    bool shows(const char* uri) const {
        return g_strcmp0(webkit_web_view_get_uri(view), uri) == 0 && !webkit_web_view_is_loading(view);
    }

    // Runs a script in the page and waits until it has run.
    void run(const std::string& script) { testing::runScript(view, script); }

    // Posts a message as the page does and gives WebKit the time to deliver it.
    void post(std::string_view name, const std::string& body) {
        run(fmt::format("window.webkit?.messageHandlers?.{}?.postMessage({})", name, body));
        MainThread::runUntil([] { return false; }, 200ms);
    }

    testing::TempDir resources;
    WebAppSchemeHandler handler{resources.path(), "web"};
    WebKitWebContext* context = nullptr;
    std::unique_ptr<CanvasWebView::Coordinator> coordinator;
    std::optional<CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
};

TEST_F(PageMessagesTest, ThePagesMessagesReachTheirSubscribersTyped) {
    std::vector<page::Bounds> bounds;
    std::vector<std::int64_t> zooms;
    auto& channel = coordinator->channel();
    const auto first = channel.subscribe<messages::SelectionBounds>([&](const std::optional<page::Bounds>& value) {
        if (value) bounds.push_back(*value);
    });
    const auto second = channel.subscribe<messages::ZoomChanged>([&](std::int64_t zoom) { zooms.push_back(zoom); });

    post(messages::SelectionBounds::kName, "{x: 1, y: 2.5, width: 30, height: 40, rotation: 9}");
    post(messages::ZoomChanged::kName, "125");
    // A value without a JSON form arrives as no body.
    post(messages::ZoomChanged::kName, "() => 1");

    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0], (page::Bounds{1, 2.5, 30, 40}));
    EXPECT_EQ(zooms, std::vector<std::int64_t>{125});
}

TEST_F(PageMessagesTest, MessagesCountOnlyFromTheApplicationsOwnPage) {
    LogCapture logs;
    int zooms = 0;
    const auto connection = coordinator->channel().subscribe<messages::ZoomChanged>([&](std::int64_t) { ++zooms; });
    webkit_web_view_load_html(view, "<html><body>elsewhere</body></html>", nullptr);
    ASSERT_TRUE(MainThread::runUntil([&] { return shows("about:blank"); }, 30s));

    post(messages::ZoomChanged::kName, "125");

    EXPECT_EQ(zooms, 0);
    EXPECT_TRUE(logs.contains(
        LogLevel::error,
        fmt::format("Ignoring script message '{}' from a page that is not the canvas", messages::ZoomChanged::kName)));
}

TEST_F(PageMessagesTest, NothingArrivesAfterTeardownOrOnceTheCoordinatorIsGone) {
    int zooms = 0;
    const auto connection = coordinator->channel().subscribe<messages::ZoomChanged>([&](std::int64_t) { ++zooms; });
    post(messages::ZoomChanged::kName, "100");
    ASSERT_EQ(zooms, 1);

    // The coordinator goes while the view still has its handlers: what the page posts is dropped.
    canvas.reset();
    coordinator.reset();
    post(messages::ZoomChanged::kName, "110");

    // A view taken down has no handlers left.
    tamsel::testing::OwnCoordinator other;
    CanvasWebView again(context, other);
    WebKitWebView* second = g_object_ref_sink(again.makeView());
    again.updateView(second);
    ASSERT_TRUE(MainThread::runUntil(
        [&] { return g_strcmp0(webkit_web_view_get_uri(second), "app-bundle://app/index.html") == 0; }, 30s));
    std::vector<std::string> seen;
    other.channel().messageReceived.connect([&](const std::string& name, const std::string&) { seen.push_back(name); });
    again.dismantleView(second);
    bool posted = false;
    webkit_web_view_evaluate_javascript(
        second, fmt::format("window.webkit?.messageHandlers?.{}?.postMessage(1)", messages::ZoomChanged::kName).c_str(),
        -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &posted);
    MainThread::runUntil([&] { return posted; }, 5s);
    MainThread::runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(other.webView(), nullptr);
    g_object_unref(second);
}

}  // namespace
}  // namespace tamsel::canvas
