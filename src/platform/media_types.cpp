#include "platform/media_types.hpp"

#include <algorithm>

#include "platform/ascii_text.hpp"

namespace tamsel::platform {

namespace {

using K = MediaKind;

constexpr MediaType kTypes[] = {
    {"image/png", K::image, {"png"}, {}},
    {"image/jpeg", K::image, {"jpeg", "jpg"}, {"image/jpg", "image/pjpeg"}},
    {"image/gif", K::image, {"gif"}, {}},
    {"image/webp", K::image, {"webp"}, {}},
    {"image/heic", K::image, {"heic"}, {}},
    {"image/heif", K::image, {"heif"}, {}},
    {"image/avif", K::image, {"avif"}, {}},
    {"image/bmp", K::image, {"bmp"}, {}},
    {"image/tiff", K::image, {"tiff", "tif"}, {}},
    {"image/svg+xml", K::image, {"svg"}, {}},
    {"image/vnd.microsoft.icon", K::image, {"ico"}, {"image/x-icon"}},
    {"video/mp4", K::video, {"mp4"}, {}},
    {"video/x-m4v", K::video, {"m4v"}, {}},
    {"video/quicktime", K::video, {"mov", "qt"}, {}},
    {"video/webm", K::video, {"webm"}, {}},
    {"video/x-matroska", K::video, {"mkv"}, {"video/mkv"}},
    {"video/avi", K::video, {"avi"}, {"video/x-msvideo", "video/msvideo"}},
    {"video/ogg", K::video, {"ogv"}, {}},
    {"video/mpeg", K::video, {"mpg", "mpeg"}, {}},
    {"video/3gpp", K::video, {"3gp"}, {}},
    {"audio/mpeg", K::audio, {"mp3"}, {"audio/mp3"}},
    {"audio/mp4", K::audio, {"m4a"}, {"audio/x-m4a", "audio/m4a"}},
    {"audio/aac", K::audio, {"aac"}, {}},
    {"audio/wav", K::audio, {"wav"}, {"audio/x-wav", "audio/wave"}},
    {"audio/ogg", K::audio, {"ogg", "oga"}, {}},
    {"audio/flac", K::audio, {"flac"}, {}},
    {"audio/opus", K::audio, {"opus"}, {}},
    {"audio/webm", K::audio, {"webm"}, {}},
    {"text/plain", K::text, {"txt"}, {}},
    {"text/markdown", K::text, {"md"}, {}},
    {"text/html", K::text, {"html", "htm"}, {}},
    {"text/css", K::text, {"css"}, {}},
    {"text/javascript", K::text, {"js", "mjs"}, {"application/javascript"}},
    {"application/json", K::text, {"json"}, {}},
    {"application/xml", K::text, {"xml"}, {}},
    {"application/pdf", K::document, {"pdf"}, {}},
    {"font/woff2", K::font, {"woff2"}, {}},
    {"font/woff", K::font, {"woff"}, {}},
    {"font/ttf", K::font, {"ttf"}, {}},
};

bool holds(const auto& names, std::string_view wanted) {
    return !wanted.empty() &&
           std::ranges::any_of(names, [&](std::string_view name) { return equalsIgnoringAsciiCase(name, wanted); });
}

}  // namespace

std::span<const MediaType> allMediaTypes() {
    return kTypes;
}

const MediaType* mediaTypeForExtension(std::string_view extension) {
    const auto it =
        std::ranges::find_if(kTypes, [&](const MediaType& type) { return holds(type.extensions, extension); });
    return it == std::end(kTypes) ? nullptr : it;
}

const MediaType* mediaTypeForMimeType(std::string_view mimeType) {
    const auto it = std::ranges::find_if(kTypes, [&](const MediaType& type) {
        return equalsIgnoringAsciiCase(type.mimeType, mimeType) || holds(type.otherMimeTypes, mimeType);
    });
    return it == std::end(kTypes) ? nullptr : it;
}

std::optional<std::string_view> mimeTypeForExtension(std::string_view extension) {
    const auto* type = mediaTypeForExtension(extension);
    return type ? std::optional(type->mimeType) : std::nullopt;
}

std::optional<std::string_view> preferredExtensionForMimeType(std::string_view mimeType) {
    const auto* type = mediaTypeForMimeType(mimeType);
    return type ? std::optional(type->extensions.front()) : std::nullopt;
}

bool isVideoExtension(std::string_view extension) {
    const auto* type = mediaTypeForExtension(extension);
    return type != nullptr && type->kind == MediaKind::video;
}

}  // namespace tamsel::platform
