#include "platform/percent_encoding.hpp"

#include "platform/text_escapes.hpp"
#include "platform/unicode.hpp"

namespace tamsel::platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
    return percentEncoded(path, [](unsigned char c) { return isUnreservedURLCharacter(c) || c == '/'; });
}

std::optional<char> percentEscapeAt(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
    const int high = hexValue(text[at + 1]);
    const int low = hexValue(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<char>(high * 16 + low);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const auto byte = percentEscapeAt(text, i);
        if (!byte) {
            return std::nullopt;
        }
        out += *byte;
        i += 2;
    }
    if (out.find('\0') != std::string::npos || !isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tamsel::platform
