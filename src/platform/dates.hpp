#pragma once

// ISO 8601 internet date-times in UTC with whole seconds, the one date form the application's
// files and provider answers carry: "2026-12-14T08:40:16Z". Computed with std::chrono digits, so
// the process locale and time zone play no part.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform {

// "YYYY-MM-DDThh:mm:ssZ". A fraction of a second is dropped, not rounded: 08:40:16.999 is
// written 08:40:16 (the instant is floored to its second, also before 1970).
std::string formatIso8601(std::chrono::system_clock::time_point instant);

// Reads "YYYY-MM-DDThh:mm:ss" followed by a zone designator: "Z" or an offset "+hh:mm" /
// "-hh:mm", which is taken out to give UTC. Anything else gives nothing, notably fractional
// seconds ("…:16.5Z"), a missing zone, lower-case "t"/"z", leap second 60 and impossible dates.
std::optional<std::chrono::sys_seconds> parseIso8601(std::string_view text);

}  // namespace tamsel::platform
