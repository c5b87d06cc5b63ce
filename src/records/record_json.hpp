#pragma once

// JSON coding shared by the generation records: enums written as their case texts
// (platform/enum_text.hpp), records read with the platform's field reader (platform/json_fields.hpp).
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
#include "platform/json_fields.hpp"
#include "platform/uuid.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonFields;
using platform::JsonObject;
using platform::JsonValue;

// Enums are written as their case texts (platform/enum_text.hpp).
using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

using StringMap = std::map<std::string, std::string>;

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
template <platform::JsonDecodable T>
[[nodiscard]] std::expected<T, JsonError> decodeJsonText(std::string_view text) {
    auto document = platform::parseJson(text);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    return T::fromJson(JsonValue(*document));
}

}  // namespace tamsel::records
