// The bottom toolbar in a real window under the X server, clicked through XTest as a person would.

#include "ui/toolbar/bottom_toolbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/ui_test_support.hpp"
#include "platform/ui/window_tracking.hpp"
#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/toolbar_button.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "platform/ui/x_pointer.hpp"

namespace tamsel::ui {
namespace {

using platform::MainThread;
using records::APIService;
using std::chrono::milliseconds;

using platform::ui::testing::findByName;

using platform::ui::testing::savePicture;

// The first text at or under `root`, in drawing order: a popover's first heading.
Gtk::Label* firstLabel(Gtk::Widget& root) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root)) return label;
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling())
        if (Gtk::Label* found = firstLabel(*child)) return found;
    return nullptr;
}

// Resizes the window as a window manager would.
void resize(Gtk::Window& window, int width, int height) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    window.set_default_size(width, height);
    XResizeWindow(display, gdk_x11_surface_get_xid(surface), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XFlush(display);
}

class BottomToolbarWindowTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::testing::startGtk(); }
};

TEST_F(BottomToolbarWindowTest, GeneratesOverflowsAndClosesPopoversOnAClickElsewhere) {
    testing::RecordingHandler handler;
    GtkApplication* application = platform::ui::testing::testApplication();
    ASSERT_NE(application, nullptr);
    platform::ui::WindowInteractionManager clicks;
    // What the root view does: the window's clicks become the handler's.
    auto relay = clicks.interactionDetected.subscribe(
        [&](const auto& point) { handler.windowInteractionDetected().send(point); });

    Gtk::Window window;
    window.set_default_size(1000, 260);
    gtk_application_add_window(application, window.gobj());
    clicks.startMonitoring(application);
    PopoverLayer layer;
    Gtk::Box content(Gtk::Orientation::VERTICAL, 0);
    Gtk::Button target("Somewhere else");
    target.set_name("test.target");
    target.set_halign(Gtk::Align::START);
    int targetClicks = 0;
    target.signal_clicked().connect([&] { ++targetClicks; });
    Gtk::Box spacer;
    spacer.set_vexpand(true);
    // Runway has no key: its group asks for one.
    BottomToolbar toolbar(handler, CredentialSource{[](APIService s) { return s != APIService::runway; }, {}});
    content.append(target);
    content.append(spacer);
    content.append(toolbar);
    layer.set_child(content);
    platform::ui::testing::show(window, layer);
    ServicesGroup& services = toolbar.servicesGroup();
    const auto servicesShown = [&] { return services.serviceGroups().size(); };
    MainThread::runUntil([&] { return services.model().availableWidth() > 0; }, milliseconds(3000));
    platform::ui::testing::settle(milliseconds(300));
    ASSERT_EQ(servicesShown(), 3u);
    EXPECT_EQ(services.moreGroup(), nullptr);
    EXPECT_FALSE(services.serviceGroups()[2]->showsGenerateButtons());
    ASSERT_NE(findByName(toolbar, "toolbar.enterAPIKey.runway"), nullptr);
    savePicture(window, "toolbar-wide");

    // A generate button performs its action.
    Gtk::Widget* image = findByName(toolbar, "toolbar.generate.openai.image");
    ASSERT_NE(image, nullptr);
    platform::ui::testing::xClick(window, *image);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"generate(generateImage,openAI,-)"}));
    platform::ui::testing::xClick(window, *findByName(toolbar, "toolbar.enterAPIKey.runway"));
    EXPECT_EQ(handler.calls.back(), "openSettings(runway)");

    // Narrowed, the services that no longer fit move into More.
    resize(window, 420, 260);
    MainThread::runUntil([&] { return services.moreGroup() != nullptr && toolbar.get_width() <= 420; },
                         milliseconds(3000));
    platform::ui::testing::settle(milliseconds(300));
    ASSERT_NE(services.moreGroup(), nullptr)
        << "toolbar " << toolbar.get_width() << ", services get " << toolbar.viewModel().availableWidthForServices.get()
        << ", taken " << services.model().availableWidth() << ", openAI "
        << services.model().serviceWidths().at(APIService::openAI);
    EXPECT_LT(servicesShown(), 3u);
    EXPECT_FALSE(services.moreServicesProvider()->overflowServices().empty());

    // The More popover opens on its button, above it.
    ToolbarButton& more = *services.moreGroup()->buttons().front();
    EXPECT_EQ(std::string(more.get_name()), "toolbar.moreServices");
    platform::ui::testing::xClick(window, more);
    ASSERT_TRUE(more.isPopoverShown());
    platform::ui::testing::settle(milliseconds(200));
    const auto popoverFrame = windowBounds(*more.popoverWidget());
    const auto buttonFrame = windowBounds(more);
    ASSERT_TRUE(popoverFrame && buttonFrame);
    EXPECT_NEAR(popoverFrame->y + popoverFrame->height, buttonFrame->y + buttonFrame->height - 48, 1.0);
    ASSERT_NE(findByName(*more.popoverWidget(), "toolbar.moreServicesPopover"), nullptr);
    savePicture(window, "toolbar-more-open");

    // A click inside the popover (on its first heading, not a choice) leaves it open; one elsewhere
    // closes it and still reaches its target.
    Gtk::Label* heading = firstLabel(*findByName(*more.popoverWidget(), "toolbar.moreServicesPopover"));
    ASSERT_NE(heading, nullptr);
    platform::ui::testing::xClick(window, *heading);
    EXPECT_TRUE(more.isPopoverShown());
    platform::ui::testing::xClick(window, target);
    EXPECT_FALSE(more.isPopoverShown());
    EXPECT_EQ(targetClicks, 1);

    // Tapping the open popover's own button closes it once, not twice.
    platform::ui::testing::xClick(window, more);
    ASSERT_TRUE(more.isPopoverShown());
    platform::ui::testing::xClick(window, more);
    EXPECT_FALSE(more.isPopoverShown());

    // Widened again, everything fits and More goes.
    resize(window, 1000, 260);
    MainThread::runUntil([&] { return services.moreGroup() == nullptr; }, milliseconds(3000));
    EXPECT_EQ(servicesShown(), 3u);
    EXPECT_EQ(services.moreGroup(), nullptr);

    clicks.stopMonitoring();
    gtk_application_remove_window(application, window.gobj());
}

}  // namespace
}  // namespace tamsel::ui
