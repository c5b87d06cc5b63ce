// The picture of the selection over a real web view, and the drawing of a view's pixels into it.

#include "canvas/bridge/selection_screenshot.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <limits>

#include <vips/vips8>

#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/media/image_utility.hpp"

namespace tamsel::canvas {
namespace {

using jobs::SelectionSnapshotImage;
using nlohmann::json;
using nlohmann::ordered_json;
using platform::MainThread;
using namespace std::chrono_literals;

// A red "shape" at (100, 50), 150 by 100 points, framed by blue "handles" that only clearing the
// selection hides, after a drawn frame as the editor does. The functions record their calls.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><style>
  html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #ffffff; }
  div { position: absolute; left: 100px; top: 50px; }
  #shape { width: 150px; height: 100px; background: #ff0000; }
  #handles { width: 142px; height: 92px; border: 4px solid #0000ff; }
</style></head><body><div id="shape"></div><div id="handles"></div><script>
  const calls = [];
  let bounds = null;
  const handles = document.getElementById('handles');
  window.kivoGetSelectionBoundingBox = () => { calls.push(['bounds']); return bounds; };
  window.kivoClearSelection = () => {
    calls.push(['clear']);
    handles.style.display = 'none';
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  };
  window.kivoRestoreSelection = (ids) => { calls.push(['restore', ids]); handles.style.display = 'block'; };
  window.answerBounds = (value) => { bounds = value; };
  window.takeCalls = () => calls.splice(0);
</script></body></html>)";

TldrawShape shape(std::string id) {
    TldrawShape result;
    result.id = std::move(id);
    result.type = "geo";
    return result;
}

vips::VImage decodePicture(const SelectionSnapshotImage& image) {
    const auto components = platform::DataURLComponents::parse(image.dataURL);
    EXPECT_TRUE(components.has_value());
    const auto bytes = platform::base64DecodeToString(components->base64Payload);
    EXPECT_TRUE(bytes.has_value());
    auto* copy = new std::string(*bytes);
    vips::VImage decoded = vips::VImage::new_from_buffer(copy->data(), copy->size(), "");
    decoded = decoded.copy_memory();
    delete copy;
    return decoded;
}

std::vector<double> pixel(const vips::VImage& image, int x, int y) {
    return const_cast<vips::VImage&>(image).getpoint(x, y);
}

class SelectionScreenshotTest : public testing::StubPageCanvasTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showPage(kPage));
        // Snapshots need a view that is shown at a size.
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(MainThread::runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(view)) > 0; }, 30s));
    }

    void TearDown() override {
        testing::StubPageCanvasTest::TearDown();
        if (window != nullptr) gtk_window_destroy(GTK_WINDOW(window));
    }

    void answerBounds(const json& bounds) {
        bool done = false;
        coordinator.channel().evaluateFunction("answerBounds", ordered_json::array({bounds}),
                                               [&](auto) { done = true; });
        ASSERT_TRUE(MainThread::runUntil([&] { return done; }, 30s));
    }

    json takeCalls() {
        std::optional<std::string> answer;
        bool done = false;
        coordinator.channel().evaluateFunction("takeCalls", ordered_json::array(), [&](auto result) {
            if (result && *result) answer = **result;
            done = true;
        });
        EXPECT_TRUE(MainThread::runUntil([&] { return done; }, 30s));
        return json::parse(answer.value_or("[]"));
    }

    std::optional<SelectionSnapshotImage> capture() {
        std::optional<std::optional<SelectionSnapshotImage>> result;
        coordinator.captureSelectionSnapshot([&](std::optional<SelectionSnapshotImage> image) { result = image; });
        EXPECT_TRUE(MainThread::runUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::nullopt);
    }

    GtkWidget* window = nullptr;
};

TEST_F(SelectionScreenshotTest, TheRectangleIsTakenWithoutHandlesAtTwiceThePageWidthAndTheSelectionComesBack) {
    // 300 × 200 page units that show as 150 × 100 points at 50 % zoom.
    answerBounds({{"x", 100}, {"y", 50}, {"width", 150}, {"height", 100}, {"pageWidth", 300}, {"pageHeight", 200}});
    coordinator.canvasState().setSelectedShapes({shape("shape:a"), shape("shape:b")});

    const auto image = capture();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(image->height, 400);
    const vips::VImage picture = decodePicture(*image);
    ASSERT_EQ(picture.width(), 600);
    ASSERT_EQ(picture.height(), 400);
    // Red to the edges: neither the white page around the shape nor the blue handles are in it.
    for (const auto& [x, y] : {std::pair{1, 1}, {598, 1}, {1, 398}, {598, 398}, {300, 200}, {8, 200}}) {
        const auto colour = pixel(picture, x, y);
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_GT(colour[0], 240);
        EXPECT_LT(colour[1], 15);
        EXPECT_LT(colour[2], 15);
    }
    EXPECT_EQ(takeCalls(), json::parse(R"([["bounds"], ["clear"], ["restore", ["shape:a", "shape:b"]]])"));
}

