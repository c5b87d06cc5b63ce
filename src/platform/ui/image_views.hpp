#pragma once

// The widget side of the image utilities: images of system symbols as the icon set draws them,
// and decoded pictures as GTK textures and views.

#include <gtkmm.h>
#include <vips/vips8>

#include <string_view>

namespace tamsel::platform::ui::ImageUtility {

// The symbol as the icon set draws it (see SymbolCatalogue), `size` points square, without an
// accessibility description; null when the icon set has no such symbol.
Glib::RefPtr<Gdk::Paintable> systemSymbolImage(std::string_view symbolName, int size = 16);

// The picture as a texture: 8-bit sRGB, with straight alpha where the picture has it, whatever
// its colour model. Null for a picture with no RGB form.
Glib::RefPtr<Gdk::Texture> texture(const vips::VImage& image);

// A view (managed) showing the picture scaled into its space with its aspect ratio kept.
Gtk::Picture* viewImage(const vips::VImage& image);

}  // namespace tamsel::platform::ui::ImageUtility
