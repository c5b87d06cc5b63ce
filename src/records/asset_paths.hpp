#pragma once

// Asset sources as the canvas writes them ("/assets/<file>", the loopback server's absolute
// address, data URLs) and the file in the workspace's "assets" folder they name. Sources come
// from the page's documents and are untrusted: a name is used only when it is one plain path
// component that stays inside the folder.
//
// The loopback server is reachable by every user of the machine, so it serves a run's files only
// under a key of that run, a secret the page learns from the addresses it is given:
// "http://localhost:<port>/<key>/assets/<file>". Collections keep the relative part alone
// ("/assets/<file>"), so no saved file holds a key, and an address of an earlier run still names
// its file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::records {

// What a relative asset source begins with.
inline constexpr std::string_view kAssetsPath = "/assets/";
// The relative source of a file of the assets folder: "/assets/" + its name percent-encoded as one
// path segment, so that a browser neither cuts it at "#" or "?" nor reads "%" as an escape.
std::string assetSource(std::string_view fileName);

// A relative source "/assets/..." (undecoded, without query and fragment) in the form the
// application writes: each segment decoded and encoded again as assetSource encodes a name.
// Nothing when a segment does not decode or is empty, "." or "..".
std::optional<std::string> canonicalAssetPath(std::string_view path);

// A key is this many hexadecimal digits; the server writes them in lower case, and a key in upper
// case (a URL written out by hand, another program) is no less a key.
inline constexpr std::size_t kServedAssetKeyLength = 32;
bool isServedAssetKey(std::string_view text);
// A URL path with the key of a run in front of "/assets/..." without it; any other path as it is.
std::string_view withoutServedAssetKey(std::string_view path);

// What a loopback asset address is, for every reader of one: an http or https URL (the scheme in
// any case)
// whose host isLoopbackHost (below) names, on any port or none, whose path is "/assets/..." or a
// key followed by "/assets/...". The host is the one after any user part, as a browser reads it:
// "http://localhost:1@example.org/assets/a.png" names example.org and is no address of ours.
// Where the relative part ("/assets/...") of such an address begins.
std::optional<std::size_t> loopbackAssetPathStart(std::string_view url);
// That relative part up to the query or fragment, undecoded.
std::optional<std::string_view> loopbackAssetPath(std::string_view url);

// The addresses of one run of the loopback asset server. A value: a worker takes a copy.
class ServedAssetAddresses {
public:
    // `host` is scheme and host ("http://localhost").
    ServedAssetAddresses(std::string_view host, std::uint16_t port, std::string_view key);

    // The address of a file of the assets folder, its name percent-encoded as one path segment
    // (spaces, "#", "?", "/" and non-ASCII survive).
    std::string ofFile(std::string_view fileName) const;
    // A relative source ("/assets/..." as collections keep it) made absolute; the rest of it is
    // kept as it is.
    std::string ofRelative(std::string_view relativeSource) const;

    // host + ":" + port + "/" + key: what stands before the relative part of every address.
    const std::string& base() const { return base_; }
    // Where the relative part begins when `url` is an address of this run exactly as ofRelative
    // writes it; any other loopback asset address (another run's port or key, another spelling of
    // the host) is not, and has to be brought to this run's form.
    std::optional<std::size_t> relativeStart(std::string_view url) const;

private:
    std::string base_;
};

// Whether a URL's host names this machine's loopback interface: "localhost" in any case, an IPv4
// address in 127.0.0.0/8 in any form a URL parser reads, or the IPv6 loopback address "[::1]"
// (also written out, or as an IPv4-mapped 127.x address).
bool isLoopbackHost(std::string_view host);

// The path of an absolute URL on a loopback host (any scheme, any port), undecoded and without
// query and fragment; empty when the URL has no path.
std::optional<std::string_view> loopbackUrlPath(std::string_view url);

// The last component of a URL path or file path (after the last "/"), without query and fragment.
std::string_view lastPathComponent(std::string_view path);

// The name of the file in the workspace's "assets" folder that an asset source names: the
// percent-decoded rest of a workspace asset path "/assets/<name>", or of a loopback server address
// with that path. Nothing for any other source (a data URL, another host), and when the rest is no
// plain file name (a deeper path, "..", a bad escape).
std::optional<std::string> assetFileName(std::string_view source);

// Whether `name` is one plain file name: not empty, not "." or "..", without "/" or NUL.
bool isPlainFileName(std::string_view name);

// `folder` / `name` when `name` is one plain file name. Nothing otherwise.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name);

}  // namespace tamsel::records
