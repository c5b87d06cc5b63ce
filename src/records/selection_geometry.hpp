#pragma once

// The geometry of a canvas selection as it is stored with a generation job: the selection's
// bounds and centre, the bounds the page reported and the viewport, plus the selected shapes' ids.
// JSON: a point is [x, y] and a rectangle [[x, y], [width, height]]; absent optional members are
// left out and read back as absent when missing or null.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "records/geometry.hpp"

namespace tamsel::records {

nlohmann::ordered_json pointJson(const Point& point);
nlohmann::ordered_json rectJson(const Rect& rect);
// Exactly two numbers; a rectangle is exactly two such pairs.
[[nodiscard]] std::expected<Point, platform::JsonError> readPoint(const platform::JsonValue& value);
[[nodiscard]] std::expected<Rect, platform::JsonError> readRect(const platform::JsonValue& value);

struct ViewportSnapshot {
    Point center;
    std::optional<Rect> visibleBounds;
    double zoomScale = 1;

    [[nodiscard]] static std::expected<ViewportSnapshot, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ViewportSnapshot&, const ViewportSnapshot&) = default;
};

struct SelectionGeometry {
    Rect bounds;
    std::optional<Rect> rawViewportBounds;
    Point centroid;
    std::optional<ViewportSnapshot> viewport;
    std::vector<std::string> shapeIDs;

    [[nodiscard]] static std::expected<SelectionGeometry, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const SelectionGeometry&, const SelectionGeometry&) = default;
};

}  // namespace tamsel::records
