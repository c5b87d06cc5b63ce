/*
 * Converts points and rectangles to and from nested JSON arrays. Reading goes through readPair for
 * each innermost pair, and the first error met ends the read and is returned in place of a value.
 * The writers produce the nesting the readers take, so the two sides have to change together.
 */
#include "records/selection_geometry.hpp"

#include <utility>

#include "platform/try.hpp"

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
    // The length is checked before any element is touched: [1] and [1, 2, 3] both end in an error
    // that names the count, and elements[1] exists below.
    const auto elements = TAMSEL_TRY(value.array());
    if (elements.size() != 2) {
        return std::unexpected(
            value.invalid("expected two numbers, found " + std::to_string(elements.size()) + " elements"));
    }
    const double first = TAMSEL_TRY(elements[0].number());
    const double second = TAMSEL_TRY(elements[1].number());
    return std::pair{first, second};
}

}  // namespace

std::expected<Point, JsonError> readPoint(const JsonValue& value) {
    const auto [x, y] = TAMSEL_TRY(readPair(value));
    return Point{x, y};
}

std::expected<Rect, JsonError> readRect(const JsonValue& value) {
    const auto elements = TAMSEL_TRY(value.array());
    if (elements.size() != 2) {
        return std::unexpected(value.invalid("expected [[x, y], [width, height]], found " +
                                             std::to_string(elements.size()) + " elements"));
    }
    // For [[10, 20], [300, 200]] the first pair gives origin (10, 20), the second width 300 and
    // height 200.
    const auto [x, y] = TAMSEL_TRY(readPair(elements[0]));
    const auto [width, height] = TAMSEL_TRY(readPair(elements[1]));
    return Rect{{x, y}, {width, height}};
}

}  // namespace tamsel::records
