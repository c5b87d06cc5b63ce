#pragma once

// The stand-in for a system symbol catalogue. Symbol names ("folder", "drop.fill", ...) are drawn
// by a symbolic icon of the GTK icon theme where one fits, and otherwise by the application's own
// SVG under the symbol's name ("icons/hicolor/scalable/actions/<name>-symbolic.svg" in the
// resource folder), which the display's icon theme is taught to find. Image assets are SVG files
// under "icons/<asset name>.svg".

#include <gdk/gdk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform::ui::SymbolCatalogue {

// "icons" in the application's resource folder.
std::filesystem::path iconFolder();

// The icon-theme name that draws a symbol.
std::string themeIconName(std::string_view symbolName);

// Adds the application's own symbols to the display's icon theme; once per display.
void registerIcons(GdkDisplay* display);

// Whether the default display's icon theme draws the symbol; nothing without a display.
std::optional<bool> hasSymbol(std::string_view symbolName);

// The file of an image asset.
std::filesystem::path assetFile(std::string_view assetName);

}  // namespace tamsel::platform::ui::SymbolCatalogue
