/*
 * Names GTK windows, follows which of them has the focus and turns left presses into a stream of
 * points. What belongs to a window (its identifier, the mark of its focus watcher, its click
 * gesture) is stored as GObject data on the window itself, so it can be found from the window
 * alone. Focus changes go from GTK through WindowKeyNotifier to the notification center, where
 * WindowFocusTracker reduces them to one observable identifier. Presses go from a gesture on the
 * window to the manager's interactionDetected. WindowInteractionLifecycleModifier starts and stops
 * that manager and has it send an empty value when its window's phase turns inactive or
 * background.
 */
#include "platform/ui/window_tracking.hpp"

#include <utility>

namespace tamsel::platform::ui {
namespace {

constexpr const char* kIdentifierKey = "tamsel-window-identifier";
// Holds the window's gesture without owning it; a value here also means that the window needs no
// second one.
constexpr const char* kClickMonitorKey = "tamsel-click-monitor";
constexpr const char* kKeyNotifierKey = "tamsel-key-notifier";

}  // namespace

// A widget's root need not be a window, hence the type check before the cast.
GtkWindow* windowOf(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    GtkRoot* root = gtk_widget_get_root(widget);
    return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// Returns a copy, so the result stays valid when the window is renamed or destroyed. A window that
// was never named gives nothing.
std::optional<std::string> windowIdentifier(GtkWindow* window) {
    if (window == nullptr) return std::nullopt;
    const auto* identifier = static_cast<const std::string*>(g_object_get_data(G_OBJECT(window), kIdentifierKey));
    if (identifier == nullptr) return std::nullopt;
    return *identifier;
}

void setWindowIdentifier(GtkWindow* window, const std::string& identifier, NotificationCenter& center) {
    // The window owns the string: GObject runs the deleter when the value is replaced or the
    // window is finalized. It is stored before the post because observers read it back through
    // windowIdentifier.
    g_object_set_data_full(G_OBJECT(window), kIdentifierKey, new std::string(identifier),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    center.post(std::string(kWindowIdentifierDidChange), nlohmann::json::object(), window);
}

WindowIdentifierSetter::WindowIdentifierSetter(GtkWidget* host, std::string identifier, NotificationCenter& center)
    : host_(host), identifier_(std::move(identifier)), center_(center) {
    // The host is not referenced here, and the destructor disconnects from it, so it must outlive
    // the setter.
    handler_ = g_signal_connect_swapped(host_, "notify::root",
                                        G_CALLBACK(+[](WindowIdentifierSetter* self) { self->schedule(); }), this);
    // A host that is already in a window gives no root notification for it, so the first attempt
    // is made here.
    schedule();
}

WindowIdentifierSetter::~WindowIdentifierSetter() {
    alive_.end();
    g_signal_handler_disconnect(host_, handler_);
}

void WindowIdentifierSetter::schedule() {
    // Deferred like every view update: the host may be moved into its window in the same turn.
    MainThread::post(alive_.guard([this] {
        // The root is looked up when the task runs, not when it was scheduled. A host without a
        // window is skipped; its next root change schedules another attempt.
        GtkRoot* root = gtk_widget_get_root(host_);
        if (root != nullptr && GTK_IS_WINDOW(root)) setWindowIdentifier(GTK_WINDOW(root), identifier_, center_);
    }));
}

WindowKeyNotifier::WindowKeyNotifier(GtkApplication* application, NotificationCenter& center)
    : application_(application), center_(center) {
    // "window-added" reports later windows only, so those already open are taken up first.
    for (GList* it = gtk_application_get_windows(application_); it != nullptr; it = it->next) {
        watch(GTK_WINDOW(it->data));
    }
    // Connected swapped: the handler gets the notifier first and the added window second.
    addedHandler_ = g_signal_connect_swapped(
        application_, "window-added",
        G_CALLBACK(+[](WindowKeyNotifier* self, GtkWindow* window) { self->watch(window); }), this);
}

WindowKeyNotifier::~WindowKeyNotifier() {
    g_signal_handler_disconnect(application_, addedHandler_);
    for (GList* it = gtk_application_get_windows(application_); it != nullptr; it = it->next) {
        g_signal_handlers_disconnect_by_data(it->data, this);
        // Clearing the mark lets a notifier created later watch this window, since watch() passes
        // over marked ones.
        g_object_set_data(G_OBJECT(it->data), kKeyNotifierKey, nullptr);
    }
}

void WindowKeyNotifier::watch(GtkWindow* window) {
    // A window can be added to the application more than once; the mark keeps it from getting a
    // second handler, which would post each change twice.
    if (g_object_get_data(G_OBJECT(window), kKeyNotifierKey) != nullptr) return;
    g_object_set_data(G_OBJECT(window), kKeyNotifierKey, this);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer data) {
                         auto* self = static_cast<WindowKeyNotifier*>(data);
                         // The property notification carries no value, so the new state is read
                         // from the window.
                         const bool active = gtk_window_is_active(w) != FALSE;
                         self->center_.post(std::string(active ? kWindowDidBecomeKey : kWindowDidResignKey),
                                            nlohmann::json::object(), w);
                     }),
                     this);
}

