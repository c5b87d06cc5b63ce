#include "records/asset_paths.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/percent_encoding.hpp"

namespace tamsel::records {

bool isServedAssetKey(std::string_view text) {
    return text.size() == kServedAssetKeyLength &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::size_t> loopbackAssetPathStart(std::string_view url) {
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
    const std::size_t authorityStart = schemeEnd + 3;
    const std::string_view rest = url.substr(authorityStart);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        for (char c : authority.substr(colon + 1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
    }
    if (host != "localhost" && host != "127.0.0.1") {
        return std::nullopt;
    }
    if (authorityEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t pathStart = authorityStart + authorityEnd;
    const std::string_view path = url.substr(pathStart);
    if (path.starts_with(kAssetsPath)) {
        return pathStart;
    }
    const std::size_t keyEnd = 1 + kServedAssetKeyLength;
    if (path.size() > keyEnd && isServedAssetKey(path.substr(1, kServedAssetKeyLength)) &&
        path.substr(keyEnd).starts_with(kAssetsPath)) {
        return pathStart + keyEnd;
    }
    return std::nullopt;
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
    return ofRelative(std::string(kAssetsPath) +
                      platform::percentEncoded(fileName, platform::isUnreservedURLCharacter));
}

std::string ServedAssetAddresses::ofRelative(std::string_view relativeSource) const {
    return base_ + std::string(relativeSource);
}

std::string_view lastPathComponent(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return folder / std::filesystem::path(std::string(name));
}

}  // namespace tamsel::records
