#pragma once

// Request bodies leave a member that holds no value out, never write it as null: the services read
// null as a value, and some refuse it.

#include <optional>

#include <nlohmann/json.hpp>

namespace tolms {

template <class T>
void putIfPresent(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace tolms
