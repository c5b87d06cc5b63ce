// The canvas page, served from the application's own scheme, plays and seeks a video that the
// loopback asset server serves, and may read an asset by script (its origin is the allowed one).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace {

using platform::MainThread;
using namespace std::chrono_literals;

// The page reports its progress in its title: each step appends a word.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><body>
<video id="v" muted playsinline preload="auto"></video>
<script>
  const report = (word) => { document.title = document.title + " " + word; };
  const video = document.getElementById("v");
  const url = new URLSearchParams(location.search).get("src");
  let seeked = false;
  video.addEventListener("error", () => report("error:" + (video.error && video.error.code)));
  video.addEventListener("loadedmetadata", () => {
    report("metadata:" + video.duration.toFixed(1));
    video.currentTime = 1.5;
  });
  video.addEventListener("seeked", () => {
    if (seeked) return;
    seeked = true;
    report("seeked:" + video.currentTime.toFixed(1));
    video.play().then(() => report("playing"), (e) => report("play-failed:" + e.name));
  });
  video.addEventListener("timeupdate", () => {
    if (seeked && video.currentTime > 1.6 && !document.title.includes("advanced")) report("advanced");
  });
  fetch(url).then((r) => r.arrayBuffer()).then((b) => report("fetched:" + b.byteLength),
                                               (e) => report("fetch-failed"));
  video.src = url;
</script>
</body></html>)";

TEST(AssetServerWebView, PlaysAndSeeksAServedVideo) {
    gtk_init();
    MainThread::initialize();

    testing::TempDir resources;
    resources.writeFile("web/index.html", kPage);
    testing::TempDir workspace;
    const auto video = workspace / "assets/clip one.webm";
    std::filesystem::create_directories(video.parent_path());
    tamsel::testing::writeTestVideo(video, {.width = 160, .height = 120, .frameCount = 90, .frameRate = {30, 1}});
    const auto size = std::filesystem::file_size(video);

    workspace::LocalAssetServer server{{}};
    ASSERT_TRUE(server.start(workspace.path()).has_value());

    WebKitWebContext* context = webkit_web_context_new();
    WebAppSchemeHandler handler{resources.path(), "web"};
    handler.install(context);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));

    const auto src = server.assetURL("clip one.webm");
    gchar* query = g_uri_escape_string(src.c_str(), nullptr, FALSE);
    webkit_web_view_load_uri(view, fmt::format("app-bundle://app/index.html?src={}", query).c_str());
    g_free(query);

    const auto title = [view] {
        const char* text = webkit_web_view_get_title(view);
        return std::string(text ? text : "");
    };
    const bool done = MainThread::runUntil(
        [&] {
            const auto t = title();
            return (t.find("advanced") != std::string::npos && t.find("fetch") != std::string::npos) ||
                   t.find("error") != std::string::npos || t.find("failed") != std::string::npos;
        },
        60s);
    const auto report = title();
    EXPECT_TRUE(done) << report;
    EXPECT_NE(report.find("metadata:3.0"), std::string::npos) << report;
    EXPECT_NE(report.find("seeked:1.5"), std::string::npos) << report;
    EXPECT_NE(report.find("playing"), std::string::npos) << report;
    EXPECT_NE(report.find("advanced"), std::string::npos) << report;
    EXPECT_NE(report.find(fmt::format("fetched:{}", size)), std::string::npos) << report;

    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(context);
}

}  // namespace
}  // namespace tamsel::canvas
