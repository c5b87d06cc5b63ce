/*
 * Reads integers from parsed JSON without cutting them down: a value that does not fit becomes a
 * JsonError carrying the value's path and its JSON text. The list reader runs the 32-bit reader on
 * each element, and that one narrows the result of the platform's 64-bit read. The unsigned reader
 * branches on how the JSON library stored the number, since values from 2^63 up do not fit a
 * signed 64-bit integer.
 */
#include "replay/json_numbers.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "platform/try.hpp"

namespace tamsel::replay {

using platform::JsonError;
using Kind = platform::JsonError::Kind;

namespace {

std::string numberText(const nlohmann::json& value) {
    return value.dump();
}

}  // namespace

std::expected<std::int32_t, JsonError> readInt32(const platform::JsonValue& value) {
    const std::int64_t wide = TAMSEL_TRY_OR(value.int64(), [](JsonError error) {
        // A number too big even for 64 bits is reported under the width promised here; errors of
        // other kinds pass unchanged.
        if (error.kind == Kind::outOfRange) {
            error.expected = "32-bit integer";
        }
        return error;
    });
    // 2147483647 passes; 2147483648 fits the 64-bit read but fails here, before the cast could
    // wrap it.
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(JsonError{Kind::outOfRange, value.path(), "32-bit integer", numberText(value.json())});
    }
    return static_cast<std::int32_t>(wide);
}

std::expected<std::uint64_t, JsonError> readUInt64(const platform::JsonValue& value) {
    const nlohmann::json& json = value.json();
    switch (json.type()) {
        case nlohmann::json::value_t::number_unsigned:
            return json.get<std::uint64_t>();
        case nlohmann::json::value_t::number_integer: {
            const auto number = json.get<std::int64_t>();
            if (number < 0) {
                return std::unexpected(
                    JsonError{Kind::outOfRange, value.path(), "unsigned 64-bit integer", numberText(json)});
            }
            return static_cast<std::uint64_t>(number);
        }
        case nlohmann::json::value_t::number_float: {
            const double number = json.get<double>();
            // Infinity equals its own truncation, so it needs the separate finite test. 1e3 passes
            // as 1000; -0.5 fails here as not integral, while -1.0 goes on to fail the range test.
            if (!std::isfinite(number) || std::trunc(number) != number) {
                return std::unexpected(JsonError{Kind::notIntegral, value.path(), "integer", numberText(json)});
            }
            // 2^64 is exact as a double; every double below it converts exactly.
            if (number < 0 || number >= 18446744073709551616.0) {
                return std::unexpected(
                    JsonError{Kind::outOfRange, value.path(), "unsigned 64-bit integer", numberText(json)});
            }
            return static_cast<std::uint64_t>(number);
        }
        default:
            // The reader's own wrong-kind error, with its wording.
            TAMSEL_TRY(value.int64());
            // Reached only when int64() reports no error for a value stored as none of the number
            // types.
            return std::unexpected(JsonError{Kind::wrongType, value.path(), "integer", json.type_name()});
    }
}

std::expected<std::vector<std::int32_t>, JsonError> readInt32List(const platform::JsonValue& value) {
    const auto elements = TAMSEL_TRY(value.array());
    std::vector<std::int32_t> list;
    list.reserve(elements.size());
    for (const platform::JsonValue& element : elements) {
        // The first bad element ends the read with its error, and the partial list is dropped.
        list.push_back(TAMSEL_TRY(readInt32(element)));
    }
    return list;
}

}  // namespace tamsel::replay
