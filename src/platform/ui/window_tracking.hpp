#pragma once

// Ties views to windows: a fixed identifier per window, the identifier of the window in front (the
// "key" window) as an observable value, and left clicks anywhere in the application's windows as a
// stream, with a no-position value when the application goes inactive (popovers close on either).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/broadcast.hpp"
#include "platform/logger.hpp"
#include "platform/notification_center.hpp"
#include "platform/observable.hpp"
#include "platform/weak_self.hpp"

namespace tamsel::platform::ui {

inline constexpr std::string_view kWindowIdentifierDidChange = "com.lintrove.kivoden.windowIdentifierDidChange";
inline constexpr std::string_view kCanvasWindowIdentifier = "com.lintrove.kivoden.window.canvas";
// GTK has no key-window notifications of its own; WindowKeyNotifier posts these.
inline constexpr std::string_view kWindowDidBecomeKey = "WindowDidBecomeKey";
inline constexpr std::string_view kWindowDidResignKey = "WindowDidResignKey";

std::optional<std::string> windowIdentifier(GtkWindow* window);
// The window that shows `widget`; null when it is in none (yet), or when `widget` is null.
GtkWindow* windowOf(GtkWidget* widget);
// Gives the window its identifier and announces it on `center` (the window is the notification's
// object).
void setWindowIdentifier(GtkWindow* window, const std::string& identifier, NotificationCenter& center);

// Names the window that shows `host`, once the host is in one, and again whenever it moves to
// another, announcing it on `center`, which must outlive the setter.
class WindowIdentifierSetter {
public:
    WindowIdentifierSetter(GtkWidget* host, std::string identifier, NotificationCenter& center);
    ~WindowIdentifierSetter();
    WindowIdentifierSetter(const WindowIdentifierSetter&) = delete;
    WindowIdentifierSetter& operator=(const WindowIdentifierSetter&) = delete;

private:
    void schedule();
    GtkWidget* host_;
    std::string identifier_;
    NotificationCenter& center_;
    gulong handler_ = 0;
    WeakSelf<WindowIdentifierSetter> alive_{this};
};

// Posts kWindowDidBecomeKey / kWindowDidResignKey whenever a window of the application gains or
// loses the focus.
class WindowKeyNotifier {
public:
    WindowKeyNotifier(GtkApplication* application, NotificationCenter& center);
    ~WindowKeyNotifier();
    WindowKeyNotifier(const WindowKeyNotifier&) = delete;
    WindowKeyNotifier& operator=(const WindowKeyNotifier&) = delete;

private:
    void watch(GtkWindow* window);
    GtkApplication* application_;
    NotificationCenter& center_;
    gulong addedHandler_ = 0;
};

class WindowFocusTracker {
public:
    using IsKey = std::function<bool(GtkWindow*)>;
    explicit WindowFocusTracker(
        NotificationCenter& center, IsKey isKey = [](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; });

    // The identifier of the key window as last seen; observers hear only real changes.
    Observable<std::optional<std::string>> keyWindowIdentifier;

private:
    IsKey isKey_;
    std::vector<Subscription> observers_;
};

struct WindowPoint {
    double x = 0;
    double y = 0;  // from the top of the window's content
    friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

class WindowInteractionManager {
public:
    WindowInteractionManager();
    ~WindowInteractionManager();
    WindowInteractionManager(const WindowInteractionManager&) = delete;
    WindowInteractionManager& operator=(const WindowInteractionManager&) = delete;

    // Watches left presses in every window of the application, present and future. Starting again
    // while monitoring keeps the one monitor, so no click is published twice.
    void startMonitoring(GtkApplication* application);
    void stopMonitoring();
    void publishAppInactive();
    bool isMonitoring() const { return application_ != nullptr; }

    // A point per click; no point when the application went inactive.
    Broadcast<std::optional<WindowPoint>> interactionDetected;

private:
    void installMouseDownMonitor(GtkWindow* window);
    Logger logger_{"com.lintrove.kivoden", "WindowInteractionManager"};
    GtkApplication* application_ = nullptr;
    gulong addedHandler_ = 0;
    WeakSelf<WindowInteractionManager> self_{this};
};

// What the window showing a view is doing: in front with the focus, behind another window, or out
// of sight (hidden or minimised).
enum class ScenePhase { active, inactive, background };
ScenePhase scenePhase(GtkWindow* window);

// Ties a manager to the view that carries it: monitoring starts when the view first comes on
// screen, every later change of its window's phase to inactive or to the background publishes the
// no-point signal, and monitoring stops when the application shuts down.
class WindowInteractionLifecycleModifier {
public:
    WindowInteractionLifecycleModifier(WindowInteractionManager& manager, GtkWidget* content);
    ~WindowInteractionLifecycleModifier();
    WindowInteractionLifecycleModifier(const WindowInteractionLifecycleModifier&) = delete;
    WindowInteractionLifecycleModifier& operator=(const WindowInteractionLifecycleModifier&) = delete;

    // The phase as last seen; the first report after the view is shown only records it.
    void scenePhaseChanged(ScenePhase phase);

private:
    void contentShown();
    void watchWindow(GtkWindow* window);
    void unwatchWindow();

    WindowInteractionManager& manager_;
    GtkWidget* content_;
    GtkWindow* window_ = nullptr;
    GdkSurface* surface_ = nullptr;
    GtkApplication* application_ = nullptr;
    std::optional<ScenePhase> phase_;
    gulong mapHandler_ = 0;
    gulong shutdownHandler_ = 0;
};

}  // namespace tamsel::platform::ui
