// Base64 in both directions: any text decodes or is refused without harm, the lenient mode takes
// whatever the strict mode takes, and encoding then decoding gives the bytes back.

#include <cstring>

#include "fuzz_support.hpp"
#include "platform/base64.hpp"

using namespace tamsel;
using platform::Base64Decoding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);

    const auto strict = platform::base64Decode(text);
    const auto lenient = platform::base64Decode(text, Base64Decoding::ignoreUnknownCharacters);
    if (strict) {
        fuzz::check(lenient == strict, "the lenient decoder reads a valid text differently");
        fuzz::check(platform::base64Encode(*strict).size() == text.size(), "a valid text of another length");
        const auto asString = platform::base64DecodeToString(text);
        fuzz::check(asString && asString->size() == strict->size() &&
                        (strict->empty() || std::memcmp(asString->data(), strict->data(), strict->size()) == 0),
                    "base64DecodeToString differs from base64Decode");
    }

    // The input as bytes to encode.
    const auto encoded = platform::base64Encode(text);
    const auto decoded = platform::base64DecodeToString(encoded);
    fuzz::check(decoded.has_value() && *decoded == text, "encoded bytes do not decode to themselves");
    return 0;
}
