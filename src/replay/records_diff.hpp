#pragma once

// What one change of the canvas's tldraw store did, as the canvas change log carries it: the
// records added, updated (before and after) and removed, each kept as the JSON object of its
// properties, so that the log holds records of any type without a model of each.
//
// On the line: {"added":{id:record},"updated":{id:[from,to]},"removed":{id:record}}, all three
// keys always written. Reading takes a missing or null key as an empty map, reads the first two
// elements of a pair and ignores the rest, and fails the whole diff on any record that is not an
// object.

#include <expected>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "records/any_codable.hpp"

namespace tamsel::replay {

struct TLDrawDiffRecord {
    records::AnyCodableObject fields;

    [[nodiscard]] static std::expected<TLDrawDiffRecord, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    // Fails with "AnyCodable cannot encode value of type …" for a value JSON cannot hold.
    friend std::expected<nlohmann::ordered_json, platform::JsonError> jsonForm(const TLDrawDiffRecord& record);

    friend bool operator==(const TLDrawDiffRecord& a, const TLDrawDiffRecord& b);
};

struct TLDrawDiffRecordPair {
    TLDrawDiffRecord from;
    TLDrawDiffRecord to;

    [[nodiscard]] static std::expected<TLDrawDiffRecordPair, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    friend std::expected<nlohmann::ordered_json, platform::JsonError> jsonForm(const TLDrawDiffRecordPair& records);

    friend bool operator==(const TLDrawDiffRecordPair&, const TLDrawDiffRecordPair&) = default;
};

struct TLDrawRecordsDiff {
    std::map<std::string, TLDrawDiffRecord> added;
    std::map<std::string, TLDrawDiffRecordPair> updated;
    std::map<std::string, TLDrawDiffRecord> removed;

    [[nodiscard]] static std::expected<TLDrawRecordsDiff, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    friend std::expected<nlohmann::ordered_json, platform::JsonError> jsonForm(const TLDrawRecordsDiff& diff);

    friend bool operator==(const TLDrawRecordsDiff&, const TLDrawRecordsDiff&) = default;
};

}  // namespace tamsel::replay
