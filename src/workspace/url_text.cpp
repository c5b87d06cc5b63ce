#include "workspace/url_text.hpp"

#include "platform/percent_encoding.hpp"
#include "platform/unicode.hpp"

namespace tamsel::workspace {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncodeSegment(std::string_view text) {
    return platform::percentEncoded(text, platform::isUnreservedURLCharacter);
}

std::string percentEncodePath(std::string_view path) {
    return platform::percentEncoded(path,
                                    [](unsigned char c) { return platform::isUnreservedURLCharacter(c) || c == '/'; });
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.find('\0') != std::string::npos || !platform::isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

std::string fileURL(const std::filesystem::path& absolutePath) {
    return "file://localhost" + percentEncodePath(absolutePath.string());
}

std::string markupEscaped(std::string_view text, std::string_view apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += apostrophe;
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tamsel::workspace
