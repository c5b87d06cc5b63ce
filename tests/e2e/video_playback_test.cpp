// Videos in the real window. The web view plays them through the system's media framework: a
// provider's video must play where its job placed it, again after a restart, every kind the
// providers make must play, and a machine that cannot decode the providers' videos is told so
// instead of looking at a spinner.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/media/image_utility.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

constexpr std::string_view kCannotPlay =
    "Videos cannot play This system has no H.264 video decoder, so generated videos stay hidden on the canvas. Install "
    "GStreamer's FFmpeg plugins (the package gstreamer1.0-libav), then restart Tamsel.";

// HTMLMediaElement's HAVE_CURRENT_DATA: the frame at the current position is decoded.
constexpr int kHaveCurrentData = 2;

// A video shape's video element as the page holds it, with its place in the view.
struct ShownVideo {
    int readyState = 0;
    bool spinner = false;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double viewWidth = 0;
};

std::optional<ShownVideo> shownVideo(AppDriver& app, const std::string& shapeId) {
    // The editor names each shape's video element by the shape's id without its "shape:".
    const std::string bareId = shapeId.substr(shapeId.find(':') + 1);
    const std::string script =
        "(() => { const shape = document.querySelector('.tl-shape[data-shape-id=" + json(shapeId).dump() +
        "]'); const video = document.querySelector('video.tl-video-shape-" + bareId +
        "'); if (!shape || !video) return null; const box = video.getBoundingClientRect();"
        " return { readyState: video.readyState, spinner: shape.querySelector('.tl-spinner') !== null,"
        " x: box.left, y: box.top, w: box.width, h: box.height, viewWidth: innerWidth }; })()";
    std::string error;
    const auto answer = app.evaluate(script, kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    if (!answer) return std::nullopt;
    const json read = json::parse(*answer);
    if (read.is_null()) return std::nullopt;
    return ShownVideo{.readyState = read["readyState"],
                      .spinner = read["spinner"],
                      .x = read["x"],
                      .y = read["y"],
                      .w = read["w"],
                      .h = read["h"],
                      .viewWidth = read["viewWidth"]};
}

// Waits until the shape's video has its current frame decoded and lies still in the view (the
// camera may still move to where it was sent); the last reading.
std::optional<ShownVideo> waitForFrame(AppDriver& app, const std::string& shapeId, std::chrono::seconds limit) {
    std::optional<ShownVideo> last;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        const auto read = shownVideo(app, shapeId);
        if (read && last && read->readyState >= kHaveCurrentData && read->w > 0 && read->x == last->x &&
            read->y == last->y && read->w == last->w) {
            return read;
        }
        if (read) last = read;
        std::this_thread::sleep_for(200ms);
    }
    return last;
}

