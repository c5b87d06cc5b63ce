#include "records/selection_geometry.hpp"

#include <utility>

#include "records/record_json.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonFields;
using platform::JsonValue;

nlohmann::ordered_json pointJson(const Point& point) {
    return nlohmann::ordered_json::array({point.x, point.y});
}

nlohmann::ordered_json rectJson(const Rect& rect) {
    return nlohmann::ordered_json::array(
        {pointJson(rect.origin), nlohmann::ordered_json::array({rect.size.width, rect.size.height})});
}

namespace {

[[nodiscard]] std::expected<std::pair<double, double>, JsonError> readPair(const JsonValue& value) {
    auto elements = value.array();
    if (!elements) {
        return std::unexpected(std::move(elements.error()));
    }
    if (elements->size() != 2) {
        return std::unexpected(
            value.invalid("expected two numbers, found " + std::to_string(elements->size()) + " elements"));
    }
    auto first = (*elements)[0].number();
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    auto second = (*elements)[1].number();
    if (!second) {
        return std::unexpected(std::move(second.error()));
    }
    return std::pair{*first, *second};
}

}  // namespace

std::expected<Point, JsonError> readPoint(const JsonValue& value) {
    auto pair = readPair(value);
    if (!pair) {
        return std::unexpected(std::move(pair.error()));
    }
    return Point{pair->first, pair->second};
}

std::expected<Rect, JsonError> readRect(const JsonValue& value) {
    auto elements = value.array();
    if (!elements) {
        return std::unexpected(std::move(elements.error()));
    }
    if (elements->size() != 2) {
        return std::unexpected(value.invalid("expected [[x, y], [width, height]], found " +
                                             std::to_string(elements->size()) + " elements"));
    }
    auto origin = readPair((*elements)[0]);
    if (!origin) {
        return std::unexpected(std::move(origin.error()));
    }
    auto size = readPair((*elements)[1]);
    if (!size) {
        return std::unexpected(std::move(size.error()));
    }
    return Rect{{origin->first, origin->second}, {size->first, size->second}};
}

std::expected<ViewportSnapshot, JsonError> ViewportSnapshot::fromJson(const JsonValue& value) {
    ViewportSnapshot snapshot;
    return JsonFields(value)
        .required("center", snapshot.center, readPoint)
        .optional("visibleBounds", snapshot.visibleBounds, readRect)
        .required("zoomScale", snapshot.zoomScale)
        .result(std::move(snapshot));
}

nlohmann::ordered_json ViewportSnapshot::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["center"] = pointJson(center);
    if (visibleBounds) {
        json["visibleBounds"] = rectJson(*visibleBounds);
    }
    json["zoomScale"] = zoomScale;
    return json;
}

std::expected<SelectionGeometry, JsonError> SelectionGeometry::fromJson(const JsonValue& value) {
    SelectionGeometry geometry;
    return JsonFields(value)
        .required("bounds", geometry.bounds, readRect)
        .optional("rawViewportBounds", geometry.rawViewportBounds, readRect)
        .required("centroid", geometry.centroid, readPoint)
        .optional("viewport", geometry.viewport)
        .required("shapeIDs", geometry.shapeIDs)
        .result(std::move(geometry));
}

nlohmann::ordered_json SelectionGeometry::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["bounds"] = rectJson(bounds);
    if (rawViewportBounds) {
        json["rawViewportBounds"] = rectJson(*rawViewportBounds);
    }
    json["centroid"] = pointJson(centroid);
    if (viewport) {
        json["viewport"] = viewport->toJson();
    }
    json["shapeIDs"] = shapeIDs;
    return json;
}

}  // namespace tamsel::records
