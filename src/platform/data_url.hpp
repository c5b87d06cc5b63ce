#pragma once
// The canvas hands media to the native side, and generated media goes back to it, as "data:" URLs.
// DataURLComponents splits one into its MIME type, its payload text and a file extension under which
// the payload can be stored. It neither decodes the payload nor touches the file system: callers
// base64-decode `base64Payload` themselves and report their own errors.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::platform {

struct DataURLComponents {
    // The first non-empty ";"-separated piece of the header as written, or "application/octet-stream".
    std::string mimeType;
    // Everything after the first comma, unchanged and unvalidated (may be empty).
    std::string base64Payload;
    // Preferred extension for `mimeType` without a dot; "jpg" for JPEG, "bin" when none is known.
    std::string fileExtension;

    // Nothing when the text is not a data URL (no exact "data:" prefix, or no comma). A payload
    // that is itself a complete data URL is unwrapped once, since some senders double the prefix.
    static std::optional<DataURLComponents> parse(std::string_view dataUrl);

    friend bool operator==(const DataURLComponents&, const DataURLComponents&) = default;
};

// "data:" + MIME type + ";base64," + the bytes in standard Base64 without line breaks: the one
// form in which the application builds data URLs.
std::string makeDataURL(std::string_view mimeType, std::string_view bytes);
std::string makeDataURL(std::string_view mimeType, std::span<const std::byte> bytes);

// What follows "data:" in a text that a URL parser reads as a data URL: the scheme in any case,
// after any blanks (C0 controls and spaces) before it. Nothing for any other text. The readers
// here take "data:" + this.
std::optional<std::string_view> dataURLAfterScheme(std::string_view text);

// The last non-empty ","-separated piece of a text that begins with "data:" (for a well-formed data
// URL, its payload); nothing for other text or when every piece is empty. Readers that take the
// payload this way (the clipboard, the export) stay readable even when a sender put a second header
// or a trailing comma in front of the data.
std::optional<std::string_view> lastDataURLPiece(std::string_view dataUrl);

}  // namespace tamsel::platform
