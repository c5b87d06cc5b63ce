#pragma once

// The geometry of a canvas selection as it is stored with a generation job: the selection's
// bounds and centre, the bounds the page reported and the viewport, plus the selected shapes' ids.
// JSON: a point is [x, y] and a rectangle [[x, y], [width, height]]; absent optional members are
// left out and read back as absent when missing or null.

#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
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

    friend bool operator==(const ViewportSnapshot&, const ViewportSnapshot&) = default;
};

constexpr auto jsonFields(std::type_identity<ViewportSnapshot>) {
    using Record = ViewportSnapshot;
    using platform::field;
    return std::tuple{field("center", &Record::center).readWith(readPoint).writeWith(pointJson),
                      field("visibleBounds", &Record::visibleBounds).readWith(readRect).writeWith(rectJson),
                      field("zoomScale", &Record::zoomScale)};
}

struct SelectionGeometry {
    Rect bounds;
    std::optional<Rect> rawViewportBounds;
    Point centroid;
    std::optional<ViewportSnapshot> viewport;
    std::vector<std::string> shapeIDs;

    friend bool operator==(const SelectionGeometry&, const SelectionGeometry&) = default;
};

constexpr auto jsonFields(std::type_identity<SelectionGeometry>) {
    using Record = SelectionGeometry;
    using platform::field;
    return std::tuple{field("bounds", &Record::bounds).readWith(readRect).writeWith(rectJson),
                      field("rawViewportBounds", &Record::rawViewportBounds).readWith(readRect).writeWith(rectJson),
                      field("centroid", &Record::centroid).readWith(readPoint).writeWith(pointJson),
                      field("viewport", &Record::viewport), field("shapeIDs", &Record::shapeIDs)};
}

}  // namespace tamsel::records
