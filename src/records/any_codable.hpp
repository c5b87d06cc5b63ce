#pragma once

// One JSON value of any shape (null, truth value, integer, floating-point number, text, array,
// object, nested freely), as bridge payloads and job manifests carry it.
//
// Numbers keep the kind a typed decoder would give them: a number that is an exact 64-bit integer
// is an integer, even when written 2.0 or 1e2; any other number is a double. Equality is shallow
// on purpose: two nulls are equal, two truth values, integers, doubles or texts are equal when
// their values are, and every other pair, arrays and objects included, is unequal.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace tamsel::records {

class AnyCodable {
public:
    AnyCodable() = default;                                                     // null
    AnyCodable(nlohmann::json value) : value_(normalized(std::move(value))) {}  // NOLINT: implicit on purpose
    template <class BasicJson>
    requires(!std::is_same_v<BasicJson, nlohmann::json> && nlohmann::detail::is_basic_json<BasicJson>::value)
        AnyCodable(const BasicJson& value)
        : AnyCodable(nlohmann::json(value)) {}  // NOLINT

    // Every JSON value has a case; only nesting deeper than the readers' limit is refused, so
    // that no copy or walk of a decoded value runs out of stack.
    [[nodiscard]] static std::expected<AnyCodable, platform::JsonError> fromJson(const platform::JsonValue& value) {
        if (nestsTooDeep(value.json())) {
            return std::unexpected(value.invalid(tooDeepReason()));
        }
        return AnyCodable(value.json());
    }

    // Written as it stands; the writer refuses what JSON cannot hold (binary data, non-finite
    // numbers) with the path.
    friend nlohmann::ordered_json jsonForm(const AnyCodable& value) { return nlohmann::ordered_json(value.value_); }

    // The value for a caller that wants the failure up front: binary data or a discarded value
    // anywhere inside gives "AnyCodable cannot encode value of type …", and nesting deeper than
    // the writer writes gives "nesting deeper than 512 levels".
    [[nodiscard]] std::expected<nlohmann::ordered_json, platform::JsonError> encode() const {
        if (nestsTooDeep(value_)) {
            return std::unexpected(platform::JsonError{platform::JsonError::Kind::unwritable, "", {}, tooDeepReason()});
        }
        if (auto bad = unencodable(value_, "")) {
            return std::unexpected(std::move(*bad));
        }
        return nlohmann::ordered_json(value_);
    }

    const nlohmann::json& value() const { return value_; }

    friend bool operator==(const AnyCodable& a, const AnyCodable& b) {
        using Type = nlohmann::json::value_t;
        const Type type = a.value_.type();
        if (type != b.value_.type()) {
            return false;
        }
        switch (type) {
            case Type::null:
            case Type::boolean:
            case Type::number_integer:
            case Type::number_float:
            case Type::string:
                return a.value_ == b.value_;
            default:
                return false;
        }
    }

private:
    static std::string tooDeepReason() {
        return "nesting deeper than " + std::to_string(platform::kMaximumJsonDepth) + " levels";
    }

    // Whether arrays and objects nest deeper than the readers' limit; walks without recursion.
    static bool nestsTooDeep(const nlohmann::json& root) {
        struct Frame {
            const nlohmann::json* container;
            nlohmann::json::const_iterator next;
        };
        std::vector<Frame> stack;
        if (root.is_structured()) {
            stack.push_back({&root, root.begin()});
        }
        while (!stack.empty()) {
            if (stack.size() > static_cast<std::size_t>(platform::kMaximumJsonDepth)) {
                return true;
            }
            Frame& frame = stack.back();
            if (frame.next == frame.container->end()) {
                stack.pop_back();
                continue;
            }
            const nlohmann::json& child = *frame.next++;
            if (child.is_structured()) {
                stack.push_back({&child, child.begin()});
            }
        }
        return false;
    }

    static void normalizeNumber(nlohmann::json& value) {
        using Type = nlohmann::json::value_t;
        if (value.type() == Type::number_unsigned) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
                value = static_cast<std::int64_t>(number);
            } else {
                value = static_cast<double>(number);
            }
        } else if (value.type() == Type::number_float) {
            const double number = value.get<double>();
            // -2^63 <= number < 2^63, both bounds exact as doubles.
            if (number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
                static_cast<double>(static_cast<std::int64_t>(number)) == number) {
                value = static_cast<std::int64_t>(number);
            }
        }
    }

    // Without recursion, whatever the depth of a value built in memory.
    static nlohmann::json normalized(nlohmann::json value) {
        normalizeNumber(value);
        std::vector<nlohmann::json*> containers;
        if (value.is_structured()) {
            containers.push_back(&value);
        }
        while (!containers.empty()) {
            nlohmann::json* container = containers.back();
            containers.pop_back();
            for (auto& element : *container) {
                normalizeNumber(element);
                if (element.is_structured()) {
                    containers.push_back(&element);
                }
            }
        }
        return value;
    }

    static std::optional<platform::JsonError> unencodable(const nlohmann::json& value, const std::string& path) {
        using Type = nlohmann::json::value_t;
        switch (value.type()) {
            case Type::binary:
            case Type::discarded:
                return platform::JsonError{platform::JsonError::Kind::unwritable,
                                           path,
                                           {},
                                           std::string("AnyCodable cannot encode value of type ") + value.type_name()};
            case Type::array:
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (auto bad = unencodable(value[i], path + "[" + std::to_string(i) + "]")) {
                        return bad;
                    }
                }
                return std::nullopt;
            case Type::object:
                for (const auto& [key, member] : value.items()) {
                    if (auto bad = unencodable(member, path.empty() ? key : path + "." + key)) {
                        return bad;
                    }
                }
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    nlohmann::json value_;
};

// A JSON object whose members hold any value: a request or response body, metrics.
using AnyCodableObject = std::map<std::string, AnyCodable>;

}  // namespace tamsel::records