WindowFocusTracker::WindowFocusTracker(NotificationCenter& center, IsKey isKey) : isKey_(std::move(isKey)) {
    // The object of these notifications is a window of ours or nothing; anything posted without a
    // window is ignored.
    auto becameKey = [this](const Notification& notification) {
        auto* window = static_cast<GtkWindow*>(const_cast<void*>(notification.object));
        // A window can also be named while it is in the background; the isKey_ test keeps that
        // from replacing the key window's identifier.
        if (window == nullptr || !GTK_IS_WINDOW(window) || !isKey_(window)) return;
        keyWindowIdentifier.set(windowIdentifier(window));
    };
    observers_.push_back(center.addObserver(std::string(kWindowDidBecomeKey), becameKey));
    // A window may get the focus before it has its identifier. Handling the naming in the same way
    // fills in the value that was empty until then.
    observers_.push_back(center.addObserver(std::string(kWindowIdentifierDidChange), becameKey));
    observers_.push_back(center.addObserver(std::string(kWindowDidResignKey), [this](const Notification& notification) {
        auto* window = static_cast<GtkWindow*>(const_cast<void*>(notification.object));
        if (window == nullptr || !GTK_IS_WINDOW(window)) return;
        const auto identifier = windowIdentifier(window);
        // Clears the value only if it still belongs to the resigning window. If "b" becomes key
        // before "a" resigns, the value is already "b" and the late notice for "a" leaves it
        // alone.
        if (identifier && keyWindowIdentifier.get() == identifier) keyWindowIdentifier.set(std::nullopt);
    }));
}

WindowInteractionManager::WindowInteractionManager() = default;

WindowInteractionManager::~WindowInteractionManager() {
    stopMonitoring();
}

void WindowInteractionManager::startMonitoring(GtkApplication* application) {
    logger_.info("[WindowInteractionManager] Starting window interaction monitoring");
    if (application_ != nullptr) return;
    application_ = application;
    for (GList* it = gtk_application_get_windows(application_); it != nullptr; it = it->next) {
        installMouseDownMonitor(GTK_WINDOW(it->data));
    }
    addedHandler_ = g_signal_connect_swapped(
        application_, "window-added",
        G_CALLBACK(+[](WindowInteractionManager* self, GtkWindow* window) { self->installMouseDownMonitor(window); }),
        this);
}

void WindowInteractionManager::installMouseDownMonitor(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), kClickMonitorKey) != nullptr) return;
    GtkGesture* gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), GDK_BUTTON_PRIMARY);
    // Capture phase and never claimed: the click still reaches whatever it was aimed at.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    // The window owns the gesture, so the handler carries a heap-allocated WeakRef instead of a
    // plain pointer and does nothing when get() returns null. The closure's destroy function
    // deletes that WeakRef along with the connection.
    g_signal_connect_data(
        gesture, "pressed", G_CALLBACK(+[](GtkGestureClick* click, int, double x, double y, gpointer data) {
            WindowInteractionManager* manager = static_cast<WeakRef<WindowInteractionManager>*>(data)->get();
            if (manager == nullptr) return;
            GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(click));
            GtkWidget* content = gtk_window_get_child(GTK_WINDOW(window));
            graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
            graphene_point_t inContent = point;
            // The gesture reports window coordinates, which are converted to the content's: with
            // content that starts 30 below the window's top, a press at (50, 80) becomes (50, 50).
            // Without content, or when the conversion fails, the window coordinates are sent
            // unchanged.
            if (content == nullptr || !gtk_widget_compute_point(window, content, &point, &inContent)) inContent = point;
            manager->interactionDetected.send(WindowPoint{inContent.x, inContent.y});
        }),
        new WeakRef<WindowInteractionManager>(self_.weak()),
        [](gpointer data, GClosure*) { delete static_cast<WeakRef<WindowInteractionManager>*>(data); },
        GConnectFlags{});
    // The widget takes over the only reference to the gesture, so the pointer stored next is a
    // borrowed one.
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(gesture));
    g_object_set_data(G_OBJECT(window), kClickMonitorKey, gesture);
}

void WindowInteractionManager::stopMonitoring() {
    // Makes repeated calls harmless, such as the destructor's after a stop at application
    // shutdown.
    if (application_ == nullptr) return;
    logger_.info("[WindowInteractionManager] Stopping window interaction monitoring");
    g_signal_handler_disconnect(application_, addedHandler_);
    for (GList* it = gtk_application_get_windows(application_); it != nullptr; it = it->next) {
        auto* gesture = static_cast<GtkEventController*>(g_object_get_data(G_OBJECT(it->data), kClickMonitorKey));
        if (gesture == nullptr) continue;
        // This drops the window's reference to the gesture, so the stored pointer must be cleared
        // right after it.
        gtk_widget_remove_controller(GTK_WIDGET(it->data), gesture);
        g_object_set_data(G_OBJECT(it->data), kClickMonitorKey, nullptr);
    }
    // Also what lets a later startMonitoring install everything again.
    application_ = nullptr;
}

