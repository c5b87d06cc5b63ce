/*
 * Turns origin text into its enum value, refusing any other text, and builds a canvas entry's
 * JSON, handing back the error of a diff that has no JSON form.
 */
#include "replay/change_entries.hpp"

#include <string>
#include <utility>

#include "platform/json_fields.hpp"

namespace tamsel::replay {

using platform::JsonError;
using platform::JsonValue;

std::expected<CanvasEventOrigin, JsonError> readOrigin(const JsonValue& value) {
    return platform::readEnum<CanvasEventOrigin>(value, [&](const std::string& text) {
        return value.invalid("data corrupted: unknown origin \"" + text + "\"");
    });
}

std::expected<nlohmann::ordered_json, JsonError> jsonForm(const CanvasChangeEntry& entry) {
    auto diffJson = platform::jsonValueOf(entry.diff);
    if (!diffJson) {
        // Puts the error's path under the entry's own member, so "a.b" comes back as "diff.a.b".
        diffJson.error().path = "diff." + diffJson.error().path;
        return diffJson;
    }
    nlohmann::ordered_json object = platform::jsonOf(entry);
    object["diff"] = std::move(*diffJson);
    return object;
}

}  // namespace tamsel::replay
