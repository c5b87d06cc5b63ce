#include "platform/ui/image_views.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/image_utility.hpp"
#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::platform::ui::ImageUtility {

Glib::RefPtr<Gdk::Paintable> systemSymbolImage(std::string_view symbolName, int size) {
    if (SymbolCatalogue::hasSymbol(symbolName) != true) return {};
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    return theme->lookup_icon(SymbolCatalogue::themeIconName(symbolName), size);
}

Glib::RefPtr<Gdk::Texture> texture(const vips::VImage& image) {
    ensureVipsStarted();
    try {
        const vips::VImage rgb = platform::ImageUtility::toSrgb(image);
        std::size_t length = 0;
        void* pixels = rgb.write_to_memory(&length);
        GBytes* bytes = g_bytes_new_take(pixels, length);
        const bool alpha = rgb.bands() == 4;
        const auto stride = static_cast<std::size_t>(rgb.width()) * static_cast<std::size_t>(rgb.bands());
        GdkTexture* made = gdk_memory_texture_new(rgb.width(), rgb.height(),
                                                  alpha ? GDK_MEMORY_R8G8B8A8 : GDK_MEMORY_R8G8B8, bytes, stride);
        g_bytes_unref(bytes);
        return Glib::wrap(made);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

Gtk::Picture* viewImage(const vips::VImage& image) {
    auto* picture = Gtk::make_managed<Gtk::Picture>();
    picture->set_can_shrink(true);
    picture->set_content_fit(Gtk::ContentFit::CONTAIN);
    picture->set_paintable(texture(image));
    return picture;
}

}  // namespace tamsel::platform::ui::ImageUtility
