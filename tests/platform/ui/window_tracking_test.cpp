#include "platform/ui/window_tracking.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/main_thread.hpp"

namespace tamsel::platform::ui {
namespace {

using namespace std::chrono_literals;

class WindowTrackingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    void TearDown() override {
        for (GtkWidget* window : windows) gtk_window_destroy(GTK_WINDOW(window));
    }
    GtkWindow* newWindow() {
        GtkWidget* window = gtk_window_new();
        windows.push_back(window);
        return GTK_WINDOW(window);
    }
    void deliver() {
        MainThread::runUntil([] { return false; }, 50ms);
    }

    std::vector<GtkWidget*> windows;
};

TEST_F(WindowTrackingTest, FocusTrackerFollowsTheKeyWindowByIdentifier) {
    NotificationCenter center;
    std::set<GtkWindow*> key;
    WindowFocusTracker tracker(center, [&](GtkWindow* w) { return key.contains(w); });
    std::vector<std::optional<std::string>> changes;
    auto connection = tracker.keyWindowIdentifier.changed().connect(
        [&](const std::optional<std::string>& value) { changes.push_back(value); });

    GtkWindow* canvas = newWindow();
    GtkWindow* settings = newWindow();
    GtkWindow* unnamed = newWindow();

    // The canvas window becomes key before its root view names it: the naming brings it in.
    key = {canvas};
    center.post(std::string(kWindowDidBecomeKey), {}, canvas);
    deliver();
    EXPECT_EQ(tracker.keyWindowIdentifier.get(), std::nullopt);
    setWindowIdentifier(canvas, std::string(kCanvasWindowIdentifier), center);
    deliver();
    EXPECT_EQ(tracker.keyWindowIdentifier.get(), std::string(kCanvasWindowIdentifier));

    // Naming it again is no change.
    setWindowIdentifier(canvas, std::string(kCanvasWindowIdentifier), center);
    deliver();
    EXPECT_EQ(changes.size(), 1u);

    // Another window already became key when the old one resigns: its resignation changes nothing.
    setWindowIdentifier(settings, "settings", center);
    key = {settings};
    center.post(std::string(kWindowDidBecomeKey), {}, settings);
    center.post(std::string(kWindowDidResignKey), {}, canvas);
    deliver();
    EXPECT_EQ(tracker.keyWindowIdentifier.get(), std::string("settings"));

    // A window without identifier becoming key leaves no identifier.
    key = {unnamed};
    center.post(std::string(kWindowDidBecomeKey), {}, unnamed);
    deliver();
    EXPECT_EQ(tracker.keyWindowIdentifier.get(), std::nullopt);

    // The recorded window resigning clears it; a notification without a window is ignored.
    key = {settings};
    center.post(std::string(kWindowDidBecomeKey), {}, settings);
    center.post(std::string(kWindowDidBecomeKey), {}, nullptr);
    center.post(std::string(kWindowDidResignKey), {}, settings);
    deliver();
    EXPECT_EQ(tracker.keyWindowIdentifier.get(), std::nullopt);
    connection.disconnect();
}

TEST_F(WindowTrackingTest, IdentifierSetterNamesTheWindowItIsIn) {
    NotificationCenter center;
    std::vector<const void*> announced;
    auto subscription = center.addObserver(std::string(kWindowIdentifierDidChange),
                                           [&](const Notification& n) { announced.push_back(n.object); });
    GtkWidget* host = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(host);
    WindowIdentifierSetter setter(host, "com.lintrove.kivoden.window.canvas", center);
    deliver();
    EXPECT_TRUE(announced.empty());  // not in a window yet

    GtkWindow* window = newWindow();
    gtk_window_set_child(window, host);
    deliver();
    EXPECT_EQ(windowIdentifier(window), std::string("com.lintrove.kivoden.window.canvas"));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front(), window);
    g_object_unref(host);
}

int clickMonitors(GtkWindow* window) {
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
    int count = 0;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        // The window brings gestures of its own; ours is the one that listens in the capture phase.
        count += GTK_IS_GESTURE_CLICK(controller) && gtk_event_controller_get_propagation_phase(
                                                         GTK_EVENT_CONTROLLER(controller)) == GTK_PHASE_CAPTURE
                     ? 1
                     : 0;
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return count;
}

