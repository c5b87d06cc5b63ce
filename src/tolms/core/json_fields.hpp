#pragma once

// Whole-record JSON decoding for the library's records and the providers' wire records: a reader
// that takes the members of one object in declaration order and keeps the first failure, so that
// a decoder is a flat list of its fields.
//
//   Record record;
//   return JsonFields(*object).required("name", record.name).optional("size", record.size).result(record);
//
// A missing or null required member fails; a missing or null optional member is absent; members
// the record does not name are ignored.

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

#include "platform/json.hpp"

namespace tolms {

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
concept JsonDecodable = requires(const tamsel::platform::JsonValue& value) {
    { T::fromJson(value) } -> std::same_as<std::expected<T, tamsel::platform::JsonError>>;
};

// One value: a record with its own fromJson, a list, a set (repeats collapse, order does not
// matter) or a text-keyed map of values, or one of the kinds JsonValue::as reads.
template <class T>
std::expected<T, tamsel::platform::JsonError> readJson(const tamsel::platform::JsonValue& value) {
    if constexpr (JsonDecodable<T>) {
        return T::fromJson(value);
    } else if constexpr (json_detail::IsVector<T>::value || json_detail::IsSet<T>::value) {
        auto elements = value.array();
        if (!elements) {
            return std::unexpected(std::move(elements.error()));
        }
        T result;
        for (const tamsel::platform::JsonValue& element : *elements) {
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
std::expected<T, tamsel::platform::JsonError> readMember(const tamsel::platform::JsonObject& object,
                                                         std::string_view key) {
    auto member = object.member(key);
    if (!member) {
        return std::unexpected(std::move(member.error()));
    }
    return readJson<T>(*member);
}

class JsonFields {
public:
    explicit JsonFields(const tamsel::platform::JsonObject& object) : object_(object) {}

    template <class T>
    JsonFields& required(std::string_view key, T& target) {
        if (!error_) {
            auto member = object_.member(key);
            if (member) {
                take(readJson<T>(*member), target);
            } else {
                error_ = std::move(member.error());
            }
        }
        return *this;
    }

    template <class T>
    JsonFields& optional(std::string_view key, std::optional<T>& target) {
        if (!error_) {
            if (const std::optional<tamsel::platform::JsonValue> member = object_.optionalMember(key)) {
                auto value = readJson<T>(*member);
                value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
            }
        }
        return *this;
    }

    // A value the decoder read itself (a member with rules of its own).
    template <class T>
    JsonFields& take(std::expected<T, tamsel::platform::JsonError> value, T& target) {
        if (!error_) {
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class Record>
    std::expected<Record, tamsel::platform::JsonError> result(Record record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

private:
    const tamsel::platform::JsonObject& object_;
    std::optional<tamsel::platform::JsonError> error_;
};

}  // namespace tolms
