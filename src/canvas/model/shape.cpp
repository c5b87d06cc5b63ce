#include "canvas/model/shape.hpp"

#include <utility>
#include <variant>

#include "platform/json_record.hpp"

namespace tamsel::canvas {

std::expected<StringOrDoubleOrBoolOrAny, JsonError> StringOrDoubleOrBoolOrAny::decode(const JsonValue& value) {
    const nlohmann::json& json = value.json();
    switch (json.type()) {
        case nlohmann::json::value_t::string:
            return StringOrDoubleOrBoolOrAny(json.get<std::string>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return StringOrDoubleOrBoolOrAny(json.get<double>());
        case nlohmann::json::value_t::boolean:
            return StringOrDoubleOrBoolOrAny(json.get<bool>());
        case nlohmann::json::value_t::array: {
            Array array;
            auto elements = value.array();
            for (const JsonValue& element : *elements) {
                auto decoded = decode(element);
                if (!decoded) {
                    return decoded;
                }
                array.push_back(std::move(*decoded));
            }
            return StringOrDoubleOrBoolOrAny(std::move(array));
        }
        case nlohmann::json::value_t::object: {
            Nested nested;
            auto object = value.object();
            for (const auto& [key, member] : object->members()) {
                auto decoded = decode(member);
                if (!decoded) {
                    return decoded;
                }
                nested.emplace(key, std::move(*decoded));
            }
            return StringOrDoubleOrBoolOrAny(std::move(nested));
        }
        case nlohmann::json::value_t::null:
            return StringOrDoubleOrBoolOrAny(nullptr);
        default:
            break;
    }
    JsonError error;
    error.kind = JsonError::Kind::wrongType;
    error.path = value.path();
    error.expected = "StringOrDoubleOrBoolOrAny";
    error.detail = "Unsupported type for GenericProps value";
    return std::unexpected(std::move(error));
}

std::expected<GenericProps, JsonError> GenericProps::decode(const JsonValue& value) {
    GenericProps props;
    auto mixed = StringOrDoubleOrBoolOrAny::decode(value);
    if (mixed && std::holds_alternative<StringOrDoubleOrBoolOrAny::Nested>(mixed->value())) {
        props.rawProps = platform::jsonValueOf<nlohmann::json>(*mixed);
    }
    return props;
}

std::vector<TldrawShape> TldrawShape::flattened() const {
    std::vector<TldrawShape> out;
    appendFlattened(out);
    return out;
}

void TldrawShape::appendFlattened(std::vector<TldrawShape>& out) const {
    if (type != "group") {
        out.push_back(*this);
        return;
    }
    if (innerShapes) {
        for (const TldrawShape& inner : *innerShapes) {
            inner.appendFlattened(out);
        }
    }
}

}  // namespace tamsel::canvas
