// Every icon the sources name must be one the installed icon set draws: a name that resolves to
// nothing shows GTK's "image-missing" picture, or is left out, and only a person looking at the
// window would notice. The sources are read as text, so a symbol added anywhere is checked.

#include "platform/ui/symbol_catalogue.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace tamsel::platform::ui {
namespace {

namespace fs = std::filesystem;

// Where each literal was found, for the failure message.
using Found = std::map<std::string, std::string>;

struct SourceIcons {
    Found symbols;     // symbol names, drawn through the catalogue
    Found themeIcons;  // icon names handed to GTK as they are
};

// The ways the sources write an icon's name, each with the literal as its first group.
SourceIcons scanSources(const fs::path& root) {
    static const std::regex kSymbolForms[] = {
        std::regex(R"re(\.symbol\s*=\s*"([^"]+)")re"),                        // a menu entry
        std::regex(R"re(Drawn::(?:symbol|preferredSymbol),\s*"([^"]+)")re"),  // an icon of the icon set
        std::regex(R"re(\bk\w*Symbol\w*\s*=\s*"([^"]+)")re"),                 // a constant named for it
        std::regex(
            R"re(\b(?:themeIconName|hasSymbol|systemSymbolImage|symbolImage|availableSymbolName)\(\s*"([^"]+)")re"),
    };
    static const std::regex kThemeIconForm(R"re("([a-z0-9-]+-symbolic)")re");
    SourceIcons icons;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp")) continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        const std::string where = fs::relative(path, root).string();
        for (const std::regex& form : kSymbolForms)
            for (std::sregex_iterator match(source.begin(), source.end(), form), end; match != end; ++match)
                icons.symbols.emplace((*match)[1].str(), where);
        for (std::sregex_iterator match(source.begin(), source.end(), kThemeIconForm), end; match != end; ++match)
            icons.themeIcons.emplace((*match)[1].str(), where);
    }
    return icons;
}

TEST(SymbolCatalogueTest, EveryIconNamedInTheSourcesIsOneTheInstalledIconSetDraws) {
    gtk_init();
    const SourceIcons icons = scanSources(fs::path(TAMSEL_SOURCE_DIR) / "src");

    // The scan still sees each way of naming a symbol: the menus, the settings' message lines and
    // the icon set; and the theme's names the key field uses as they are.
    for (const char* name : {"plus", "square.on.square", "trash", "arrow.up", "exclamationmark.triangle", "info.circle",
                             "paint.bucket.classic", "drop.fill"})
        EXPECT_TRUE(icons.symbols.contains(name)) << name;
    EXPECT_TRUE(icons.themeIcons.contains("view-conceal-symbolic"));

    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    for (const auto& [name, where] : icons.symbols)
        EXPECT_EQ(SymbolCatalogue::hasSymbol(name), true)
            << "\"" << name << "\" in " << where << " as " << SymbolCatalogue::themeIconName(name);
    for (const auto& [name, where] : icons.themeIcons)
        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name.c_str())) << "\"" << name << "\" in " << where;
}

}  // namespace
}  // namespace tamsel::platform::ui