void WindowInteractionManager::publishAppInactive() {
    logger_.info("[WindowInteractionManager] App became inactive - publishing window interaction event");
    interactionDetected.send(std::nullopt);
}

// The order of the tests matters: hidden and minimised are ruled out first, so that inactive is
// left for a window that is shown but lacks the focus. A null window counts as background.
ScenePhase scenePhase(GtkWindow* window) {
    if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window))) return ScenePhase::background;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0)
        return ScenePhase::background;
    return gtk_window_is_active(window) ? ScenePhase::active : ScenePhase::inactive;
}

WindowInteractionLifecycleModifier::WindowInteractionLifecycleModifier(WindowInteractionManager& manager,
                                                                       GtkWidget* content)
    : manager_(manager), content_(GTK_WIDGET(g_object_ref(content))) {
    mapHandler_ = g_signal_connect_swapped(
        content_, "map", G_CALLBACK(+[](WindowInteractionLifecycleModifier* self) { self->contentShown(); }), this);
    // Content that is already on screen will not emit "map" for this showing, so it is handled at
    // once.
    if (gtk_widget_get_mapped(content_)) contentShown();
}

WindowInteractionLifecycleModifier::~WindowInteractionLifecycleModifier() {
    g_signal_handler_disconnect(content_, mapHandler_);
    unwatchWindow();
    if (application_ != nullptr) {
        g_signal_handler_disconnect(application_, shutdownHandler_);
        g_object_unref(application_);
    }
    g_object_unref(content_);
}

void WindowInteractionLifecycleModifier::contentShown() {
    GtkRoot* root = gtk_widget_get_root(content_);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    GtkWindow* window = GTK_WINDOW(root);
    // The content can be shown again in another window; the old one is let go before the new one
    // is watched.
    if (window != window_) {
        unwatchWindow();
        watchWindow(window);
    }
    GtkApplication* application = gtk_window_get_application(window);
    if (application == nullptr) return;
    if (application != application_) {
        if (application_ != nullptr) {
            // The handler id is valid only on the application that issued it, so it is
            // disconnected before application_ changes.
            g_signal_handler_disconnect(application_, shutdownHandler_);
            g_object_unref(application_);
        }
        application_ = GTK_APPLICATION(g_object_ref(application));
        shutdownHandler_ = g_signal_connect_swapped(
            application_, "shutdown",
            G_CALLBACK(+[](WindowInteractionLifecycleModifier* self) { self->manager_.stopMonitoring(); }), this);
    }
    // Each showing starts it; a manager that already monitors keeps its one monitor.
    manager_.startMonitoring(application_);
}

void WindowInteractionLifecycleModifier::watchWindow(GtkWindow* window) {
    window_ = GTK_WINDOW(g_object_ref(window));
    // Recording the phase here makes it the baseline: moving to a window in another phase
    // publishes nothing by itself.
    phase_ = scenePhase(window);
    // One handler serves all three signals and works out the phase afresh. A single change may
    // fire several of them; scenePhaseChanged drops the repeats.
    auto refresh =
        +[](WindowInteractionLifecycleModifier* self) { self->scenePhaseChanged(scenePhase(self->window_)); };
    g_signal_connect_swapped(window_, "notify::is-active", G_CALLBACK(refresh), this);
    g_signal_connect_swapped(window_, "notify::visible", G_CALLBACK(refresh), this);
    // Minimising shows up in the surface's state, not in a window property. The surface is null
    // until the window is realized.
    surface_ = gtk_native_get_surface(GTK_NATIVE(window_));
    if (surface_ != nullptr) {
        g_object_ref(surface_);
        g_signal_connect_swapped(surface_, "notify::state", G_CALLBACK(refresh), this);
    }
}

void WindowInteractionLifecycleModifier::unwatchWindow() {
    if (window_ != nullptr) {
        // Removes every handler connected with this object as its data, so no ids need to be kept
        // for them. It comes before the unref, while the window is sure to exist.
        g_signal_handlers_disconnect_by_data(window_, this);
        g_object_unref(window_);
    }
    if (surface_ != nullptr) {
        g_signal_handlers_disconnect_by_data(surface_, this);
        g_object_unref(surface_);
    }
    window_ = nullptr;
    surface_ = nullptr;
}

void WindowInteractionLifecycleModifier::scenePhaseChanged(ScenePhase phase) {
    const std::optional<ScenePhase> previous = std::exchange(phase_, phase);
    // With nothing recorded before, the phase is only stored. After that, active to inactive
    // publishes once, inactive to background publishes again, and a return to active publishes
    // nothing.
    if (!previous || *previous == phase) return;
    if (phase == ScenePhase::inactive || phase == ScenePhase::background) manager_.publishAppInactive();
}

}  // namespace tamsel::platform::ui
