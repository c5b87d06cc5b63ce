// Percent-decoding of asset names and URL paths: any text is decoded or refused without harm, what
// is decoded is UTF-8 without NUL bytes, and encoded text decodes back to itself.

#include "fuzz_support.hpp"
#include "platform/unicode.hpp"
#include "workspace/url_text.hpp"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    if (const auto decoded = workspace::percentDecode(text)) {
        fuzz::check(platform::isValidUtf8(*decoded), "decoded text that is not UTF-8");
        fuzz::check(decoded->find('\0') == std::string::npos, "decoded text with a NUL byte");
        fuzz::check(decoded->size() <= text.size(), "decoded text longer than its escapes");
    }
    if (platform::isValidUtf8(text) && text.find('\0') == std::string_view::npos) {
        const auto segment = workspace::percentEncodeSegment(text);
        fuzz::check(segment.find('/') == std::string::npos, "an encoded segment with a slash");
        fuzz::check(workspace::percentDecode(segment) == text, "an encoded segment does not decode to its text");
        fuzz::check(workspace::percentDecode(workspace::percentEncodePath(text)) == text,
                    "an encoded path does not decode to its text");
    }
    return 0;
}
