#include "canvas/bridge/selection_screenshot.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <vips/vips8>

#include "platform/background.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"

namespace tamsel::canvas {
namespace {

namespace functions = page::functions;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

std::expected<jobs::SelectionSnapshotImage, std::string> renderSelectionPicture(const ViewPixels& pixels,
                                                                                const records::Rect& rect,
                                                                                double outputWidth) {
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !positiveFinite(rect.size.width) ||
        !positiveFinite(rect.size.height) || !positiveFinite(outputWidth)) {
        return std::unexpected("no picture of an empty rectangle");
    }
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.stride < static_cast<std::size_t>(pixels.width) * 4 ||
        pixels.bytes.size() < pixels.stride * static_cast<std::size_t>(pixels.height)) {
        return std::unexpected("the view's snapshot holds no pixels");
    }
    // Points to pixels: a view on a scaled display gives more pixels than it has points.
    const double scale = positiveFinite(pixels.viewWidth) ? pixels.width / pixels.viewWidth : 1.0;
    const double left = std::floor(rect.origin.x * scale);
    const double top = std::floor(rect.origin.y * scale);
    const double right = std::ceil((rect.origin.x + rect.size.width) * scale);
    const double bottom = std::ceil((rect.origin.y + rect.size.height) * scale);
    const double visibleLeft = std::max(left, 0.0);
    const double visibleTop = std::max(top, 0.0);
    const double visibleRight = std::min(right, static_cast<double>(pixels.width));
    const double visibleBottom = std::min(bottom, static_cast<double>(pixels.height));
    if (visibleRight <= visibleLeft || visibleBottom <= visibleTop) {
        return std::unexpected("the selection is outside the view");
    }
    double width = outputWidth;
    double height = outputWidth * rect.size.height / rect.size.width;
    if (const double longest = std::max(width, height); longest > kMaxSelectionPictureSide) {
        width *= kMaxSelectionPictureSide / longest;
        height *= kMaxSelectionPictureSide / longest;
    }
    width = std::max(1.0, std::round(width));
    height = std::max(1.0, std::round(height));

    platform::ensureVipsStarted();
    try {
        // Rows packed tightly, as libvips reads memory.
        const auto rowBytes = static_cast<std::size_t>(pixels.width) * 4;
        std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(pixels.height));
        for (int row = 0; row < pixels.height; ++row) {
            std::copy_n(pixels.bytes.begin() + static_cast<std::ptrdiff_t>(pixels.stride * row), rowBytes,
                        packed.begin() + static_cast<std::ptrdiff_t>(rowBytes * row));
        }
        const vips::VImage bgra = vips::VImage::new_from_memory(packed.data(), packed.size(), pixels.width,
                                                                pixels.height, 4, VIPS_FORMAT_UCHAR);
        vips::VImage image = vips::VImage::bandjoin(
            std::vector{bgra.extract_band(2), bgra.extract_band(1), bgra.extract_band(0), bgra.extract_band(3)});
        const int areaWidth = static_cast<int>(right - left);
        const int areaHeight = static_cast<int>(bottom - top);
        image = image.extract_area(static_cast<int>(visibleLeft), static_cast<int>(visibleTop),
                                   static_cast<int>(visibleRight - visibleLeft),
                                   static_cast<int>(visibleBottom - visibleTop));
        if (image.width() != areaWidth || image.height() != areaHeight) {
            image = image.embed(static_cast<int>(visibleLeft - left), static_cast<int>(visibleTop - top), areaWidth,
                                areaHeight, vips::VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND));
        }
        // Scaled while still premultiplied, so that transparent pixels lend no colour to their
        // neighbours.
        image = image.resize(width / areaWidth, vips::VImage::option()->set("vscale", height / areaHeight));
        image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                    .unpremultiply()
                    .cast(VIPS_FORMAT_UCHAR);
        void* buffer = nullptr;
        std::size_t size = 0;
        image.write_to_buffer(".png", &buffer, &size);
        std::string png(static_cast<const char*>(buffer), size);
        g_free(buffer);
        return jobs::SelectionSnapshotImage{"data:image/png;base64," + platform::base64Encode(png),
                                            static_cast<double>(image.width()), static_cast<double>(image.height())};
    } catch (const vips::VError& error) {
        return std::unexpected(std::string("the snapshot could not be drawn: ") + error.what());
    }
}

