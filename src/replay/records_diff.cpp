/*
 * Converts store diffs between JSON and maps of records keyed by id, and compares records by
 * value. Reading goes top down: the diff reads its three maps, and the records and pairs in them
 * are read by their own fromJson. Writing runs the other way through the jsonForm overloads. A
 * failure at any depth stops the whole conversion, and on writing each map level puts its key in
 * front of the error path, so the final path leads from the diff down to the bad value.
 */
#include "replay/records_diff.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "platform/try.hpp"

namespace tamsel::replay {

using platform::JsonError;
using platform::JsonValue;

namespace {

// AnyCodable's equality is shallow (containers never compare equal); records compare by value.
bool sameValue(const records::AnyCodable& a, const records::AnyCodable& b) {
    return a.value() == b.value();
}

template <class T>
std::expected<std::map<std::string, T>, JsonError> readMap(const platform::JsonObject& object, std::string_view key) {
    const std::optional<JsonValue> member = object.optionalMember(key);
    if (!member) {
        // A missing map is no error: a diff that has only "added" reads with the other two maps
        // empty.
        return std::map<std::string, T>{};
    }
    return platform::readJson<std::map<std::string, T>>(*member);
}

template <class T>
std::expected<nlohmann::ordered_json, JsonError> writeMap(const std::map<std::string, T>& map) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [id, value] : map) {
        auto written = platform::jsonValueOf(value);
        if (!written) {
            // Builds the path from the inside out: id "shape:1" with inner path "props.w" gives
            // "shape:1.props.w". An empty inner path means the value itself failed, so the id
            // stands alone without a trailing dot.
            written.error().path = id + (written.error().path.empty() ? "" : "." + written.error().path);
            return written;
        }
        object[id] = std::move(*written);
    }
    // An empty map still gives {}, not null, because the object was created as one before the
    // loop.
    return object;
}

}  // namespace

bool operator==(const TLDrawDiffRecord& a, const TLDrawDiffRecord& b) {
    // The sizes must be compared first: this form of std::equal has no end for the second range
    // and would read past it if b had fewer fields. Fields are then matched in iteration order,
    // key and value together.
    return a.fields.size() == b.fields.size() &&
           std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(),
                      [](const auto& x, const auto& y) { return x.first == y.first && sameValue(x.second, y.second); });
}

std::expected<TLDrawDiffRecord, JsonError> TLDrawDiffRecord::fromJson(const JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    TLDrawDiffRecord record;
    for (auto& [key, member] : object.members()) {
        // A key that comes up again replaces the earlier value. One field that cannot be read
        // fails the whole record.
        record.fields.insert_or_assign(std::move(key), TAMSEL_TRY(records::AnyCodable::fromJson(member)));
    }
    return record;
}

std::expected<nlohmann::ordered_json, JsonError> jsonForm(const TLDrawDiffRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, field] : record.fields) {
        auto written = field.encode();
        if (!written) {
            // The same path rule as in writeMap, one level further down: here the prefix is the
            // field's key.
            written.error().path = key + (written.error().path.empty() ? "" : "." + written.error().path);
            return written;
        }
        object[key] = std::move(*written);
    }
    return object;
}

std::expected<TLDrawDiffRecordPair, JsonError> TLDrawDiffRecordPair::fromJson(const JsonValue& value) {
    const auto elements = TAMSEL_TRY(value.array());
    // Checked before elements[0] and elements[1] are touched. One record is an error; with three,
    // the third is never looked at.
    if (elements.size() < 2) {
        return std::unexpected(value.invalid("a pair needs two records, found " + std::to_string(elements.size())));
    }
    auto from = TAMSEL_TRY(TLDrawDiffRecord::fromJson(elements[0]));
    auto to = TAMSEL_TRY(TLDrawDiffRecord::fromJson(elements[1]));
    return TLDrawDiffRecordPair{std::move(from), std::move(to)};
}

std::expected<nlohmann::ordered_json, JsonError> jsonForm(const TLDrawDiffRecordPair& records) {
    auto first = TAMSEL_TRY(platform::jsonValueOf(records.from));
    auto second = TAMSEL_TRY(platform::jsonValueOf(records.to));
    // Both records are encoded before the array is built, so no half-filled pair can come out. The
    // order is the meaning: index 0 is the record before the change, index 1 after it.
    nlohmann::ordered_json pair = nlohmann::ordered_json::array();
    pair.push_back(std::move(first));
    pair.push_back(std::move(second));
    return pair;
}

std::expected<TLDrawRecordsDiff, JsonError> TLDrawRecordsDiff::fromJson(const JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    TLDrawRecordsDiff diff;
    diff.added = TAMSEL_TRY(readMap<TLDrawDiffRecord>(object, "added"));
    diff.updated = TAMSEL_TRY(readMap<TLDrawDiffRecordPair>(object, "updated"));
    diff.removed = TAMSEL_TRY(readMap<TLDrawDiffRecord>(object, "removed"));
    return diff;
}

std::expected<nlohmann::ordered_json, JsonError> jsonForm(const TLDrawRecordsDiff& diff) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Stores one encoded map under its key, or hands back the error with that key in front, as in
    // "updated.shape:1.props.w". An empty optional means success, so the callers below return when
    // it holds something.
    const auto put = [&](const char* key, std::expected<nlohmann::ordered_json, JsonError> written) {
        if (!written) {
            written.error().path = std::string(key) + "." + written.error().path;
            return std::optional<JsonError>(std::move(written.error()));
        }
        object[key] = std::move(*written);
        return std::optional<JsonError>();
    };
    // The object keeps insertion order, so the order of these three calls is the order of the keys
    // on the line.
    if (auto failed = put("added", writeMap(diff.added))) {
        return std::unexpected(std::move(*failed));
    }
    if (auto failed = put("updated", writeMap(diff.updated))) {
        return std::unexpected(std::move(*failed));
    }
    if (auto failed = put("removed", writeMap(diff.removed))) {
        return std::unexpected(std::move(*failed));
    }
    return object;
}

}  // namespace tamsel::replay
