#include "canvas/bridge/key_forwarding.hpp"

#include <webkit/webkit.h>

#include <algorithm>

namespace tamsel::canvas {
namespace {

using Token = platform::WeakRef<KeyForwarding>;

// How many keys handed to the web view are remembered: it gives one back only after the page
// answered it, and it hands the page one key at a time.
constexpr std::size_t kHandedKept = 16;

KeyForwarding* target(gpointer data) {
    return static_cast<Token*>(data)->get();
}

gboolean onKeyPressed(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer data) {
    KeyForwarding* self = target(data);
    if (self == nullptr) return FALSE;
    GtkEventController* keys = GTK_EVENT_CONTROLLER(controller);
    return self->keyPressed(keys, gtk_event_controller_get_current_event(keys)) ? TRUE : FALSE;
}

void onKeyReleased(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType, gpointer data) {
    if (KeyForwarding* self = target(data)) {
        GtkEventController* keys = GTK_EVENT_CONTROLLER(controller);
        self->keyReleased(keys, gtk_event_controller_get_current_event(keys), keyval);
    }
}

gboolean onModifiers(GtkEventControllerKey*, GdkModifierType state, gpointer data) {
    if (KeyForwarding* self = target(data)) self->modifiersChanged(state);
    // The web view still sees its modifiers.
    return FALSE;
}

gboolean onPointerEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    const GdkEventType type = gdk_event_get_event_type(event);
    // The primary button only: the web view gives the page a pointer event for each of its changes,
    // which it may not for others (a context menu takes the release of the secondary one).
    if ((type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) &&
        gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
        if (KeyForwarding* self = target(data)) self->buttonChanged();
    }
    // The web view handles every pointer event as ever.
    return FALSE;
}

void forgetToken(gpointer data, GClosure*) {
    delete static_cast<Token*>(data);
}

void onRootChanged(GObject* view, GParamSpec*, gpointer data);

}  // namespace

KeyForwarding::KeyForwarding(PageChannel& channel, std::function<void(bool, bool)> modifiersChanged)
    : channel_(channel), modifiersChanged_(std::move(modifiersChanged)) {
    settled_ = channel_.subscribe<page::messages::InputSettled>([this](const page::InputSettled& settled) {
        order_.settled(settled.kind == page::InputKind::pointer ? InputOrder::Kind::pointer : InputOrder::Kind::key,
                       settled.sequence);
        releaseNext();
    });
}

KeyForwarding::~KeyForwarding() {
    settled_.disconnect();
    holdLimit_.stop();
    for (const auto& [id, event] : held_) gdk_event_unref(event);
    for (GdkEvent* event : handed_) gdk_event_unref(event);
    if (windowKeys_ != nullptr && window_ != nullptr) gtk_widget_remove_controller(window_, windowKeys_);
    if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

namespace {

void onRootChanged(GObject* view, GParamSpec*, gpointer data) {
    if (KeyForwarding* self = target(data)) self->attach(WEBKIT_WEB_VIEW(view));
}

}  // namespace

void KeyForwarding::attach(WebKitWebView* view) {
    if (view != view_) {
        letGo();
        if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
        view_ = view;
        g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));

        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect_data(keys, "modifiers", G_CALLBACK(onModifiers), new Token(self_.weak()), forgetToken,
                              GConnectFlags{});
        gtk_widget_add_controller(GTK_WIDGET(view), keys);

        GtkEventController* presses = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
        g_signal_connect_data(presses, "event", G_CALLBACK(onPointerEvent), new Token(self_.weak()), forgetToken,
                              GConnectFlags{});
        gtk_widget_add_controller(GTK_WIDGET(view), presses);

        g_signal_connect_data(view, "notify::root", G_CALLBACK(onRootChanged), new Token(self_.weak()), forgetToken,
                              GConnectFlags{});
    }
    // The window's controller comes before the window's own shortcuts, so a key for the canvas
    // reaches the page first, in order with the others.
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    GtkWidget* window = root != nullptr ? GTK_WIDGET(root) : nullptr;
    if (window == window_) return;
    if (windowKeys_ != nullptr && window_ != nullptr) gtk_widget_remove_controller(window_, windowKeys_);
    if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    windowKeys_ = nullptr;
    window_ = window;
    if (window_ == nullptr) return;
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    windowKeys_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(windowKeys_, GTK_PHASE_CAPTURE);
    g_signal_connect_data(windowKeys_, "key-pressed", G_CALLBACK(onKeyPressed), new Token(self_.weak()), forgetToken,
                          GConnectFlags{});
    g_signal_connect_data(windowKeys_, "key-released", G_CALLBACK(onKeyReleased), new Token(self_.weak()), forgetToken,
                          GConnectFlags{});
    gtk_widget_add_controller(window_, windowKeys_);
}

bool KeyForwarding::focusWithinView() const {
    if (view_ == nullptr || window_ == nullptr || !GTK_IS_WINDOW(window_)) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
    return focus != nullptr && (focus == GTK_WIDGET(view_) || gtk_widget_is_ancestor(focus, GTK_WIDGET(view_)));
}

std::optional<InputOrder::Id> KeyForwarding::resumingId(GdkEvent* event) const {
    for (const auto& [id, heldEvent] : held_) {
        if (heldEvent == event && order_.isResuming(id)) return id;
    }
    return std::nullopt;
}

