#include "records/asset_paths.hpp"

#include "platform/percent_encoding.hpp"

namespace tamsel::records {

std::optional<std::string_view> loopbackAssetPath(std::string_view url) {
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
    std::string_view rest = url.substr(schemeEnd + 3);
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
    std::string_view path = rest.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
    if (!path.starts_with("/assets/")) {
        return std::nullopt;
    }
    return path;
}

std::string_view lastPathComponent(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> assetFileName(std::string_view source) {
    constexpr std::string_view kPrefix = "/assets/";
    std::string_view path;
    if (source.starts_with(kPrefix)) {
        path = source.substr(0, source.find_first_of("?#"));
    } else if (const auto served = loopbackAssetPath(source)) {
        path = *served;
    } else {
        return std::nullopt;
    }
    auto name = platform::percentDecode(path.substr(kPrefix.size()));
    if (!name || !fileInFolder({}, *name)) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return folder / std::filesystem::path(std::string(name));
}

}  // namespace tamsel::records
