#pragma once

// Asset sources as the canvas writes them ("/assets/<file>", the loopback server's absolute
// address, data URLs) and the file in the workspace's "assets" folder they name. Sources come
// from the page's documents and are untrusted: a name is used only when it is one plain path
// component that stays inside the folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::records {

// The path of an absolute URL ("scheme://authority/path?query#fragment"), undecoded, when its
// host is exactly "localhost" or "127.0.0.1" (any scheme, any port) and its path begins with
// "/assets/".
std::optional<std::string_view> loopbackAssetPath(std::string_view url);

// The last component of a URL path or file path (after the last "/"), without query and fragment.
std::string_view lastPathComponent(std::string_view path);

// The name of the file in the workspace's "assets" folder that an asset source names: the
// percent-decoded rest of a workspace asset path "/assets/<name>", or of a loopback server address
// with that path. Nothing for any other source (a data URL, another host), and when the rest is no
// plain file name (a deeper path, "..", a bad escape).
std::optional<std::string> assetFileName(std::string_view source);

// `folder` / `name` when `name` is one plain file name: not empty, not "." or "..", without "/"
// or NUL. Nothing otherwise.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name);

}  // namespace tamsel::records
