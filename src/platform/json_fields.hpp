#pragma once

// Whole-record JSON decoding: a reader that takes the members of one object in declaration order
// and keeps the first failure, so that a decoder is a flat list of its fields.
//
//   Record record;
//   return JsonFields(value).required("name", record.name).optional("size", record.size).result(record);
//
// A missing or null required member fails; a missing or null optional member is absent; members
// the record does not name are ignored. Every kind of value reads through readJson: a record with
// its own fromJson, an enum by its text table (enum_text.hpp), a list, a set (repeats collapse,
// order does not matter) or a text-keyed map of values, or one of the kinds JsonValue::as reads.

#include <concepts>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"

namespace tamsel::platform {

namespace json_detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};
template <class T>
struct IsSet<std::unordered_set<T>> : std::true_type {};
template <class T>
struct IsTextKeyedMap : std::false_type {};
template <class T>
struct IsTextKeyedMap<std::map<std::string, T>> : std::true_type {};
}  // namespace json_detail

template <class T>
concept JsonDecodable = requires(const JsonValue& value) {
    { T::fromJson(value) } -> std::same_as<std::expected<T, JsonError>>;
};

// An enum case (or a class around one) from its text; an unknown text is an invalidValue error
// naming it.
template <TextCases E>
[[nodiscard]] std::expected<E, JsonError> readEnum(const JsonValue& value) {
    auto text = value.string();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (const std::optional<E> parsed = fromRawValue<E>(*text)) {
        return *parsed;
    }
    return std::unexpected(value.invalid("unknown case \"" + *text + "\""));
}

template <class T>
[[nodiscard]] std::expected<T, JsonError> readJson(const JsonValue& value) {
    if constexpr (JsonDecodable<T>) {
        return T::fromJson(value);
    } else if constexpr (TextCases<T>) {
        return readEnum<T>(value);
    } else if constexpr (json_detail::IsVector<T>::value || json_detail::IsSet<T>::value) {
        auto elements = value.array();
        if (!elements) {
            return std::unexpected(std::move(elements.error()));
        }
        T result;
        if constexpr (json_detail::IsVector<T>::value) {
            result.reserve(elements->size());
        }
        for (const JsonValue& element : *elements) {
            auto read = readJson<typename T::value_type>(element);
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            result.insert(result.end(), std::move(*read));
        }
        return result;
    } else if constexpr (json_detail::IsTextKeyedMap<T>::value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
        T result;
        for (auto& [key, member] : object->members()) {
            auto read = readJson<typename T::mapped_type>(member);
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            result.insert_or_assign(std::move(key), std::move(*read));
        }
        return result;
    } else {
        return value.as<T>();
    }
}

// The member `key` read as T; a missing or null member fails.
template <class T>
[[nodiscard]] std::expected<T, JsonError> readMember(const JsonObject& object, std::string_view key) {
    auto member = object.member(key);
    if (!member) {
        return std::unexpected(std::move(member.error()));
    }
    return readJson<T>(*member);
}

class JsonFields {
public:
    explicit JsonFields(const JsonObject& object) : object_(object) {}
    // A value that is not an object fails the record.
    explicit JsonFields(const JsonValue& value) {
        auto object = value.object();
        if (object) {
            object_.emplace(std::move(*object));
        } else {
            error_ = std::move(object.error());
        }
    }

    template <class T>
    JsonFields& required(std::string_view key, T& target) {
        return required(key, target, readJson<T>);
    }

    template <class T>
    JsonFields& optional(std::string_view key, std::optional<T>& target) {
        return optional(key, target, readJson<T>);
    }

    // The same with a reader of one's own, for values that have no type of their own (a point
    // written as an array, say): `read` takes a JsonValue and returns std::expected<T, JsonError>.
    template <class T, class Read>
    JsonFields& required(std::string_view key, T& target, Read&& read) {
        if (!error_) {
            auto member = object_->member(key);
            if (member) {
                take(std::expected<T, JsonError>(read(*member)), target);
            } else {
                error_ = std::move(member.error());
            }
        }
        return *this;
    }

    template <class T, class Read>
    JsonFields& optional(std::string_view key, std::optional<T>& target, Read&& read) {
        if (!error_) {
            if (const std::optional<JsonValue> member = object_->optionalMember(key)) {
                std::expected<T, JsonError> value = read(*member);
                value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
            }
        }
        return *this;
    }

    // A value the decoder read itself (a member with rules of its own).
    template <class T>
    JsonFields& take(std::expected<T, JsonError> value, T& target) {
        if (!error_) {
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    // The object itself, for members a decoder reads by hand (nothing when it is not an object).
    const std::optional<JsonObject>& object() const { return object_; }
    void fail(JsonError error) {
        if (!error_) {
            error_ = std::move(error);
        }
    }
    bool failed() const { return error_.has_value(); }

    template <class Record>
    [[nodiscard]] std::expected<Record, JsonError> result(Record record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

private:
    std::optional<JsonObject> object_;
    std::optional<JsonError> error_;
};

}  // namespace tamsel::platform
