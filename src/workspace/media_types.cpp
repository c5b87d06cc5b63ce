#include "workspace/media_types.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace tamsel::workspace {
namespace {

struct Entry {
    std::string_view extension;
    std::string_view mimeType;
    bool video;
};

constexpr std::array kTable{
    Entry{"png", "image/png", false},
    Entry{"jpg", "image/jpeg", false},
    Entry{"jpeg", "image/jpeg", false},
    Entry{"gif", "image/gif", false},
    Entry{"webp", "image/webp", false},
    Entry{"heic", "image/heic", false},
    Entry{"heif", "image/heif", false},
    Entry{"avif", "image/avif", false},
    Entry{"bmp", "image/bmp", false},
    Entry{"tif", "image/tiff", false},
    Entry{"tiff", "image/tiff", false},
    Entry{"svg", "image/svg+xml", false},
    Entry{"ico", "image/vnd.microsoft.icon", false},
    Entry{"mp4", "video/mp4", true},
    Entry{"m4v", "video/x-m4v", true},
    Entry{"mov", "video/quicktime", true},
    Entry{"qt", "video/quicktime", true},
    Entry{"webm", "video/webm", true},
    Entry{"mkv", "video/x-matroska", true},
    Entry{"avi", "video/avi", true},
    Entry{"ogv", "video/ogg", true},
    Entry{"mpg", "video/mpeg", true},
    Entry{"mpeg", "video/mpeg", true},
    Entry{"3gp", "video/3gpp", true},
    Entry{"mp3", "audio/mpeg", false},
    Entry{"m4a", "audio/mp4", false},
    Entry{"aac", "audio/aac", false},
    Entry{"wav", "audio/wav", false},
    Entry{"ogg", "audio/ogg", false},
    Entry{"oga", "audio/ogg", false},
    Entry{"flac", "audio/flac", false},
    Entry{"opus", "audio/opus", false},
    Entry{"txt", "text/plain", false},
    Entry{"md", "text/markdown", false},
    Entry{"json", "application/json", false},
    Entry{"html", "text/html", false},
    Entry{"css", "text/css", false},
    Entry{"js", "text/javascript", false},
    Entry{"pdf", "application/pdf", false},
    Entry{"xml", "application/xml", false},
};

const Entry* find(std::string_view extension) {
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const auto it = std::ranges::find(kTable, std::string_view(lower), &Entry::extension);
    return it == kTable.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string_view> mimeTypeForExtension(std::string_view extension) {
    if (const auto* entry = find(extension)) {
        return entry->mimeType;
    }
    return std::nullopt;
}

bool isVideoExtension(std::string_view extension) {
    const auto* entry = find(extension);
    return entry != nullptr && entry->video;
}

}  // namespace tamsel::workspace
