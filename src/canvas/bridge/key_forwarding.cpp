#include "canvas/bridge/key_forwarding.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "canvas/bridge/page_messages.hpp"

namespace tamsel::canvas {
namespace {

using Token = std::weak_ptr<KeyForwarding*>;

KeyForwarding* target(gpointer data) {
    auto strong = static_cast<Token*>(data)->lock();
    return strong ? *strong : nullptr;
}

gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer data) {
    KeyForwarding* self = target(data);
    if (self == nullptr) return FALSE;
    auto* view = WEBKIT_WEB_VIEW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
    return self->keyPressed(view, keyval, state) ? TRUE : FALSE;
}

void onKeyReleased(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer data) {
    // A release cannot be kept from the web view in GTK; the page sees its key-up either way.
    if (KeyForwarding* self = target(data)) {
        auto* view = WEBKIT_WEB_VIEW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
        self->keyReleased(view, keyval, state);
    }
}

gboolean onModifiers(GtkEventControllerKey*, GdkModifierType state, gpointer data) {
    if (KeyForwarding* self = target(data)) self->modifiersChanged(state);
    // The web view still sees its modifiers.
    return FALSE;
}

}  // namespace

std::optional<DomKey> arrowDomKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return DomKey{"ArrowLeft", "ArrowLeft", 37};
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return DomKey{"ArrowUp", "ArrowUp", 38};
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return DomKey{"ArrowRight", "ArrowRight", 39};
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return DomKey{"ArrowDown", "ArrowDown", 40};
        default:
            return std::nullopt;
    }
}

KeyForwarding::KeyForwarding(PageChannel& channel, std::function<void(bool, bool)> modifiersChanged)
    : channel_(channel), modifiersChanged_(std::move(modifiersChanged)) {}

void KeyForwarding::attach(WebKitWebView* view) {
    GtkEventController* controller = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    auto* token = new Token(self_);
    g_signal_connect(controller, "key-pressed", G_CALLBACK(onKeyPressed), token);
    g_signal_connect(controller, "key-released", G_CALLBACK(onKeyReleased), token);
    g_signal_connect_data(
        controller, "modifiers", G_CALLBACK(onModifiers), token,
        [](gpointer data, GClosure*) { delete static_cast<Token*>(data); }, GConnectFlags{});
    gtk_widget_add_controller(GTK_WIDGET(view), controller);
}

bool KeyForwarding::keyPressed(WebKitWebView* view, guint keyval, GdkModifierType state) {
    const bool repeat = !held_.insert(keyval).second;
    return route(view, keyval, state, repeat, "keydown");
}

bool KeyForwarding::keyReleased(WebKitWebView* view, guint keyval, GdkModifierType state) {
    held_.erase(keyval);
    return route(view, keyval, state, false, "keyup");
}

bool KeyForwarding::route(WebKitWebView* view, guint keyval, GdkModifierType state, bool repeat, const char* type) {
    std::optional<DomKey> dom = arrowDomKey(keyval);
    if (!dom) {
        // In a text the space bar types a blank.
        if (keyval != GDK_KEY_space || PageMessages::isEditingText(view)) return false;
        dom = DomKey{" ", "Space", 32};
    }
    channel_.evaluate<page::functions::KivoDispatchKeyEvent>(
        {.key = dom->key,
         .code = dom->code,
         .keyCode = dom->keyCode,
         .shift = (state & GDK_SHIFT_MASK) != 0,
         .alt = (state & GDK_ALT_MASK) != 0,
         .meta = (state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
         .ctrl = (state & GDK_CONTROL_MASK) != 0,
         .repeat = repeat,
         .type = type},
        // Nothing waits for the page, and a key it did not take is not worth a log line.
        [](auto) {});
    return true;
}

void KeyForwarding::modifiersChanged(GdkModifierType state) {
    if (modifiersChanged_) modifiersChanged_((state & GDK_CONTROL_MASK) != 0, (state & GDK_ALT_MASK) != 0);
}

}  // namespace tamsel::canvas
