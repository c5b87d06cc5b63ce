#pragma once

// Reading and writing the fields of the library's constraint records (what a model accepts and
// what it produces): a flat list of fields in declaration order, optional ones left out when
// absent, format sets written as arrays of raw values whose order and repeats do not matter.

#include <expected>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace tolms::detail {

template <class Format>
nlohmann::ordered_json formatsJson(const std::set<Format>& formats) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Format& format : formats) {
        array.push_back(format.toJson());
    }
    return array;
}

template <class Format>
void setFormats(nlohmann::ordered_json& object, const std::optional<std::set<Format>>& formats) {
    if (formats) {
        object["formats"] = formatsJson(*formats);
    }
}

// Each element through its own toJson(), in the container's order.
template <class Container>
void setRecords(nlohmann::ordered_json& object, std::string_view key, const std::optional<Container>& values) {
    if (!values) {
        return;
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& value : *values) {
        array.push_back(value.toJson());
    }
    object[std::string(key)] = std::move(array);
}

// The optional array under `key`, each element read by T::fromJson and inserted into the
// container (a set drops repeats); a missing key or null is absent.
template <class Container>
std::expected<std::optional<Container>, tamsel::platform::JsonError> readRecords(
    const tamsel::platform::JsonObject& object, std::string_view key) {
    using T = typename Container::value_type;
    const std::optional<tamsel::platform::JsonValue> member = object.optionalMember(key);
    if (!member) {
        return std::optional<Container>{};
    }
    auto elements = member->array();
    if (!elements) {
        return std::unexpected(std::move(elements.error()));
    }
    Container values;
    for (const tamsel::platform::JsonValue& element : *elements) {
        auto value = T::fromJson(element);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values.insert(values.end(), std::move(*value));
    }
    return std::optional<Container>(std::move(values));
}

// Reads one field into `target`, remembering the first failure.
class FieldReader {
public:
    explicit FieldReader(const tamsel::platform::JsonObject& object) : object_(object) {}

    template <class T>
    FieldReader& required(std::string_view key, T& target) {
        if (!error_) {
            auto value = object_.required<T>(key);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class T>
    FieldReader& optional(std::string_view key, std::optional<T>& target) {
        if (!error_) {
            auto value = object_.optional<T>(key);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    // An optional array of records (formats, resolutions, aspect ratios) into a set or a list.
    template <class Container>
    FieldReader& records(std::string_view key, std::optional<Container>& target) {
        if (!error_) {
            auto value = readRecords<Container>(object_, key);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class Format>
    FieldReader& formats(std::optional<std::set<Format>>& target) {
        return records("formats", target);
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

}  // namespace tolms::detail
