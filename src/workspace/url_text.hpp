#pragma once

// Escaping for text the application writes into URLs and markup (the asset listing, the xmeml timeline).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::workspace {

// Every byte except the unreserved characters (letters, digits, "-", ".", "_", "~") becomes %XX,
// so the result is one path segment whatever the text holds ("/", "#", "?", "%", spaces).
std::string percentEncodeSegment(std::string_view text);

// Like percentEncodeSegment but keeps "/" as the separator of segments.
std::string percentEncodePath(std::string_view path);

// Decodes %XX escapes. Nothing when an escape is malformed, the result holds a NUL byte or is not
// valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// "file://localhost" + the absolute path, percent-encoded.
std::string fileURL(const std::filesystem::path& absolutePath);

// &, <, >, " and ' as entities; `apostrophe` is the entity for ' ("&#39;" for HTML, "&apos;" for XML).
std::string markupEscaped(std::string_view text, std::string_view apostrophe);

}  // namespace tamsel::workspace
