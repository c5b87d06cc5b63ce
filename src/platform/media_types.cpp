#include "platform/media_types.hpp"

#include <algorithm>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"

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

namespace {

// The ISO base media file's type by the major brand of its "ftyp" box.
std::string_view isoMediaType(std::string_view brand) {
    constexpr std::string_view heic[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
    if (std::ranges::find(heic, brand) != std::end(heic)) {
        return "image/heic";
    }
    if (brand == "avif" || brand == "avis") {
        return "image/avif";
    }
    if (brand == "M4A " || brand == "M4B ") {
        return "audio/mp4";
    }
    if (brand == "qt  ") {
        return "video/quicktime";
    }
    return "video/mp4";
}

std::optional<std::string_view> signatureType(std::string_view bytes) {
    const auto at = [&](std::size_t offset, std::string_view signature) {
        return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
    };
    const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
    using namespace std::string_view_literals;
    if (at(0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
    if (at(0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
    if (at(0, "RIFF")) {
        if (at(8, "WEBP")) return "image/webp";
        if (at(8, "WAVE")) return "audio/wav";
        if (at(8, "AVI ")) return "video/avi";
        return std::nullopt;
    }
    if (at(0, "BM") && bytes.size() >= 14) return "image/bmp";
    if (at(0, "II*\0"sv) || at(0, "MM\0*"sv)) return "image/tiff";
    if (at(4, "ftyp") && bytes.size() >= 12) return isoMediaType(bytes.substr(8, 4));
    if (at(0, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
    if (at(0, "\0\0\x01\xBA"sv) || at(0, "\0\0\x01\xB3"sv)) return "video/mpeg";
    if (at(0, "OggS")) return "audio/ogg";
    if (at(0, "fLaC")) return "audio/flac";
    if (at(0, "ID3")) return "audio/mpeg";
    if (bytes.size() >= 2 && byte(0) == 0xFF) {
        // An MPEG audio frame's sync word; layer bits 00 mark ADTS (AAC), any other layer MP3.
        if ((byte(1) & 0xF6) == 0xF0) return "audio/aac";
        if ((byte(1) & 0xE0) == 0xE0 && (byte(1) & 0x06) != 0) return "audio/mpeg";
    }
    return std::nullopt;
}

}  // namespace

const MediaType* mediaTypeOfContent(std::string_view leadingBytes) {
    const std::optional<std::string_view> type = signatureType(leadingBytes.substr(0, kContentSignatureLength));
    return type ? mediaTypeForMimeType(*type) : nullptr;
}

const MediaType* mediaTypeOfFile(const std::filesystem::path& file) {
    const auto head = readFile(file, kContentSignatureLength);
    return head ? mediaTypeOfContent(*head) : nullptr;
}

}  // namespace tamsel::platform
