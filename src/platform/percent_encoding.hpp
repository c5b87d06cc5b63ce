#pragma once

// Percent-encoding of text that goes into URLs. Which bytes may stay as they are depends on the
// part of the URL (a path, one segment, a query); the caller says, everything else becomes %XX
// with upper-case hex digits.

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform {

// Letters, digits, "-", ".", "_" and "~": the bytes no URL part needs to escape.
constexpr bool isUnreservedURLCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

template <class Keep>
std::string percentEncoded(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// Every unreserved character and "/" stay: a file path becomes a URL path.
std::string percentEncodePath(std::string_view path);

// Decodes %XX escapes. Nothing when an escape is malformed, the result holds a NUL byte or is not
// valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace tamsel::platform
