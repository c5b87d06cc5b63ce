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

// Whether a URL's host names this machine's loopback interface: "localhost" in any case, an IPv4
// address in 127.0.0.0/8 in any form a URL parser reads, or the IPv6 loopback address "[::1]"
// (also written out, or as an IPv4-mapped 127.x address).
bool isLoopbackHost(std::string_view host);

// The path of an absolute URL on a loopback host (any scheme, any port), undecoded and without
// query and fragment; empty when the URL has no path.
std::optional<std::string_view> loopbackUrlPath(std::string_view url);

// The last component of a URL path or file path (after the last "/"), without query and fragment.
std::string_view lastPathComponent(std::string_view path);

// Whether `name` is one plain file name: not empty, not "." or "..", without "/" or NUL.
bool isPlainFileName(std::string_view name);

// `folder` / `name` when `name` is one plain file name. Nothing otherwise.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name);

}  // namespace tamsel::records
