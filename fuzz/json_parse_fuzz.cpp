// The strict JSON reader and the writer: no input crashes or hangs the reader, the ordered and the
// plain document accept the same texts, and what the writer makes of a document reads back as it.

#include "fuzz_support.hpp"
#include "platform/json.hpp"

using namespace tamsel;

namespace {

template <class Json>
void checkRoundTrip(const Json& document) {
    for (const bool pretty : {false, true}) {
        // Nesting deeper than the writer takes is refused with an error, not written.
        const auto written = platform::writeJson(document, {.pretty = pretty});
        if (!written) continue;
        if constexpr (std::is_same_v<Json, nlohmann::json>) {
            const auto again = platform::parseJson(*written);
            fuzz::check(again.has_value(), "the writer's text does not read");
            fuzz::check(*again == document, "the writer's text reads as another document");
        } else {
            const auto again = platform::parseOrderedJson(*written);
            fuzz::check(again.has_value(), "the writer's ordered text does not read");
            fuzz::check(*again == document, "the writer's ordered text reads as another document");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto document = platform::parseJson(text);
    const auto ordered = platform::parseOrderedJson(text);
    fuzz::check(document.has_value() == ordered.has_value(), "parseJson and parseOrderedJson disagree");
    if (!document) {
        fuzz::check(!document.error().message().empty(), "a refusal without a message");
        return 0;
    }
    // JSON has no place for a raw NUL byte, inside strings or out.
    fuzz::check(text.find('\0') == std::string_view::npos, "a text with a NUL byte was read");
    checkRoundTrip(*document);
    checkRoundTrip(*ordered);
    return 0;
}
