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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/uuid.hpp"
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

struct CanvasChangeEntry {
    ChangeEntryHeader header;
    std::optional<std::vector<std::string>> recordIds;
    TLDrawRecordsDiff diff;

    [[nodiscard]] static std::expected<CanvasChangeEntry, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    // Fails only where the diff holds a value JSON cannot hold.
    [[nodiscard]] std::expected<nlohmann::ordered_json, platform::JsonError> toJson() const;

    friend bool operator==(const CanvasChangeEntry&, const CanvasChangeEntry&) = default;
};

struct PageChangeEntry {
    ChangeEntryHeader header;
    std::string pageId;

    [[nodiscard]] static std::expected<PageChangeEntry, platform::JsonError> fromJson(const platform::JsonValue& value);
    [[nodiscard]] std::expected<nlohmann::ordered_json, platform::JsonError> toJson() const;

    friend bool operator==(const PageChangeEntry&, const PageChangeEntry&) = default;
};

struct SelectionChangeEntry {
    ChangeEntryHeader header;
    std::vector<std::string> selectedShapeIds;

    [[nodiscard]] static std::expected<SelectionChangeEntry, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    [[nodiscard]] std::expected<nlohmann::ordered_json, platform::JsonError> toJson() const;

    friend bool operator==(const SelectionChangeEntry&, const SelectionChangeEntry&) = default;
};

}  // namespace tamsel::replay
