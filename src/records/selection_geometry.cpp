#include "records/selection_geometry.hpp"

#include <utility>

namespace tamsel::records {

using platform::JsonError;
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

}  // namespace tamsel::records
