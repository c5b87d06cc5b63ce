#pragma once

// The entries of the three sequenced change logs of a replay recording (canvas store changes,
// page changes, selection changes) and where a recorded change came from. One entry is one JSON
// object on one line: a header of nine members (sequence number, id, Lamport time, monotonic and
// wall times in milliseconds, client, session, collection, origin) and the entry's own members.
// Ids are written as upper-case UUID text and read in either case; integers keep their widths.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "replay/json_numbers.hpp"
#include "replay/records_diff.hpp"

namespace tamsel::replay {

enum class CanvasEventOrigin { user, system, replay, remote, unknown };

constexpr auto enumCases(CanvasEventOrigin) {
    using enum CanvasEventOrigin;
    return std::array{std::pair{user, std::string_view("user")}, std::pair{system, std::string_view("system")},
                      std::pair{replay, std::string_view("replay")}, std::pair{remote, std::string_view("remote")},
                      std::pair{unknown, std::string_view("unknown")}};
}

// An origin from its exact text; any other text (another letter case included) is a decoding error.
[[nodiscard]] std::expected<CanvasEventOrigin, platform::JsonError> readOrigin(const platform::JsonValue& value);

struct ChangeEntryHeader {
    std::int64_t seq = 0;
    platform::Uuid id;
    std::uint64_t lamport = 0;
    std::int64_t tMonoMs = 0;
    std::int64_t tWallMs = 0;
    std::string clientId;
    platform::Uuid sessionId;
    std::string collectionSlug;
    CanvasEventOrigin origin = CanvasEventOrigin::unknown;

    friend bool operator==(const ChangeEntryHeader&, const ChangeEntryHeader&) = default;
};

constexpr auto jsonFields(std::type_identity<ChangeEntryHeader>) {
    using Record = ChangeEntryHeader;
    using platform::field;
    return std::tuple{field("seq", &Record::seq),
                      field("id", &Record::id),
                      field("lamport", &Record::lamport).readWith(readUInt64),
                      field("tMonoMs", &Record::tMonoMs),
                      field("tWallMs", &Record::tWallMs),
                      field("clientId", &Record::clientId),
                      field("sessionId", &Record::sessionId),
                      field("collectionSlug", &Record::collectionSlug),
                      field("origin", &Record::origin).readWith(readOrigin)};
}

struct CanvasChangeEntry {
    ChangeEntryHeader header;
    std::optional<std::vector<std::string>> recordIds;
    TLDrawRecordsDiff diff;

    // The table's members and then the diff; fails only where the diff holds a value JSON cannot
    // hold.
    friend std::expected<nlohmann::ordered_json, platform::JsonError> jsonForm(const CanvasChangeEntry& entry);

    friend bool operator==(const CanvasChangeEntry&, const CanvasChangeEntry&) = default;
};

// The diff is written by the entry's jsonForm alone, the one writer that can fail.
constexpr auto jsonFields(std::type_identity<CanvasChangeEntry>) {
    using platform::field;
    return std::tuple{platform::inlineFields(&CanvasChangeEntry::header),
                      field("recordIds", &CanvasChangeEntry::recordIds),
                      field("diff", &CanvasChangeEntry::diff).readOnly()};
}

struct PageChangeEntry {
    ChangeEntryHeader header;
    std::string pageId;

    friend bool operator==(const PageChangeEntry&, const PageChangeEntry&) = default;
};

constexpr auto jsonFields(std::type_identity<PageChangeEntry>) {
    using platform::field;
    return std::tuple{platform::inlineFields(&PageChangeEntry::header), field("pageId", &PageChangeEntry::pageId)};
}

struct SelectionChangeEntry {
    ChangeEntryHeader header;
    std::vector<std::string> selectedShapeIds;

    friend bool operator==(const SelectionChangeEntry&, const SelectionChangeEntry&) = default;
};

constexpr auto jsonFields(std::type_identity<SelectionChangeEntry>) {
    using platform::field;
    return std::tuple{platform::inlineFields(&SelectionChangeEntry::header),
                      field("selectedShapeIds", &SelectionChangeEntry::selectedShapeIds)};
}

// An entry's line as JSON; only a canvas entry's can fail.
template <class Entry>
[[nodiscard]] std::expected<nlohmann::ordered_json, platform::JsonError> entryJson(const Entry& entry) {
    return platform::jsonValueOf(entry);
}

}  // namespace tamsel::replay
