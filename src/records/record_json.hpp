#pragma once

// JSON coding shared by the generation records: enums written as their case texts, and a field
// reader that turns the strict readers of platform/json.hpp into whole-record decoders.
//
// Every record type T offers `static std::expected<T, JsonError> fromJson(const JsonValue&)` and
// `nlohmann::ordered_json toJson() const` (members in field order; a writer that sorts keys asks
// writeJson for it). Optional fields are left out when absent; a missing or null optional member
// reads as absent; unknown members are ignored; the first bad member fails the whole record.

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/uuid.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonObject;
using platform::JsonValue;

// Enums are written as their case texts (platform/enum_text.hpp).
using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

template <platform::TextEnum E>
std::expected<E, JsonError> readEnum(const JsonValue& value) {
    auto text = value.string();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (auto parsed = fromRawValue<E>(*text)) {
        return *parsed;
    }
    return std::unexpected(value.invalid("unknown case \"" + *text + "\""));
}

template <class T>
concept JsonRecord = requires(const JsonValue& value) {
    { T::fromJson(value) } -> std::same_as<std::expected<T, JsonError>>;
};

using StringMap = std::map<std::string, std::string>;

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextKeyedMap : std::false_type {};
template <class T>
struct IsTextKeyedMap<std::map<std::string, T>> : std::true_type {};
}  // namespace detail

// Reads one value of the kinds the records hold: the platform readers' types, raw-value enums,
// records, and lists and text-keyed maps of any of these.
template <class T>
std::expected<T, JsonError> readValue(const JsonValue& value) {
    if constexpr (platform::TextEnum<T>) {
        return readEnum<T>(value);
    } else if constexpr (JsonRecord<T>) {
        return T::fromJson(value);
    } else if constexpr (detail::IsTextKeyedMap<T>::value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
        T map;
        for (auto& [key, member] : object->members()) {
            auto read = readValue<typename T::mapped_type>(member);
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            map.insert_or_assign(std::move(key), std::move(*read));
        }
        return map;
    } else if constexpr (detail::IsVector<T>::value) {
        auto elements = value.array();
        if (!elements) {
            return std::unexpected(std::move(elements.error()));
        }
        T result;
        result.reserve(elements->size());
        for (const JsonValue& element : *elements) {
            auto read = readValue<typename T::value_type>(element);
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            result.push_back(std::move(*read));
        }
        return result;
    } else {
        return value.as<T>();
    }
}

// Reads the members of one record object, remembering the first failure. After a failure every
// further read returns a default value, so a decoder reads all its fields straight through and asks
// `finish` at the end.
class FieldReader {
public:
    explicit FieldReader(const JsonValue& value) {
        auto object = value.object();
        if (object) {
            object_.emplace(std::move(*object));
        } else {
            error_ = std::move(object.error());
        }
    }

    template <class T>
    T required(std::string_view key) {
        return required<T>(key, readValue<T>);
    }

    template <class T>
    std::optional<T> optional(std::string_view key) {
        return optional<T>(key, readValue<T>);
    }

    // The same with a reader of one's own, for values that have no type of their own (a point
    // written as an array, say): `read` takes a JsonValue and returns std::expected<T, JsonError>.
    template <class T, class Read>
    T required(std::string_view key, Read&& read) {
        if (error_) {
            return T{};
        }
        auto member = object_->member(key);
        if (!member) {
            error_ = std::move(member.error());
            return T{};
        }
        std::expected<T, JsonError> value = read(*member);
        if (!value) {
            error_ = std::move(value.error());
            return T{};
        }
        return std::move(*value);
    }

    template <class T, class Read>
    std::optional<T> optional(std::string_view key, Read&& read) {
        if (error_) {
            return std::nullopt;
        }
        const std::optional<JsonValue> member = object_->optionalMember(key);
        if (!member) {
            return std::nullopt;
        }
        std::expected<T, JsonError> value = read(*member);
        if (!value) {
            error_ = std::move(value.error());
            return std::nullopt;
        }
        return std::optional<T>(std::move(*value));
    }

    // The object itself, for members a decoder reads by hand (nothing when it is not an object).
    const std::optional<JsonObject>& object() const { return object_; }
    void fail(JsonError error) {
        if (!error_) {
            error_ = std::move(error);
        }
    }
    bool failed() const { return error_.has_value(); }

    template <class T>
    std::expected<T, JsonError> finish(T record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

private:
    std::optional<JsonObject> object_;
    std::optional<JsonError> error_;
};

// A list of ids as an array of their upper-case texts.
inline nlohmann::ordered_json uuidListJson(const std::vector<platform::Uuid>& ids) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const platform::Uuid& id : ids) {
        list.push_back(id.text());
    }
    return list;
}

// Parses a whole text and decodes it as T; syntax errors and record errors alike come back as a
// JsonError.
template <JsonRecord T>
std::expected<T, JsonError> decodeJsonText(std::string_view text) {
    auto document = platform::parseJson(text);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    return T::fromJson(JsonValue(*document));
}

}  // namespace tamsel::records
