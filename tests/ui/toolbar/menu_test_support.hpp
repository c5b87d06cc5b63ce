#pragma once

// Finding the toolbar's widgets in a real window the way a person or a screen reader would: by
// name, by the text they show, and writing what the window looks like to a PNG when asked.

#include <gtkmm.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/symbol_catalogue.hpp"
#include "platform/ui/ui_test_support.hpp"

namespace tamsel::ui::testing {

using platform::ui::testing::findByName;

// The first button whose label, somewhere inside it, reads the text.
inline Gtk::Button* findButton(Gtk::Widget& root, std::string_view text) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root)) {
        std::vector<Gtk::Widget*> pending{button};
        while (!pending.empty()) {
            Gtk::Widget* widget = pending.back();
            pending.pop_back();
            if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_text().raw() == text) {
                return button;
            }
            for (Gtk::Widget* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
                pending.push_back(child);
            }
        }
    }
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (Gtk::Button* found = findButton(*child, text)) {
            return found;
        }
    }
    return nullptr;
}

using platform::ui::testing::click;

// Return in a text field.
inline void pressReturn(Gtk::Entry& entry) {
    g_signal_emit_by_name(entry.gobj(), "activate");
    platform::ui::testing::settle();
}

// Whether a label somewhere inside the widget reads the text.
inline bool showsText(Gtk::Widget& root, std::string_view text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) {
        return true;
    }
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (showsText(*child, text)) {
            return true;
        }
    }
    return false;
}

// The icon names of the images inside the widget, in order. An image GTK could not find shows its
// "image-missing" picture under that name.
inline std::vector<std::string> iconNames(Gtk::Widget& root) {
    std::vector<std::string> names;
    if (auto* image = dynamic_cast<Gtk::Image*>(&root)) {
        names.push_back(image->get_storage_type() == Gtk::Image::Type::ICON_NAME ? image->get_icon_name().raw()
                                                                                 : "(not an icon)");
    }
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        for (std::string& name : iconNames(*child)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// Each titled row of the menu shows the icons of its symbols, which the icon set draws.
inline void expectRowSymbols(Gtk::Widget& menu,
                             const std::vector<std::pair<std::string, std::vector<std::string>>>& rows) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(menu.get_display()->gobj());
    for (const auto& [title, symbols] : rows) {
        SCOPED_TRACE(title);
        Gtk::Button* row = findButton(menu, title);
        ASSERT_NE(row, nullptr);
        std::vector<std::string> expected;
        for (const std::string& symbol : symbols) {
            expected.push_back(platform::ui::SymbolCatalogue::themeIconName(symbol));
            EXPECT_TRUE(gtk_icon_theme_has_icon(theme, expected.back().c_str())) << expected.back();
        }
        EXPECT_EQ(iconNames(*row), expected);
    }
}

// Writes the widget as drawn to $TAMSEL_UI_SNAPSHOT_DIR/<file> when that variable is set.
inline void snapshotIfAsked(Gtk::Widget& widget, const std::string& file) {
    const char* folder = std::getenv("TAMSEL_UI_SNAPSHOT_DIR");
    if (folder == nullptr) {
        return;
    }
    GskRenderNode* node = platform::ui::testing::drawing(widget);
    if (node == nullptr) {
        return;
    }
    GskRenderer* renderer = gtk_native_get_renderer(widget.get_native()->gobj());
    graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gdk_texture_save_to_png(texture, (std::filesystem::path(folder) / file).c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
}

}  // namespace tamsel::ui::testing
