#pragma once

// Escaping for text the application writes into URLs and markup (the asset listing, the xmeml timeline).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/percent_encoding.hpp"

namespace tamsel::workspace {

// Every byte except the unreserved characters (letters, digits, "-", ".", "_", "~") becomes %XX,
// so the result is one path segment whatever the text holds ("/", "#", "?", "%", spaces).
std::string percentEncodeSegment(std::string_view text);

// The path encoding and the decoding are the platform's; the names stay here for the workspace.
using platform::percentDecode;
using platform::percentEncodePath;

// "file://localhost" + the absolute path, percent-encoded.
std::string fileURL(const std::filesystem::path& absolutePath);

// &, <, >, " and ' as entities; `apostrophe` is the entity for ' ("&#39;" for HTML, "&apos;" for XML).
std::string markupEscaped(std::string_view text, std::string_view apostrophe);

}  // namespace tamsel::workspace
