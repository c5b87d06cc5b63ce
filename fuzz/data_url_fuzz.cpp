// Data URLs as the canvas and the providers send them. Any text is split or refused without harm,
// and the parts are what the type promises: the MIME type is the header's first non-empty ";"
// piece as written (or "application/octet-stream" when it has none), the payload is everything
// after the first comma, a payload that begins with "data:" is parsed in its place (once), and the
// file extension is one plain name part.

#include <algorithm>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "platform/data_url.hpp"
#include "platform/media_types.hpp"

using namespace tamsel;
using platform::DataURLComponents;

namespace {

constexpr std::string_view kPrefix = "data:";

// The parts as the header of platform/data_url.hpp describes them, built separately.
std::optional<DataURLComponents> expectedParts(std::string_view text) {
    if (!text.starts_with(kPrefix) || text.find(',') == std::string_view::npos) return std::nullopt;
    if (const auto payload = text.substr(text.find(',') + 1); payload.starts_with(kPrefix)) {
        text = payload;
        if (text.find(',') == std::string_view::npos) return std::nullopt;
    }
    const auto comma = text.find(',');
    const auto header = text.substr(kPrefix.size(), comma - kPrefix.size());
    DataURLComponents parts;
    parts.mimeType = "application/octet-stream";
    for (std::size_t start = 0; start < header.size();) {
        const auto end = std::min(header.find(';', start), header.size());
        if (end > start) {
            parts.mimeType = std::string(header.substr(start, end - start));
            break;
        }
        start = end + 1;
    }
    parts.base64Payload = std::string(text.substr(comma + 1));
    const auto extension = platform::preferredExtensionForMimeType(parts.mimeType);
    parts.fileExtension = !extension ? "bin" : *extension == "jpeg" ? "jpg" : std::string(*extension);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto parts = DataURLComponents::parse(text);
    const auto expected = expectedParts(text);
    fuzz::check(parts.has_value() == expected.has_value(), "a data URL refused, or another text taken for one");
    if (!parts) return 0;
    fuzz::check(parts->mimeType == expected->mimeType, "the MIME type is not the header's first non-empty piece");
    fuzz::check(parts->base64Payload == expected->base64Payload, "the payload is not what follows the comma");
    fuzz::check(parts->fileExtension == expected->fileExtension, "the file extension does not follow the MIME type");
    fuzz::check(parts->fileExtension.find_first_of(std::string_view("./\\\0", 4)) == std::string::npos,
                "a file extension that is not one plain name part");
    return 0;
}
