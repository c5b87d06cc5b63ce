/*
 * Splits a link's text into decoded components and offers them to routes. Handling a link runs the
 * activation callback first, then parses against the schemes given at construction, then tries the
 * routes in the order they were added until one returns true. The settings route is one of these:
 * it claims a link only if a settings state can be made from its components.
 */
#include "app/deep_link_router.hpp"

#include <algorithm>

#include "platform/percent_encoding.hpp"
#include "ui/settings/settings_controller.hpp"

namespace tamsel::app {

namespace {

// A link longer than this is no link of ours: ours are a host and a few short components.
constexpr std::size_t kMaxLinkLength = 8192;

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

DeepLinkRouter::DeepLinkRouter(std::function<void()> activate, std::vector<std::string> schemes)
    : activate_(std::move(activate)), schemes_(std::move(schemes)) {}

std::optional<std::vector<std::string>> DeepLinkRouter::components(std::string_view url,
                                                                   const std::vector<std::string>& schemes) {
    if (url.size() > kMaxLinkLength) return std::nullopt;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    for (std::size_t index = 0; index < scheme.size(); ++index)
        if (!isSchemeCharacter(scheme[index], index == 0)) return std::nullopt;
    if (std::ranges::find(schemes, scheme) == schemes.end()) return std::nullopt;

    std::string_view rest = url.substr(colon + 1);
    // Cut before the authority is looked for, so a '/', '@' or ':' in the query or fragment cannot
    // shift the host or path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find('/');
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // User info goes before the port: in "user:pw@settings" the last colon would otherwise leave
    // "user" as the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);

    std::vector<std::string> parts;
    auto host = platform::percentDecode(authority);
    if (!host || host->empty()) return std::nullopt;
    parts.push_back(std::move(*host));
    std::size_t start = 0;
    // Splitting comes before decoding, so "a%2Fb" stays one component. For "/google" the passes
    // give an empty segment, which is skipped, then "google"; start becomes 8, past the size of 7,
    // and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty()) {
            auto decoded = platform::percentDecode(segment);
            if (!decoded) return std::nullopt;
            // A segment that decodes to a lone slash ("%2F") is dropped.
            if (*decoded != "/") parts.push_back(std::move(*decoded));
        }
        start = end + 1;
    }
    return parts;
}

void DeepLinkRouter::handle(std::string_view url) const {
    if (activate_) activate_();
    const auto parts = components(url, schemes_);
    if (!parts) return;
    for (const Route& route : routes_)
        if (route(*parts)) return;
}

// The route holds `settings` by reference, so the controller must outlive it.
DeepLinkRouter::Route settingsRoute(ui::SettingsController& settings) {
    return [&settings](const std::vector<std::string>& components) {
        auto state = ui::SettingsState::fromLinkParts(components);
        if (!state) return false;
        settings.link().set(std::move(state));
        settings.presentSettings();
        return true;
    };
}

}  // namespace tamsel::app