TEST_F(SelectionScreenshotTest, WhatThePageAndTheSnapshotAnswerDecidesThePictureAndTheSelectionIsAlwaysGivenBack) {
    const json bounds = {{"x", 100},      {"y", 50},          {"width", 150},
                         {"height", 100}, {"pageWidth", 150}, {"pageHeight", 100}};
    struct Case {
        const char* name;
        json bounds;
        std::vector<TldrawShape> selection;
        bool snapshotFails;
        bool pictured;
        const char* calls;
    };
    const Case cases[] = {
        {"nothing selected", nullptr, {shape("shape:a")}, false, false, R"([["bounds"]])"},
        {"the page fails", "Error: Editor not ready", {shape("shape:a")}, false, false, R"([["bounds"]])"},
        {"the snapshot fails",
         bounds,
         {shape("shape:a")},
         true,
         false,
         R"([["bounds"], ["clear"], ["restore", ["shape:a"]]])"},
        {"an empty native selection", bounds, {}, false, true, R"([["bounds"], ["clear"], ["restore", []]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerBounds(c.bounds);
        coordinator.canvasState().setSelectedShapes(c.selection);
        if (c.snapshotFails) {
            coordinator.selectionScreenshot().snapshotter = [](auto done) { done(std::unexpected("no frame")); };
        } else {
            coordinator.selectionScreenshot().snapshotter = nullptr;
        }
        const platform::LogCapture logs;
        const auto image = capture();
        EXPECT_EQ(image.has_value(), c.pictured);
        if (image) {
            EXPECT_EQ(image->width, 300);
        }
        EXPECT_EQ(logs.contains(platform::LogLevel::error, "Failed to take screenshot: no frame"), c.snapshotFails);
        EXPECT_EQ(takeCalls(), json::parse(c.calls));
    }
}

TEST_F(SelectionScreenshotTest, WithoutAWebViewThereIsNoPictureAndNothingIsLogged) {
    coordinator.channel().setWebView(nullptr);
    const platform::LogCapture logs;
    std::optional<std::optional<SelectionSnapshotImage>> result;
    coordinator.selectionScreenshot().takeSnapshot({{0, 0}, {10, 10}}, 20, [&](auto image) { result = image; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(logs.records().empty());
}

// Premultiplied BGRA pixels of a view `width` by `height` points drawn at `scale` pixels a point:
// the left half green, the right half half-transparent blue.
ViewPixels viewPixels(int width, int height, int scale = 1) {
    ViewPixels pixels;
    pixels.width = width * scale;
    pixels.height = height * scale;
    pixels.stride = static_cast<std::size_t>(pixels.width) * 4 + 8;
    pixels.viewWidth = width;
    pixels.viewHeight = height;
    pixels.bytes.assign(pixels.stride * static_cast<std::size_t>(pixels.height), 0);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            std::uint8_t* p = pixels.bytes.data() + pixels.stride * y + static_cast<std::size_t>(x) * 4;
            if (x < pixels.width / 2) {
                p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
            } else {
                p[0] = 128, p[1] = 0, p[2] = 0, p[3] = 128;
            }
        }
    }
    return pixels;
}

TEST(SelectionPictureTest, TheRectangleIsCutScaledAndUnpremultipliedWhateverTheViewsPixelDensity) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // Straddles the halves: 20 points of green, 20 of blue.
        const auto image = renderSelectionPicture(viewPixels(100, 50, scale), {{30, 10}, {40, 20}}, 80);
        ASSERT_TRUE(image.has_value()) << image.error();
        const vips::VImage picture = decodePicture(*image);
        EXPECT_EQ(picture.width(), 80);
        EXPECT_EQ(picture.height(), 40);
        EXPECT_EQ(pixel(picture, 10, 20), (std::vector<double>{0, 255, 0, 255}));
        const auto blue = pixel(picture, 70, 20);
        EXPECT_NEAR(blue[2], 255, 2);
        EXPECT_NEAR(blue[3], 128, 2);
    }
}

TEST(SelectionPictureTest, APartOutsideTheViewIsTransparentAndHugeOrEmptyRequestsAreBounded) {
    // Half of the rectangle lies left of the view.
    const auto straddling = renderSelectionPicture(viewPixels(100, 50), {{-20, 0}, {40, 50}}, 40);
    ASSERT_TRUE(straddling.has_value()) << straddling.error();
    const vips::VImage picture = decodePicture(*straddling);
    EXPECT_EQ(pixel(picture, 5, 25)[3], 0);
    EXPECT_EQ(pixel(picture, 35, 25), (std::vector<double>{0, 255, 0, 255}));

    // A narrow strip asked far too wide: the longest side is bounded, the proportions kept.
    const auto huge = renderSelectionPicture(viewPixels(100, 50), {{0, 0}, {2, 50}}, 1e12);
    ASSERT_TRUE(huge.has_value()) << huge.error();
    EXPECT_EQ(huge->height, kMaxSelectionPictureSide);
    EXPECT_EQ(huge->width, std::round(kMaxSelectionPictureSide * 2 / 50));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<records::Rect, double> refused[] = {
        {{{0, 0}, {0, 10}}, 20},   {{{0, 0}, {10, 10}}, 0},    {{{nan, 0}, {10, 10}}, 20},
        {{{0, 0}, {10, 10}}, nan}, {{{200, 0}, {10, 10}}, 20}, {{{0, 0}, {-10, 10}}, 20},
    };
    for (const auto& [rect, width] : refused) {
        EXPECT_FALSE(renderSelectionPicture(viewPixels(100, 50), rect, width).has_value())
            << rect.origin.x << " " << rect.size.width << " " << width;
    }
    EXPECT_FALSE(renderSelectionPicture(ViewPixels{}, {{0, 0}, {10, 10}}, 20).has_value());
}

}  // namespace
}  // namespace tamsel::canvas
