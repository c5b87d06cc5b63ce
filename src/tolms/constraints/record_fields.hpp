#pragma once

// Writing the fields of the library's constraint records (what a model accepts and what it
// produces): a flat list of fields in declaration order, optional ones left out when absent,
// format sets written as arrays of raw values whose order and repeats do not matter. They read
// back through JsonFields (core/json_fields.hpp).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>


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

}  // namespace tolms::detail