SelectionScreenshot::SelectionScreenshot(PageChannel& channel, CanvasStateModel& state)
    : channel_(channel), state_(state), self_(this) {}

SelectionScreenshot::~SelectionScreenshot() = default;

void SelectionScreenshot::screenshot(Done done) {
    auto finish = std::make_shared<Done>(std::move(done));
    const platform::WeakRef<SelectionScreenshot> weak = self_.weak();
    channel_.call<functions::KivoGetSelectionBoundingBox>(
        {},
        [this, weak, finish](const std::optional<page::BoundsWithPageSize>& bounds) {
            if (!bounds) {
                (*finish)(std::nullopt);
                return;
            }
            std::vector<std::string> ids = state_.selectedShapeIDs();
            const records::Rect rect{{bounds->x, bounds->y}, {bounds->width, bounds->height}};
            const double width = bounds->pageWidth * 2;
            // Taken once the page answers that the canvas shows no selection, whatever it answers.
            auto snap = [this, weak, finish, ids, rect, width] {
                if (weak.get() == nullptr) return;
                takeSnapshot(rect, width, [this, weak, finish, ids](std::optional<jobs::SelectionSnapshotImage> image) {
                    if (weak.get() != nullptr) channel_.call<functions::KivoRestoreSelection>({.shapeIds = ids});
                    (*finish)(std::move(image));
                });
            };
            channel_.call<functions::KivoClearSelection>(
                {}, [snap](auto&&...) { snap(); }, snap);
        },
        [finish] { (*finish)(std::nullopt); });
}

void SelectionScreenshot::takeSnapshot(const records::Rect& rect, double width, Done done) {
    if (channel_.webView() == nullptr) {
        done(std::nullopt);
        return;
    }
    auto receive = [rect, width, done = std::move(done)](std::expected<ViewPixels, std::string> pixels) mutable {
        if (!pixels) {
            logger().error("Failed to take screenshot: " + pixels.error());
            done(std::nullopt);
            return;
        }
        platform::runDetached<std::expected<jobs::SelectionSnapshotImage, std::string>>(
            [pixels = std::move(*pixels), rect, width] { return renderSelectionPicture(pixels, rect, width); },
            [done = std::move(done)](std::expected<jobs::SelectionSnapshotImage, std::string> image) {
                if (!image) {
                    logger().error("Failed to take screenshot: " + image.error());
                    done(std::nullopt);
                    return;
                }
                done(std::move(*image));
            });
    };
    if (snapshotter) {
        snapshotter(std::move(receive));
    } else {
        snapshotWebView(std::move(receive));
    }
}

void SelectionScreenshot::snapshotWebView(std::function<void(std::expected<ViewPixels, std::string>)> done) {
    struct Closure {
        std::function<void(std::expected<ViewPixels, std::string>)> done;
    };
    WebKitWebView* view = channel_.webView();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Closure> closure(static_cast<Closure*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (texture == nullptr) {
                const std::string reason = error != nullptr ? error->message : "no snapshot";
                if (error != nullptr) g_error_free(error);
                closure->done(std::unexpected(reason));
                return;
            }
            ViewPixels pixels;
            pixels.width = gdk_texture_get_width(texture);
            pixels.height = gdk_texture_get_height(texture);
            pixels.stride = static_cast<std::size_t>(pixels.width) * 4;
            pixels.bytes.resize(pixels.stride * static_cast<std::size_t>(pixels.height));
            // A copy of pixels the view already drew; the drawing of the picture runs on a worker.
            gdk_texture_download(texture, pixels.bytes.data(), pixels.stride);
            g_object_unref(texture);
            GtkWidget* widget = GTK_WIDGET(source);
            pixels.viewWidth = gtk_widget_get_width(widget);
            pixels.viewHeight = gtk_widget_get_height(widget);
            closure->done(std::move(pixels));
        },
        new Closure{std::move(done)});
}

}  // namespace tamsel::canvas
