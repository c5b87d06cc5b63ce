#pragma once

// A picture of the selected part of the canvas. The page tells where the selection shows in the web
// view and how large it is on the canvas; the selection is cleared so that its handles are not in
// the picture, that rectangle of the view is taken, and the same shapes are selected again, also
// when the picture failed. The picture is as wide as twice the selection's width on the canvas, so
// its size follows the selection, not the zoom. Main thread only; the pixel work runs on a worker.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/weak_self.hpp"
#include "records/geometry.hpp"

typedef struct _GdkTexture GdkTexture;

namespace tamsel::canvas {

// Pixels of a view snapshot as GDK hands them over: premultiplied B, G, R, A bytes per pixel
// (little-endian ARGB32), rows of `stride` bytes.
struct ViewPixels {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    // The view's size in points; the snapshot may have more pixels than points.
    double viewWidth = 0;
    double viewHeight = 0;
};

// The longest side a picture of the selection gets: twice a very wide selection would otherwise ask
// for more memory than the machine has.
inline constexpr double kMaxSelectionPictureSide = 8192;

// The part `rect` (view points) of the snapshot, scaled to `outputWidth` pixels wide with its
// height in proportion, as a PNG data URL. What of `rect` lies outside the view stays transparent.
// Fails with a reason for a rectangle or width that is empty, not finite, or that misses the view.
std::expected<jobs::SelectionSnapshotImage, std::string> renderSelectionPicture(const ViewPixels& pixels,
                                                                                const records::Rect& rect,
                                                                                double outputWidth);

class SelectionScreenshot {
public:
    using Done = std::function<void(std::optional<jobs::SelectionSnapshotImage>)>;
    // Takes a snapshot of the visible part of the view: its pixels, or why there are none.
    using Snapshotter = std::function<void(std::function<void(std::expected<ViewPixels, std::string>)>)>;

    SelectionScreenshot(PageChannel& channel, CanvasStateModel& state);
    ~SelectionScreenshot();
    SelectionScreenshot(const SelectionScreenshot&) = delete;
    SelectionScreenshot& operator=(const SelectionScreenshot&) = delete;

    // The picture of the selection, or nothing when nothing is selected, the page did not answer, or
    // the snapshot failed ("Failed to take screenshot: %s").
    void screenshot(Done done);
    // The picture of `rect` (view points) at `width` pixels; nothing without a web view.
    void takeSnapshot(const records::Rect& rect, double width, Done done);

    // How the view's pixels are taken; the web view's own snapshot unless a test puts another here.
    Snapshotter snapshotter;

private:
    void snapshotWebView(std::function<void(std::expected<ViewPixels, std::string>)> done);

    PageChannel& channel_;
    CanvasStateModel& state_;
    // Snapshots and pixel work in flight hold this weakly and drop their answer once it is gone.
    platform::WeakSelf<SelectionScreenshot> self_;
};

}  // namespace tamsel::canvas
