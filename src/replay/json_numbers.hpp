#pragma once

// Integer members of the replay records keep their declared widths on reading: a value that does
// not fit (a fraction, a negative Lamport time, a 32-bit delta beyond its range) fails the record
// instead of being cut down.

#include <cstdint>
#include <expected>
#include <vector>

#include "platform/json.hpp"

namespace tamsel::replay {

[[nodiscard]] std::expected<std::int32_t, platform::JsonError> readInt32(const platform::JsonValue& value);
[[nodiscard]] std::expected<std::uint64_t, platform::JsonError> readUInt64(const platform::JsonValue& value);
[[nodiscard]] std::expected<std::vector<std::int32_t>, platform::JsonError> readInt32List(
    const platform::JsonValue& value);

}  // namespace tamsel::replay
