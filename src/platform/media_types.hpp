#pragma once

// The application's one table of media types: which MIME type a file extension stands for, which
// extension a MIME type is stored under, and what kind of media it is. It stands in for a system
// type registry (whose answers differ from one installation to the next), so that a file gets the
// same answer on every machine. Users whose own vocabulary differs for a few types (the canvas
// page's resource server, the provider library's formats, the image utility) keep those answers
// as documented exceptions beside their use of this table; they keep no table of their own.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tamsel::platform {

enum class MediaKind { image, video, audio, text, document, font };

struct MediaType {
    std::string_view mimeType;  // the preferred spelling
    MediaKind kind;
    // The first is the preferred extension; unused places are empty.
    std::array<std::string_view, 2> extensions;
    // Other spellings of the same type that senders use; unused places are empty.
    std::array<std::string_view, 3> otherMimeTypes;
};

// Every row, in the order lookups try them: where two rows share an extension ("webm" is both a
// video and an audio container), the first wins.
std::span<const MediaType> allMediaTypes();

// The row of an extension (without its dot) or of a MIME type in any of its spellings, both
// compared without regard to ASCII case; nothing for what the table does not hold. A MIME type is
// compared whole: "image/png; q=1" and " image/png" are no types.
const MediaType* mediaTypeForExtension(std::string_view extension);
const MediaType* mediaTypeForMimeType(std::string_view mimeType);

// The preferred MIME type of an extension.
std::optional<std::string_view> mimeTypeForExtension(std::string_view extension);
// The preferred extension (no dot) of a MIME type. JPEG gives "jpeg", as a type registry does.
std::optional<std::string_view> preferredExtensionForMimeType(std::string_view mimeType);
// Whether an extension names a video or movie format.
bool isVideoExtension(std::string_view extension);

// How many leading bytes mediaTypeOfContent looks at; fewer are fine, more are ignored.
inline constexpr std::size_t kContentSignatureLength = 16;

// The one rule for what a file's bytes hold, whatever its name or the type a server claimed: the
// row whose signature the leading bytes carry. Images: PNG, JPEG, GIF, WebP, BMP, TIFF, HEIC and
// AVIF; videos: MP4 (any ISO base media brand that names no image or audio), QuickTime, WebM and
// Matroska, AVI, MPEG; audio: MP3, AAC (ADTS), WAV, Ogg, FLAC and MP4 audio ("M4A "). Nothing
// for anything else, text of any kind (an HTML page, a JSON error) included.
const MediaType* mediaTypeOfContent(std::string_view leadingBytes);
// The same for a regular file's first bytes; nothing when it cannot be read.
const MediaType* mediaTypeOfFile(const std::filesystem::path& file);

}  // namespace tamsel::platform
