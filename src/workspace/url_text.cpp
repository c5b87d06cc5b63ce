#include "workspace/url_text.hpp"

#include "platform/percent_encoding.hpp"

namespace tamsel::workspace {

std::string percentEncodeSegment(std::string_view text) {
    return platform::percentEncoded(text, platform::isUnreservedURLCharacter);
}

std::string fileURL(const std::filesystem::path& absolutePath) {
    return "file://localhost" + platform::percentEncodePath(absolutePath.string());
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
