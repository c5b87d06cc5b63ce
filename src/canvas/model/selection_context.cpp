#include "canvas/model/selection_context.hpp"

#include <cmath>
#include <limits>

#include "platform/clock.hpp"

namespace tamsel::canvas {

using records::Point;
using records::Rect;
using records::SelectionGeometry;
using records::Size;
using records::ViewportSnapshot;
namespace {

Size sizeOf(const TldrawShape& shape) {
    if (const auto* text = shape.propsAs<TextShapeProps>()) {
        const double w = text->w.value_or(0);
        return {w, w};
    }
    auto box = [](const auto* props) { return Size{props->w.value_or(0), props->h.value_or(0)}; };
    if (const auto* p = shape.propsAs<ImageShapeProps>()) return box(p);
    if (const auto* p = shape.propsAs<VideoShapeProps>()) return box(p);
    if (const auto* p = shape.propsAs<GeoShapeProps>()) return box(p);
    if (const auto* p = shape.propsAs<NoteShapeProps>()) return box(p);
    return {};
}

}  // namespace

std::optional<Rect> SelectionContext::derivedBoundsFor(const std::vector<TldrawShape>& shapes) {
    if (shapes.empty()) {
        return std::nullopt;
    }
    constexpr double kLargest = std::numeric_limits<double>::max();
    double minX = kLargest, minY = kLargest, maxX = -kLargest, maxY = -kLargest;
    for (const TldrawShape& shape : shapes) {
        const double left = shape.meta && shape.meta->pageX ? *shape.meta->pageX : shape.x;
        const double top = shape.meta && shape.meta->pageY ? *shape.meta->pageY : shape.y;
        const Size size = sizeOf(shape);
        if (left < minX) minX = left;
        if (top < minY) minY = top;
        if (maxX <= left + size.width) maxX = left + size.width;
        if (maxY <= top + size.height) maxY = top + size.height;
    }
    for (double v : {minX, minY, maxX, maxY}) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
}

SelectionContext SelectionContext::make(std::vector<TldrawShape> shapes, std::optional<Rect> rawViewportBounds,
                                        std::optional<ViewportSnapshot> viewport) {
    SelectionContext context;
    context.capturedAt = platform::Clock::real().wallNow();
    context.derivedBounds = derivedBoundsFor(shapes);
    for (const TldrawShape& shape : shapes) {
        context.shapeIDs.push_back(shape.id);
    }
    if (context.derivedBounds) {
        context.centroid = Point{context.derivedBounds->midX(), context.derivedBounds->midY()};
        context.selectionGeometry =
            SelectionGeometry{*context.derivedBounds, rawViewportBounds, *context.centroid, viewport, context.shapeIDs};
    }
    context.shapes = std::move(shapes);
    context.rawViewportBounds = rawViewportBounds;
    context.viewport = std::move(viewport);
    return context;
}

}  // namespace tamsel::canvas
