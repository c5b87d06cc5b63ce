#pragma once

// Shared by the widget tests: GTK and gtkmm started once, windows shown and settled, and widgets
// drawn into textures whose pixels can be read.

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::platform::ui::testing {

inline void startGtk() {
    gtk_init();
    Gtk::init_gtkmm_internals();
    MainThread::initialize();
}

// A fixture's first base: GTK is running before any widget member of the fixture is built.
struct GtkStarted {
    GtkStarted() { startGtk(); }
};

// The one registered application of the test program, for tests whose windows need one (the click
// monitor watches an application's windows). An application id registers once per process, so
// every test shares it rather than making its own. Null, with a warning, when it cannot register.
inline GtkApplication* testApplication() {
    static GtkApplication* const application = [] {
        startGtk();
        GtkApplication* made = gtk_application_new("com.lintrove.kivoden.tests.windows", G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        if (g_application_register(G_APPLICATION(made), nullptr, &error)) return made;
        g_warning("the test application did not register: %s", error != nullptr ? error->message : "unknown");
        g_clear_error(&error);
        g_object_unref(made);
        return static_cast<GtkApplication*>(nullptr);
    }();
    return application;
}

// Lets GTK lay out and draw whatever is pending.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(100)) {
    MainThread::runUntil([] { return false; }, time);
}

// The first widget at or under `root` with that widget name, which is also a control's accessible name.
inline Gtk::Widget* findByName(Gtk::Widget& root, std::string_view name) {
    if (root.get_name() == Glib::ustring(std::string(name))) return &root;
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (Gtk::Widget* found = findByName(*child, name)) return found;
    }
    return nullptr;
}

// A button pressed as the keyboard presses it: GTK shows it pressed for a moment before "clicked".
// The click is waited for, not a fixed time: a loaded machine can delay it well past the pressed look.
inline void click(Gtk::Button& button) {
    bool clicked = false;
    sigc::connection arrival = button.signal_clicked().connect([&clicked] { clicked = true; });
    button.activate();
    // An insensitive button never clicks: there is nothing to wait for.
    if (button.is_sensitive()) MainThread::runUntil([&clicked] { return clicked; }, std::chrono::milliseconds(5000));
    arrival.disconnect();
    settle(std::chrono::milliseconds(200));
}

// Shows the widget alone in a window and waits until it has its size.
inline void show(Gtk::Window& window, Gtk::Widget& child) {
    window.set_child(child);
    window.present();
    MainThread::runUntil([&] { return child.get_mapped() && child.get_width() > 0; });
    settle();
}

// The widget as drawn, premultiplied BGRA rows of 4 × width bytes; the widget must be shown.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t alpha(int x, int y) const { return bytes[static_cast<std::size_t>((y * width + x) * 4 + 3)]; }
};

// The render nodes the widget draws itself with (null when it draws nothing); the caller unrefs.
inline GskRenderNode* drawing(Gtk::Widget& widget) {
    auto paintable = Gtk::WidgetPaintable::create(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), widget.get_width(),
                           widget.get_height());
    return gtk_snapshot_free_to_node(snapshot);
}

// Saves what the widget draws as <name>.png in TAMSEL_TEST_SCREENSHOTS, when it is set, so a person
// can look at a window test.
inline void savePicture(Gtk::Widget& widget, const std::string& name) {
    const char* folder = std::getenv("TAMSEL_TEST_SCREENSHOTS");
    if (folder == nullptr) return;
    GskRenderNode* node = drawing(widget);
    if (node == nullptr) return;
    GskRenderer* renderer = gtk_native_get_renderer(widget.get_native()->gobj());
    graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gdk_texture_save_to_png(texture, (std::filesystem::path(folder) / (name + ".png")).c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
}

inline Pixels render(Gtk::Widget& widget) {
    Pixels pixels{widget.get_width(), widget.get_height(), {}};
    GskRenderNode* node = drawing(widget);
    if (node == nullptr) {
        pixels.bytes.assign(static_cast<std::size_t>(pixels.width * pixels.height * 4), 0);
        return pixels;
    }
    GskRenderer* renderer = gtk_native_get_renderer(widget.get_native()->gobj());
    graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(pixels.width), static_cast<float>(pixels.height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    pixels.bytes.resize(static_cast<std::size_t>(pixels.width * pixels.height * 4));
    gdk_texture_download(texture, pixels.bytes.data(), static_cast<gsize>(pixels.width * 4));
    g_object_unref(texture);
    gsk_render_node_unref(node);
    return pixels;
}

}  // namespace tamsel::platform::ui::testing
