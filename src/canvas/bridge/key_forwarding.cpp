#include "canvas/bridge/key_forwarding.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tamsel::canvas {
namespace {

using Token = std::weak_ptr<KeyForwarding*>;

KeyForwarding* target(gpointer data) {
    auto strong = static_cast<Token*>(data)->lock();
    return strong ? *strong : nullptr;
}

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    KeyForwarding* self = target(data);
    return self != nullptr && self->keyPressed(keyval, state) ? TRUE : FALSE;
}

void onKeyReleased(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    // A release cannot be kept from the web view in GTK; the page sees its key-up either way.
    if (KeyForwarding* self = target(data)) self->keyReleased(keyval, state);
}

gboolean onModifiers(GtkEventControllerKey*, GdkModifierType state, gpointer data) {
    if (KeyForwarding* self = target(data)) self->modifiersChanged(state);
    // The web view still sees its modifiers.
    return FALSE;
}

gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) {
        if (KeyForwarding* self = target(data)) self->buttonPressed(gdk_button_event_get_button(event));
    }
    // The web view handles every event as ever.
    return FALSE;
}

void forgetToken(gpointer data, GClosure*) {
    delete static_cast<Token*>(data);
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
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    auto* token = new Token(self_);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), token);
    g_signal_connect(keys, "key-released", G_CALLBACK(onKeyReleased), token);
    g_signal_connect_data(keys, "modifiers", G_CALLBACK(onModifiers), token, forgetToken, GConnectFlags{});
    gtk_widget_add_controller(GTK_WIDGET(view), keys);

    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect_data(presses, "event", G_CALLBACK(onEvent), new Token(self_), forgetToken, GConnectFlags{});
    gtk_widget_add_controller(GTK_WIDGET(view), presses);
}

void KeyForwarding::buttonPressed(guint button) {
    if (button != GDK_BUTTON_PRIMARY) return;
    // The page learns of the press through this call before the keys typed after it: the web view
    // sends it at once, while it sends a press only after the page has taken the pointer's events
    // before it, and sends keys without waiting for those.
    channel_.evaluate<page::functions::KivoPointerPressed>({}, [](auto) {});
}

bool KeyForwarding::keyPressed(guint keyval, GdkModifierType state) {
    const bool repeat = !held_.insert(keyval).second;
    return route(keyval, state, repeat, "keydown");
}

bool KeyForwarding::keyReleased(guint keyval, GdkModifierType state) {
    held_.erase(keyval);
    return route(keyval, state, false, "keyup");
}

bool KeyForwarding::route(guint keyval, GdkModifierType state, bool repeat, const char* type) {
    // Any other key takes the web view's own path, in order with the keys around it, and the page
    // decides when it arrives whether it is typed or the canvas's: only the page knows whether a text
    // has the keyboard at that moment.
    const std::optional<DomKey> dom = arrowDomKey(keyval);
    if (!dom) return false;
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
