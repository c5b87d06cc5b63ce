#pragma once

// Numbers as text, independent of the C locale. gtkmm sets LC_NUMERIC from the environment, so
// printf-family calls would write "2,5" on a German desktop; everything here goes through
// std::to_chars / std::from_chars instead. Integers need no helper: fmt::format("{}") and
// fmt::to_string are locale-independent unless the "L" specifier is used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform {

// The text of a Double as the collection files and manifests have always held it: the shortest
// digits that read back as the same value, whole numbers with ".0" (30 → "30.0"), exponent form
// below 0.0001 or above 2^53 in magnitude (1e-05, 1e+16; 2^53 itself is still
// "9007199254740992.0"), "-0.0", "nan" (for every NaN), "inf" and "-inf".
std::string swiftDouble(double value);

// The same for a 32-bit Float, whose exponent form starts above 2^24 (16777216.0, 1.6777218e+07).
std::string swiftFloat(float value);

// A Double as the JSON files hold it: swiftDouble without a trailing ".0",
// so 30.0 is written 30 and 1e16 stays 1e+16. Non-finite values have no JSON form; the JSON
// writer refuses them before calling this.
std::string jsonNumber(double value);

// A 64-bit integer written as an optional "+" or "-" and decimal digits, nothing else (no spaces,
// no decimal point, no exponent). Overflow gives nothing.
std::optional<std::int64_t> parseInt64(std::string_view text);

// A finite decimal floating-point number covering the whole text: optional sign, digits with an
// optional point, optional exponent ("2.5", "-1e3", ".5", "+30"). White space, "inf", "nan",
// hexadecimal forms and values beyond the double range give nothing.
std::optional<double> parseDouble(std::string_view text);

}  // namespace tamsel::platform