// The test videos' right half is black: its colour in a screenshot of the view shows whether the
// video's frame is drawn (the editor's spinner and the canvas around it are light).
::testing::AssertionResult frameShownIn(const fs::path& png, const ShownVideo& video) {
    platform::ensureVipsStarted();
    vips::VImage shot = vips::VImage::new_from_file(png.c_str());
    const double scale = shot.width() / video.viewWidth;
    const int x = static_cast<int>((video.x + video.w * 0.75) * scale);
    const int y = static_cast<int>((video.y + video.h * 0.5) * scale);
    if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
        return ::testing::AssertionFailure() << "the video lies outside the view at " << x << "," << y;
    std::vector<double> pixel = shot.getpoint(x, y);
    pixel.resize(3);
    if (std::ranges::all_of(pixel, [](double channel) { return channel < 48; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << x << "," << y << " of " << png << " the colour is " << pixel[0]
                                         << "," << pixel[1] << "," << pixel[2] << ", not the video's black";
}

// Brings the shape's page forward and the whole page into view.
void showPageOf(AppDriver& app, const json& shape) {
    std::string error;
    ASSERT_TRUE(app.call(std::string(functions::TldrawSelectPage::kName), json::array({shape["parentId"]}).dump(),
                         kPageAnswerLimit, &error))
        << error;
    ASSERT_TRUE(app.call(std::string(functions::TldrawZoomToFit::kName), "[]", kPageAnswerLimit, &error)) << error;
}

// Shows the video shape's page and waits until the shape plays: its current frame decoded, no
// spinner, the frame in a screenshot of the view.
void expectPlaying(AppDriver& app, const json& shape, const fs::path& png) {
    ASSERT_NO_FATAL_FAILURE(showPageOf(app, shape));
    const std::string id = shape["id"];
    const auto shown = waitForFrame(app, id, 30s);
    ASSERT_TRUE(shown) << "the page shows no video element for " << id;
    ASSERT_GE(shown->readyState, kHaveCurrentData) << "the video was never decoded";
    EXPECT_FALSE(shown->spinner);
    ASSERT_TRUE(app.snapshot(png, kPageAnswerLimit));
    EXPECT_TRUE(frameShownIn(png, *shown));
}

// How many of the page's toasts say that videos cannot play.
long cannotPlayNotices(AppDriver& app) {
    return std::ranges::count(toasts(app), std::string(kCannotPlay));
}

TEST(VideoPlayback, AProvidersH264VideoPlaysWhereItsJobPlacedItAndAgainAfterARestart) {
    TempDir files;
    const fs::path clip = files / "veo.mp4";
    // H.264 at the size of a provider's frame, as Veo, Runway and OpenAI answer.
    writeTestVideo(clip, {.width = 320, .height = 180, .encoder = "libx264"});
    FakeHttpServer gemini;
    answerVeoWith(gemini, platform::readFile(clip).value());
    storeKey(accounts::keychain_account::geminiAPIKey, "AIza-e2e-key");
    TempDir home;
    const AppDriver::Options options{home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}};
    std::string videoId;
    {
        AppDriver app(options);
        ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
        ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
        // Veo makes a video from a prompt alone only in high resolution.
        ASSERT_NO_FATAL_FAILURE(setHiFi(app, true));
        ASSERT_FALSE(selectPrompt(app, "waves at the lighthouse", 80).empty());
        std::string error;
        ASSERT_TRUE(
            app.generate(json{{"operation", "generateVideo"}, {"service", "gemini"}}.dump(), kPageAnswerLimit, &error))
            << error;

        const auto placed = waitForStore(app, 90s, [](const json& store) {
            return shapesOfType(store, kPlaceholderType).empty() && shapesOfType(store, "video").size() == 1;
        });
        ASSERT_TRUE(placed) << "no video was placed: " << canvasStore(app).dump();
        const json video = shapesOfType(*placed, "video")[0];
        videoId = video["id"];
        ASSERT_NO_FATAL_FAILURE(expectPlaying(app, video, screenshotPath(home.path(), "video-result-playing")));
        EXPECT_EQ(cannotPlayNotices(app), 0);
        ASSERT_TRUE(waitForSaveHolding(app, home.path(), videoId)) << "the video was not saved";
        EXPECT_EQ(app.quit(20s), 0);
    }

    AppDriver again(options);
    ASSERT_NO_FATAL_FAILURE(startAndLoad(again));
    const json store = canvasStore(again);
    ASSERT_TRUE(store.contains(videoId)) << "the video is gone after the restart";
    ASSERT_NO_FATAL_FAILURE(expectPlaying(again, store[videoId], screenshotPath(home.path(), "video-after-restart")));
    EXPECT_EQ(again.quit(20s), 0);
}

// Each kind of video the providers answer with, brought onto the canvas as a drop does.
TEST(VideoPlayback, EveryKindOfProviderVideoPlays) {
    struct Kind {
        std::string file;
        std::string encoder;
        bool sound = false;
    };
    const std::vector<Kind> kinds = {
        {"h264-aac.mp4", "libx264", true},
        {"h265.mp4", "libx265"},
        {"vp9-opus.webm", "libvpx-vp9", true},
        {"vp8.webm", "libvpx"},
    };
    TempDir home;
    std::vector<fs::path> clips;
    for (const Kind& kind : kinds) {
        clips.push_back(home / "outside" / kind.file);
        fs::create_directories(clips.back().parent_path());
        writeTestVideo(clips.back(), {.width = 160, .height = 90, .encoder = kind.encoder, .sound = kind.sound});
    }
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    std::string error;
    ASSERT_TRUE(app.insertFiles(clips, kPageAnswerLimit, &error)) << error;
    const auto dropped = app.waitForMessage("dropComplete", kPageAnswerLimit);
    ASSERT_TRUE(dropped) << "the drop did not complete";
    const json ids = json::parse(*dropped)["shapeIds"];
    ASSERT_EQ(ids.size(), kinds.size()) << *dropped;
    ASSERT_TRUE(app.call(std::string(functions::TldrawZoomToFit::kName), "[]", kPageAnswerLimit, &error)) << error;

    std::vector<ShownVideo> shown;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].file);
        const auto read = waitForFrame(app, ids[i], 30s);
        ASSERT_TRUE(read) << "the page shows no video element";
        EXPECT_GE(read->readyState, kHaveCurrentData) << "the video was never decoded";
        shown.push_back(*read);
    }
    const fs::path png = screenshotPath(home.path(), "video-kinds");
    ASSERT_TRUE(app.snapshot(png, kPageAnswerLimit));
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_TRUE(frameShownIn(png, shown[i])) << kinds[i].file;
    EXPECT_EQ(app.quit(20s), 0);
}

// A machine whose media framework has no H.264 decoder, as one without GStreamer's FFmpeg plugins:
// the window says so once, and the notice stays. GStreamer passes over a decoder of rank NONE when
// it builds a player, and the web view's media engine when it answers what it can play, so the
// decoder the machine has is as good as missing.
TEST(VideoPlayback, AMachineThatCannotDecodeH264IsToldOnce) {
    TempDir home;
    AppDriver app({home.path(), {{"GST_PLUGIN_FEATURE_RANK", "avdec_h264:NONE"}}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    long told = 0;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         told == 0 && std::chrono::steady_clock::now() < until; told = cannotPlayNotices(app)) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "video-decoder-missing"), kPageAnswerLimit));
    // Told once, not once more a moment later.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(cannotPlayNotices(app), 1);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
