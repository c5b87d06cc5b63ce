#include "platform/data_url.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tamsel::platform {

namespace {

constexpr std::string_view kPrefix = "data:";

// The media the canvas and the generation jobs exchange, with the extensions a type registry
// prefers for them.
constexpr std::array kExtensions{
    std::pair{std::string_view("image/png"), std::string_view("png")},
    std::pair{std::string_view("image/jpeg"), std::string_view("jpeg")},
    std::pair{std::string_view("image/jpg"), std::string_view("jpeg")},
    std::pair{std::string_view("image/pjpeg"), std::string_view("jpeg")},
    std::pair{std::string_view("image/gif"), std::string_view("gif")},
    std::pair{std::string_view("image/webp"), std::string_view("webp")},
    std::pair{std::string_view("image/heic"), std::string_view("heic")},
    std::pair{std::string_view("image/heif"), std::string_view("heif")},
    std::pair{std::string_view("image/avif"), std::string_view("avif")},
    std::pair{std::string_view("image/tiff"), std::string_view("tiff")},
    std::pair{std::string_view("image/bmp"), std::string_view("bmp")},
    std::pair{std::string_view("image/svg+xml"), std::string_view("svg")},
    std::pair{std::string_view("video/mp4"), std::string_view("mp4")},
    std::pair{std::string_view("video/quicktime"), std::string_view("mov")},
    std::pair{std::string_view("video/webm"), std::string_view("webm")},
    std::pair{std::string_view("video/x-m4v"), std::string_view("m4v")},
    std::pair{std::string_view("video/mpeg"), std::string_view("mpg")},
    std::pair{std::string_view("audio/mpeg"), std::string_view("mp3")},
    std::pair{std::string_view("audio/mp3"), std::string_view("mp3")},
    std::pair{std::string_view("audio/wav"), std::string_view("wav")},
    std::pair{std::string_view("audio/x-wav"), std::string_view("wav")},
    std::pair{std::string_view("audio/wave"), std::string_view("wav")},
    std::pair{std::string_view("audio/mp4"), std::string_view("m4a")},
    std::pair{std::string_view("audio/x-m4a"), std::string_view("m4a")},
    std::pair{std::string_view("audio/aac"), std::string_view("aac")},
    std::pair{std::string_view("audio/ogg"), std::string_view("ogg")},
    std::pair{std::string_view("audio/flac"), std::string_view("flac")},
    std::pair{std::string_view("audio/webm"), std::string_view("webm")},
    std::pair{std::string_view("text/plain"), std::string_view("txt")},
    std::pair{std::string_view("text/html"), std::string_view("html")},
    std::pair{std::string_view("text/markdown"), std::string_view("md")},
    std::pair{std::string_view("application/json"), std::string_view("json")},
    std::pair{std::string_view("application/pdf"), std::string_view("pdf")},
};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::optional<std::string_view> preferredExtensionForMimeType(std::string_view mimeType) {
    for (const auto& [type, extension] : kExtensions) {
        if (equalsIgnoringAsciiCase(type, mimeType)) {
            return extension;
        }
    }
    return std::nullopt;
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
