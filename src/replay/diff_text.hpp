#pragma once

// A canvas change as the page sends it, the JSON text of its record diff, made into the "diff" of a
// canvas change entry. The text is read in full and held to the rules of the record diff
// (records_diff.hpp); then each record that the sanitizer would leave as it is goes into the line
// as its own text, unchanged, and only the others are decoded, sanitized and encoded again. The
// result reads back as the diff the text holds, sanitized, and its maps are ordered by record id,
// the last of equal ids kept.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "replay/diff_sanitizer.hpp"

namespace tamsel::replay {

struct EncodedRecordsDiff {
    std::string json;                    // compact JSON, no line break
    std::vector<std::string> recordIds;  // the ids of added, then updated, then removed
};

// Fails as TLDrawRecordsDiff::fromJson fails on the text (invalid JSON, nesting too deep for a log
// line, a map or a record of the wrong kind).
[[nodiscard]] std::expected<EncodedRecordsDiff, platform::JsonError> encodeRecordsDiff(
    std::string_view text, const CanvasReplayDiffSanitizer* sanitizer = nullptr);

}  // namespace tamsel::replay
