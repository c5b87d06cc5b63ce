#pragma once

// The JSON forms of the library's constraint elements: the records themselves are tables
// (platform/json_record.hpp), format sets written as arrays of raw values whose order and repeats
// do not matter; an element is a one-key object named after its case, whose payload holds the
// record under "_0", or a count range under "_0" and the record under "_1".

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/try.hpp"
#include "tolms/constraints/input_constraints.hpp"
#include "tolms/core/json_fields.hpp"

namespace tolms::detail {

// The case of an element: the entry of `cases` whose `name` is the object's only case key, with
// its payload object.
template <class CaseInfo, std::size_t N>
[[nodiscard]] std::expected<std::pair<const CaseInfo*, tamsel::platform::JsonObject>, tamsel::platform::JsonError>
readElementCase(const tamsel::platform::JsonValue& value, const std::array<CaseInfo, N>& cases) {
    auto object = TAMSEL_TRY(value.object());
    const CaseInfo* found = nullptr;
    int caseKeys = 0;
    for (const CaseInfo& info : cases) {
        if (object.json().contains(info.name)) {
            found = &info;
            ++caseKeys;
        }
    }
    if (caseKeys != 1) {
        return std::unexpected(value.invalid("Invalid number of keys found, expected one."));
    }
    auto payloadValue = TAMSEL_TRY(object.member(found->name));
    auto payload = TAMSEL_TRY(payloadValue.object());
    return std::pair<const CaseInfo*, tamsel::platform::JsonObject>(found, std::move(payload));
}

// A singular element's payload holds its record under "_0"; a plural one its count range under
// "_0" and its record under "_1".
template <class Element, class Record>
[[nodiscard]] std::expected<Element, tamsel::platform::JsonError> readCountedElement(
    bool plural, const tamsel::platform::JsonObject& payload, Element (*makeSingular)(Record),
    Element (*makePlural)(CountRange, Record)) {
    if (!plural) {
        auto record = TAMSEL_TRY(readMember<Record>(payload, "_0"));
        return makeSingular(std::move(record));
    }
    auto rangeValue = TAMSEL_TRY(payload.member("_0"));
    auto range = TAMSEL_TRY(CountRange::fromJson(rangeValue));
    auto record = TAMSEL_TRY(readMember<Record>(payload, "_1"));
    return makePlural(range, std::move(record));
}

// The payload of an element: for a plural one its count range under "_0" and its record under
// "_1", else its record under "_0".
inline nlohmann::ordered_json countedPayload(const CountRange* range, nlohmann::ordered_json record) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    if (range != nullptr) {
        payload["_0"] = tamsel::platform::jsonValueOf(*range);
        payload["_1"] = std::move(record);
    } else {
        payload["_0"] = std::move(record);
    }
    return payload;
}

// An element as written: a one-key object named after its case, holding its payload.
inline nlohmann::ordered_json elementJson(std::string_view name, nlohmann::ordered_json payload) {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    element[std::string(name)] = std::move(payload);
    return element;
}

}  // namespace tolms::detail
