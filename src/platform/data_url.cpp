#include "platform/data_url.hpp"

#include <algorithm>
#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/base64.hpp"
#include "platform/media_types.hpp"

namespace tamsel::platform {

namespace {

constexpr std::string_view kPrefix = "data:";

}  // namespace

std::string makeDataURL(std::string_view mimeType, std::string_view bytes) {
    return std::string(kPrefix) + std::string(mimeType) + ";base64," + base64Encode(bytes);
}

std::string makeDataURL(std::string_view mimeType, std::span<const std::byte> bytes) {
    return std::string(kPrefix) + std::string(mimeType) + ";base64," + base64Encode(bytes);
}

std::optional<std::string_view> dataURLAfterScheme(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    if (!startsWithIgnoringAsciiCase(text, kPrefix)) {
        return std::nullopt;
    }
    return text.substr(kPrefix.size());
}

std::optional<std::string_view> lastDataURLPiece(std::string_view text) {
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    std::optional<std::string_view> last;
    while (true) {
        const auto comma = text.find(',');
        if (const auto piece = text.substr(0, comma); !piece.empty()) {
            last = piece;
        }
        if (comma == std::string_view::npos) {
            return last;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<DataURLComponents> DataURLComponents::parse(std::string_view text) {
    if (text.starts_with(kPrefix)) {
        if (const auto comma = text.find(','); comma != std::string_view::npos) {
            if (const auto inner = text.substr(comma + 1); inner.starts_with(kPrefix)) {
                text = inner;
            }
        }
    }
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = text.substr(kPrefix.size(), comma - kPrefix.size());

    std::string_view mimeType = "application/octet-stream";
    std::size_t start = 0;
    while (start <= header.size()) {
        const auto end = std::min(header.find(';', start), header.size());
        if (end > start) {
            mimeType = header.substr(start, end - start);
            break;
        }
        start = end + 1;
    }

    std::string extension(preferredExtensionForMimeType(mimeType).value_or("bin"));
    if (extension == "jpeg") {
        extension = "jpg";
    }
    return DataURLComponents{std::string(mimeType), std::string(text.substr(comma + 1)), std::move(extension)};
}

}  // namespace tamsel::platform
