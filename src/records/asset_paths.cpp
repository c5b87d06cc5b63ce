#include "records/asset_paths.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/percent_encoding.hpp"

namespace tamsel::records {

namespace {

struct UrlParts {
    std::string_view host;  // as written, IPv6 addresses with their brackets
    std::string_view path;  // without query and fragment; empty when the URL has none
};

// The host and path of an absolute URL ("scheme://authority/path?query#fragment"). Nothing when
// the text has no scheme, or a port that is not a number.
std::optional<UrlParts> splitUrl(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return std::nullopt;
    }
    for (char c : url.substr(0, schemeEnd)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) {
            return std::nullopt;
        }
    }
    const std::string_view rest = url.substr(schemeEnd + 3);
    // A backslash ends the authority too, as a browser reads a web address: in
    // "http://example.org\@localhost/" the host is example.org.
    const std::size_t authorityEnd = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    // The port follows the host's last ":", outside an IPv6 address's brackets.
    const std::size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
    const std::size_t colon = bracket == std::string_view::npos ? std::string_view::npos : authority.find(':', bracket);
    UrlParts parts{authority.substr(0, colon), {}};
    if (colon != std::string_view::npos && !std::all_of(authority.begin() + static_cast<std::ptrdiff_t>(colon) + 1,
                                                        authority.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (authorityEnd != std::string_view::npos) {
        parts.path = rest.substr(authorityEnd);
        parts.path = parts.path.substr(0, parts.path.find_first_of("?#"));
    }
    return parts;
}

bool isWebScheme(std::string_view url) {
    return platform::startsWithIgnoringAsciiCase(url, "http://") ||
           platform::startsWithIgnoringAsciiCase(url, "https://");
}

}  // namespace

std::string assetSource(std::string_view fileName) {
    return std::string(kAssetsPath) + platform::percentEncoded(fileName, platform::isUnreservedURLCharacter);
}

std::optional<std::string> canonicalAssetPath(std::string_view path) {
    if (!path.starts_with(kAssetsPath)) {
        return std::nullopt;
    }
    std::string out(kAssetsPath.substr(0, kAssetsPath.size() - 1));
    std::string_view rest = path.substr(kAssetsPath.size());
    while (true) {
        const std::size_t slash = rest.find('/');
        const auto segment = platform::percentDecode(rest.substr(0, slash));
        if (!segment || !isPlainFileName(*segment)) {
            return std::nullopt;
        }
        out += '/';
        out += platform::percentEncoded(*segment, platform::isUnreservedURLCharacter);
        if (slash == std::string_view::npos) {
            return out;
        }
        rest.remove_prefix(slash + 1);
    }
}

bool isServedAssetKey(std::string_view text) {
    return text.size() == kServedAssetKeyLength &&
           std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string_view withoutServedAssetKey(std::string_view path) {
    const std::size_t keyEnd = 1 + kServedAssetKeyLength;
    if (path.size() > keyEnd && path.front() == '/' && isServedAssetKey(path.substr(1, kServedAssetKeyLength)) &&
        path.substr(keyEnd).starts_with(kAssetsPath)) {
        return path.substr(keyEnd);
    }
    return path;
}

std::optional<std::size_t> loopbackAssetPathStart(std::string_view url) {
    const auto parts = splitUrl(url);
    if (!parts || !isWebScheme(url) || !isLoopbackHost(parts->host) || parts->path.empty()) {
        return std::nullopt;
    }
    const std::string_view path = withoutServedAssetKey(parts->path);
    if (!path.starts_with(kAssetsPath)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(path.data() - url.data());
}

std::optional<std::string_view> loopbackAssetPath(std::string_view url) {
    const auto start = loopbackAssetPathStart(url);
    if (!start) {
        return std::nullopt;
    }
    const std::string_view path = url.substr(*start);
    return path.substr(0, path.find_first_of("?#"));
}

ServedAssetAddresses::ServedAssetAddresses(std::string_view host, std::uint16_t port, std::string_view key)
    : base_(fmt::format("{}:{}/{}", host, port, key)) {}

std::string ServedAssetAddresses::ofFile(std::string_view fileName) const {
    return ofRelative(assetSource(fileName));
}

std::string ServedAssetAddresses::ofRelative(std::string_view relativeSource) const {
    return base_ + std::string(relativeSource);
}

std::optional<std::size_t> ServedAssetAddresses::relativeStart(std::string_view url) const {
    if (!url.starts_with(base_) || !url.substr(base_.size()).starts_with(kAssetsPath)) {
        return std::nullopt;
    }
    return base_.size();
}

bool isLoopbackHost(std::string_view host) {
    if (platform::equalsIgnoringAsciiCase(host, "localhost")) {
        return true;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        const std::string inner(host.substr(1, host.size() - 2));
        return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1 &&
               (IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127));
    }
    // inet_aton reads the dotted, shortened, octal and hexadecimal forms that a URL parser also
    // takes for an IPv4 address ("127.1", "0x7f.0.0.1").
    in_addr address{};
    const std::string text(host);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) &&
           ::inet_aton(text.c_str(), &address) != 0 && (ntohl(address.s_addr) >> 24) == 127;
}

std::optional<std::string_view> loopbackUrlPath(std::string_view url) {
    const auto parts = splitUrl(url);
    if (!parts || !isLoopbackHost(parts->host)) {
        return std::nullopt;
    }
    return parts->path;
}

std::string_view lastPathComponent(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> assetFileName(std::string_view source) {
    std::string_view path;
    if (source.starts_with(kAssetsPath)) {
        path = source.substr(0, source.find_first_of("?#"));
    } else if (const auto served = loopbackAssetPath(source)) {
        path = *served;
    } else {
        return std::nullopt;
    }
    auto name = platform::percentDecode(path.substr(kAssetsPath.size()));
    if (!name || !isPlainFileName(*name)) {
        return std::nullopt;
    }
    return name;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name) {
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    return folder / std::filesystem::path(std::string(name));
}

}  // namespace tamsel::records
