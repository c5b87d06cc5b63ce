#pragma once

// Case rules for protocol text: header names, MIME types, file extensions, host names and URL
// schemes. Only the ASCII letters A–Z fold; every other byte (UTF-8 included) is compared as it
// is, so the answer never depends on the process locale. Text meant for people is lower-cased with
// platform::lowercased (unicode.hpp) instead.

#include <algorithm>
#include <string>
#include <string_view>

namespace tamsel::platform {

constexpr char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), asciiLowercase);
    return result;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return asciiLowercase(x) == asciiLowercase(y); });
}

constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tamsel::platform
