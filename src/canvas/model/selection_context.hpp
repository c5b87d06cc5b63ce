#pragma once

// A selection frozen when a generation starts: the shapes, the rectangle they cover on the page,
// its centre, what the page reported, and the geometry a job keeps.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model/shape.hpp"
#include "records/geometry.hpp"
#include "records/selection_geometry.hpp"

namespace tamsel::canvas {
using records::Point;
using records::Rect;
using records::SelectionGeometry;
using records::ViewportSnapshot;

struct SelectionContext {
    std::vector<TldrawShape> shapes;
    std::optional<Rect> rawViewportBounds;
    std::optional<Rect> derivedBounds;
    std::optional<Point> centroid;
    std::optional<ViewportSnapshot> viewport;
    std::chrono::system_clock::time_point capturedAt;
    std::vector<std::string> shapeIDs;
    std::optional<SelectionGeometry> selectionGeometry;

    // Never fails; a selection without derived bounds has no centroid and no geometry.
    static SelectionContext make(std::vector<TldrawShape> shapes, std::optional<Rect> rawViewportBounds = std::nullopt,
                                 std::optional<ViewportSnapshot> viewport = std::nullopt);

    // The union of the shapes placed at their page position ("pageX"/"pageY" meta, else x/y) and
    // sized by their props (text: its width both ways; image, video, geo, note: w by h; others a
    // point). Rotation is ignored and groups count as points unless flattened first. Absent for no
    // shapes or a result that is not finite.
    static std::optional<Rect> derivedBoundsFor(const std::vector<TldrawShape>& shapes);
};

}  // namespace tamsel::canvas