bool KeyForwarding::cameBack(GdkEvent* event) const {
    return std::find(handed_.begin(), handed_.end(), event) != handed_.end();
}

bool KeyForwarding::keyPressed(GtkEventController* controller, GdkEvent* event) {
    if (event == nullptr) return false;
    if (const auto id = resumingId(event)) {
        const InputOrder::Sequence sequence = order_.resumed(*id);
        held_.erase(*id);
        pressed_.insert(gdk_key_event_get_keyval(event));
        deliver(controller, event, sequence, true);
        gdk_event_unref(event);
        releaseNext();
        return true;
    }
    // The page left it: the window's shortcuts may take it.
    if (cameBack(event)) return false;
    if (!focusWithinView()) return false;
    pressed_.insert(gdk_key_event_get_keyval(event));
    const InputOrder::Id id = ++lastId_;
    if (const auto sequence = order_.key(id)) {
        deliver(controller, event, *sequence, true);
    } else {
        hold(id, event);
    }
    return true;
}

void KeyForwarding::keyReleased(GtkEventController* controller, GdkEvent* event, guint keyval) {
    if (event == nullptr) return;
    // The controller keeps a release from going on exactly when it took the key's press.
    const bool taken = pressed_.erase(keyval) > 0;
    if (const auto id = resumingId(event)) {
        const InputOrder::Sequence sequence = order_.resumed(*id);
        held_.erase(*id);
        // A release the controller lets go on reaches the web view by itself.
        deliver(controller, event, sequence, taken);
        gdk_event_unref(event);
        releaseNext();
        return;
    }
    if (!taken || cameBack(event)) return;
    const InputOrder::Id id = ++lastId_;
    if (const auto sequence = order_.key(id)) {
        deliver(controller, event, *sequence, true);
    } else {
        hold(id, event);
    }
}

void KeyForwarding::deliver(GtkEventController* controller, GdkEvent* event, InputOrder::Sequence sequence,
                            bool forward) {
    // Told first: the web view sends the key only as it is handed over, and this call overtakes
    // nothing sent after it.
    tell(InputOrder::Kind::key, sequence);
    keepHanded(event);
    if (forward && view_ != nullptr)
        gtk_event_controller_key_forward(GTK_EVENT_CONTROLLER_KEY(controller), GTK_WIDGET(view_));
}

void KeyForwarding::keepHanded(GdkEvent* event) {
    handed_.push_back(gdk_event_ref(event));
    if (handed_.size() > kHandedKept) {
        gdk_event_unref(handed_.front());
        handed_.pop_front();
    }
}

void KeyForwarding::hold(InputOrder::Id id, GdkEvent* event) {
    held_.emplace(id, gdk_event_ref(event));
    armHoldLimit();
}

void KeyForwarding::buttonChanged() {
    tell(InputOrder::Kind::pointer, order_.pointer());
}

void KeyForwarding::tell(InputOrder::Kind kind, InputOrder::Sequence sequence) {
    channel_.evaluate<page::functions::KivoInputForwarded>(
        {.kind = kind == InputOrder::Kind::pointer ? page::InputKind::pointer : page::InputKind::key,
         .sequence = sequence},
        // A page that could not be told (none yet, none any more, no editor) will not answer: the
        // input counts as settled, so no key waits for it.
        self_.guard([this, kind, sequence](auto answer) {
            if (answer) return;
            order_.settled(kind, sequence);
            releaseNext();
        }));
}

void KeyForwarding::releaseNext() {
    const auto id = order_.next();
    if (!id) {
        if (!order_.holding()) holdLimit_.stop();
        return;
    }
    armHoldLimit();
    // Back into the display's queue: it comes out to the window's controller again, behind what the
    // person did before it and ahead of nothing typed after it, since those are held too.
    GdkEvent* event = held_.at(*id);
    gdk_display_put_event(gdk_event_get_display(event), event);
}

void KeyForwarding::armHoldLimit() {
    holdLimit_.once(std::chrono::milliseconds(kHoldLimitMs), [this] { holdLimitReached(); });
}

void KeyForwarding::holdLimitReached() {
    // A key on its way back that never came out (its window went) is gone with it.
    for (auto it = held_.begin(); it != held_.end();) {
        if (order_.isResuming(it->first)) {
            order_.resumed(it->first);
            gdk_event_unref(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    order_.settleAll();
    releaseNext();
}

void KeyForwarding::pageGone() {
    order_.settleAll();
    releaseNext();
}

void KeyForwarding::letGo() {
    order_.settleAll();
    while (const auto id = order_.next()) {
        order_.resumed(*id);
        GdkEvent* event = held_.at(*id);
        held_.erase(*id);
        // The page it waited for is gone (another collection's canvas replaces it): it goes on to
        // the window's shortcuts, as a key the page leaves does, so that a paste pressed during
        // the switch still reaches the canvas that comes.
        if (gdk_event_get_event_type(event) == GDK_KEY_PRESS) {
            keepHanded(event);
            gdk_display_put_event(gdk_event_get_display(event), event);
        }
        gdk_event_unref(event);
    }
    pressed_.clear();
}

void KeyForwarding::modifiersChanged(GdkModifierType state) {
    if (modifiersChanged_) modifiersChanged_((state & GDK_CONTROL_MASK) != 0, (state & GDK_ALT_MASK) != 0);
}

}  // namespace tamsel::canvas
