#pragma once

// Unicode text operations on UTF-8, backed by ICU, with the other platform's semantics for
// "characters" and lower-casing. None of them depends on the process locale.
//
// Invalid UTF-8 never fails or crashes: graphemeCount and lowercased read each ill-formed
// sequence as one U+FFFD replacement character (maximal-subpart rule), the same way the other
// platform turns undecodable bytes into a string.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::platform {

// Number of user-perceived characters: extended grapheme clusters (UAX #29), so "e" + U+0301,
// a ZWJ family emoji, a flag and "\r\n" each count as one.
std::size_t graphemeCount(std::string_view utf8);

// Full Unicode lower-casing with no locale tailoring, applied to each code point on its own, as
// the other platform's String.lowercased() does: "İ" → "i̇" (i + U+0307), "ẞ" → "ß", and a
// capital sigma always becomes "σ" (no final-sigma rule).
std::string lowercased(std::string_view utf8);

// The text without white space and line breaks at either end, as the other platform's
// trimmingCharacters(in: .whitespacesAndNewlines) gives it: every code point with the Unicode
// White_Space property (tab, line feed through carriage return, space, U+0085, no-break space,
// U+2000–U+200A, U+2028, U+2029, U+3000 …). Ill-formed bytes are never trimmed.
std::string_view trimmedWhitespace(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace tamsel::platform
