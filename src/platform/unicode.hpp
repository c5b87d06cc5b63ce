#pragma once

// Unicode text operations on UTF-8, backed by ICU: a "character" is a grapheme cluster and
// lower-casing is Unicode's full mapping without tailoring. None of them depends on the process
// locale.
//
// Invalid UTF-8 never fails or crashes: graphemeCount and lowercased read each ill-formed
// sequence as one U+FFFD replacement character (the maximal-subpart rule), as a decoder that
// replaces undecodable bytes does.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::platform {

// Number of user-perceived characters: extended grapheme clusters (UAX #29), so "e" + U+0301,
// a ZWJ family emoji, a flag and "\r\n" each count as one.
std::size_t graphemeCount(std::string_view utf8);

// Full Unicode lower-casing with no locale tailoring, applied to each code point on its own:
// "İ" → "i̇" (i + U+0307), "ẞ" → "ß", and a capital sigma always becomes "σ" (no final-sigma
// rule).
std::string lowercased(std::string_view utf8);

// The text without white space and line breaks at either end: every code point with the Unicode
// White_Space property (tab, line feed through carriage return, space, U+0085, no-break space,
// U+2000–U+200A, U+2028, U+2029, U+3000 …). Ill-formed bytes are never trimmed.
std::string_view trimmedWhitespace(std::string_view utf8);

// The beginning of the text up to `count` code points, ending on a whole one; each ill-formed
// sequence counts as one, as graphemeCount reads it. The whole text when it has no more.
std::string_view leadingCodePoints(std::string_view utf8, std::size_t count);

// The text without control characters (C0, DEL, C1: line breaks and tabs among them) and format
// characters (bidirectional overrides and isolates, zero-width characters, the byte-order mark,
// the soft hyphen): what a one-line field neither shows nor lets a person type. Ill-formed bytes
// stay as they are.
std::string withoutControlOrFormatCharacters(std::string_view utf8);

// As withoutControlOrFormatCharacters, and without every separator as well: spaces of any width
// (the plain space, no-break spaces, U+3000 …), U+2028 and U+2029. What is left of a code read
// from outside is what a person sees of it.
std::string withoutInvisibleCharacters(std::string_view utf8);

// The text after its UTF-8 byte-order mark, when it starts with one: editors on other systems
// write one before JSON, which knows no such mark.
std::string_view withoutByteOrderMark(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace tamsel::platform
