#pragma once

// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
//
// Decoding is strict by default, because several callers must tell a valid payload from a
// broken one: the length must be a multiple of four, "=" may only close the text (at most two),
// and any other character, white space included, rejects the whole text. Unused low bits in the
// last group are ignored ("QR==" decodes like "QQ=="): texts other senders wrote that way stay readable.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

enum class Base64Decoding {
    strict,
    // Skips every character outside the alphabet and "=" before the strict checks, so a payload
    // broken over lines or padded with spaces decodes as if it were one line.
    ignoreUnknownCharacters,
};

std::string base64Encode(std::span<const std::byte> bytes);
std::string base64Encode(std::string_view bytes);

// Nothing when the text is not valid base64; the empty text decodes to no bytes.
std::optional<std::vector<std::byte>> base64Decode(std::string_view text, Base64Decoding mode = Base64Decoding::strict);
std::optional<std::string> base64DecodeToString(std::string_view text, Base64Decoding mode = Base64Decoding::strict);

}  // namespace tamsel::platform