TEST_F(WindowTrackingTest, InteractionManagerKeepsOneMonitorPerWindowAndPublishesClicks) {
    LogCapture logs;
    GtkApplication* application = gtk_application_new("com.lintrove.kivoden.tests", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
    GtkWindow* first = newWindow();
    gtk_application_add_window(application, first);

    WindowInteractionManager manager;
    auto events = manager.interactionDetected.subscribe();
    manager.startMonitoring(application);
    manager.startMonitoring(application);  // the view showing again
    EXPECT_EQ(clickMonitors(first), 1);
    GtkWindow* later = newWindow();
    gtk_application_add_window(application, later);
    EXPECT_EQ(clickMonitors(later), 1);

    // A press as GTK delivers it to the capture-phase gesture.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(first));
    GObject* gesture = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && gesture == nullptr; ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)) == GTK_PHASE_CAPTURE)
            gesture = controller;
        else
            g_object_unref(controller);
    }
    g_object_unref(controllers);
    ASSERT_NE(gesture, nullptr);
    g_signal_emit_by_name(gesture, "pressed", 1, 12.0, 34.0);
    g_object_unref(gesture);
    EXPECT_EQ(events.tryNext(), std::optional<std::optional<WindowPoint>>(WindowPoint{12, 34}));

    manager.publishAppInactive();
    manager.publishAppInactive();
    const auto noPoint = std::make_optional(std::optional<WindowPoint>());
    EXPECT_EQ(events.tryNext(), noPoint);
    EXPECT_EQ(events.tryNext(), noPoint);

    manager.stopMonitoring();
    manager.stopMonitoring();
    EXPECT_EQ(clickMonitors(first), 0);
    EXPECT_EQ(clickMonitors(later), 0);
    EXPECT_EQ(logs.records("WindowInteractionManager").size(), 5u);  // two starts, two inactives, one stop
    EXPECT_TRUE(logs.contains(LogLevel::info, "[WindowInteractionManager] Stopping window interaction monitoring"));

    for (GtkWidget* window : windows) gtk_application_remove_window(application, GTK_WINDOW(window));
    g_object_unref(application);
}

TEST_F(WindowTrackingTest, LifecycleModifierStartsOnShowAndPublishesWhenTheWindowLeavesTheFront) {
    // Another id than the other tests': a registered application stays exported on the bus.
    GtkApplication* application = gtk_application_new("com.lintrove.kivoden.tests.lifecycle", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
    GtkWindow* window = newWindow();
    gtk_application_add_window(application, window);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window, content);

    WindowInteractionManager manager;
    auto events = manager.interactionDetected.subscribe();
    auto modifier = std::make_unique<WindowInteractionLifecycleModifier>(manager, content);
    EXPECT_FALSE(manager.isMonitoring());  // not on screen yet

    gtk_window_present(window);
    ASSERT_TRUE(MainThread::runUntil([&] { return manager.isMonitoring() && gtk_window_is_active(window); }));
    EXPECT_EQ(clickMonitors(window), 1);
    deliver();
    EXPECT_EQ(events.tryNext(), std::nullopt) << "coming on screen publishes nothing";

    // Another window takes the focus: one no-point signal.
    GtkWindow* outsider = newWindow();
    gtk_window_present(outsider);
    ASSERT_TRUE(MainThread::runUntil([&] { return gtk_window_is_active(outsider); }));
    const auto noPoint = std::make_optional(std::optional<WindowPoint>());
    EXPECT_EQ(events.tryNext(), noPoint);
    deliver();
    EXPECT_EQ(events.tryNext(), std::nullopt);

    // Going out of sight afterwards publishes another; a repeated phase publishes nothing.
    gtk_widget_set_visible(GTK_WIDGET(window), false);
    deliver();
    EXPECT_EQ(events.tryNext(), noPoint);
    modifier->scenePhaseChanged(ScenePhase::background);
    EXPECT_EQ(events.tryNext(), std::nullopt);
    modifier->scenePhaseChanged(ScenePhase::active);
    EXPECT_EQ(events.tryNext(), std::nullopt);
    modifier->scenePhaseChanged(ScenePhase::inactive);
    EXPECT_EQ(events.tryNext(), noPoint);

    // The application shutting down stops the monitoring.
    for (GtkWidget* each : windows) gtk_application_remove_window(application, GTK_WINDOW(each));
    g_signal_emit_by_name(application, "shutdown");
    EXPECT_FALSE(manager.isMonitoring());
    modifier.reset();
    g_object_unref(application);
}

}  // namespace
}  // namespace tamsel::platform::ui
