#pragma once

// The one reading of each escape that text from outside carries, for every decoder of it: the JSON
// index and the percent decoder, and the readers that keep where each decoded byte came from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsel::platform {

// One escape of a JSON string where it stands at text[at]: a short one ("\n", "\/", "\\"), a "\u"
// escape of either case, or a pair of them for a character beyond the first plane. `bytes` is its
// UTF-8 (a surrogate without its other half as UTF-8 writes the code point), `length` how many
// characters of the text it takes. Nothing when no escape JSON knows stands there.
struct JsonEscape {
    std::array<char, 4> utf8{};
    std::uint8_t size = 0;
    std::uint8_t length = 0;
    std::string_view bytes() const { return {utf8.data(), size}; }
};
std::optional<JsonEscape> jsonEscapeAt(std::string_view text, std::size_t at);

// The byte a "%XX" escape (hex digits of either case) at text[at] stands for; nothing when no
// escape stands there.
std::optional<char> percentEscapeAt(std::string_view text, std::size_t at);

}  // namespace tamsel::platform
