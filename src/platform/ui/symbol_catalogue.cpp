#include "platform/ui/symbol_catalogue.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/resources.hpp"

namespace tamsel::platform::ui::SymbolCatalogue {

namespace {

// Symbols that a standard symbolic icon of the freedesktop naming (as Adwaita draws it) shows
// well enough. Every other symbol is the application's own drawing under the symbol's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kThemeIcons{{
    {"arrow.clockwise", "object-rotate-right-symbolic"},
    {"arrow.counterclockwise", "object-rotate-left-symbolic"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
    {"arrow.up.to.line.compact", "go-top-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"arrow.uturn.forward", "edit-redo-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"character", "format-text-plaintext-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"eyedropper", "color-select-symbolic"},
    {"folder", "folder-symbolic"},
    {"gear", "emblem-system-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"hamburger", "open-menu-symbolic"},
    {"info", "help-about-symbolic"},
    {"info.circle", "dialog-information-symbolic"},
    {"lock.fill", "system-lock-screen-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"pencil.and.outline", "document-edit-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"photo.badge.plus", "insert-image-symbolic"},
    {"plus", "list-add-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"square.on.square", "edit-copy-symbolic"},
    {"text.aligncenter", "format-justify-center-symbolic"},
    {"text.alignleft", "format-justify-left-symbolic"},
    {"text.alignright", "format-justify-right-symbolic"},
    {"trash", "user-trash-symbolic"},
}};

constexpr bool sortedByName() {
    for (std::size_t i = 1; i < kThemeIcons.size(); ++i)
        if (!(kThemeIcons[i - 1].first < kThemeIcons[i].first)) return false;
    return true;
}
static_assert(sortedByName(), "looked up by binary search");

}  // namespace

std::filesystem::path iconFolder() {
    return resourceRoot() / "icons";
}

std::string themeIconName(std::string_view symbolName) {
    const auto found =
        std::ranges::lower_bound(kThemeIcons, symbolName, {}, &std::pair<std::string_view, std::string_view>::first);
    if (found != kThemeIcons.end() && found->first == symbolName) return std::string(found->second);
    return std::string(symbolName) + "-symbolic";
}

void registerIcons(GdkDisplay* display) {
    static std::mutex mutex;
    static std::vector<GdkDisplay*> registered;
    std::lock_guard lock(mutex);
    if (display == nullptr || std::ranges::find(registered, display) != registered.end()) return;
    registered.push_back(display);
    // Our folder holds a "hicolor" theme; GTK searches it after the system's folders, so a theme
    // of the user's that draws one of these names wins.
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), iconFolder().c_str());
}

std::optional<bool> hasSymbol(std::string_view symbolName) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    registerIcons(display);
    return gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), themeIconName(symbolName).c_str()) != FALSE;
}

std::filesystem::path assetFile(std::string_view assetName) {
    return iconFolder() / (std::string(assetName) + ".svg");
}

}  // namespace tamsel::platform::ui::SymbolCatalogue
