#pragma once

// Links that the desktop opens in the application ("tamsel://settings/google"): the link is split
// into its host and path components and offered to the routes in order, until one takes it. The
// router knows no destinations itself; the application registers them.
//
// Every link first brings the application to the front, whether or not anything takes it.
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::ui {
class SettingsController;
}

namespace tamsel::app {

class DeepLinkRouter {
public:
    // Takes the link's components (host first) and answers whether it handled the link.
    using Route = std::function<bool(const std::vector<std::string>& components)>;

    // `activate` brings the application to the front.
    explicit DeepLinkRouter(std::function<void()> activate, std::vector<std::string> schemes = {"tamsel", "kivo"});

    void addRoute(Route route) { routes_.push_back(std::move(route)); }
    void handle(std::string_view url) const;

    const std::vector<std::string>& schemes() const { return schemes_; }

    // The host, then the path's components with their percent-escapes decoded, of a link with one
    // of `schemes` (compared exactly) and a host; nothing for any other text, and for a link whose
    // escapes do not decode to text without NUL bytes. The query and the fragment play no part.
    static std::optional<std::vector<std::string>> components(std::string_view url,
                                                              const std::vector<std::string>& schemes);

private:
    std::function<void()> activate_;
    std::vector<std::string> schemes_;
    std::vector<Route> routes_;
};

// Opens the settings window on the page a settings link names, with its pass code when it brings
// one; other links are left to other routes.
DeepLinkRouter::Route settingsRoute(ui::SettingsController& settings);

}  // namespace tamsel::app
