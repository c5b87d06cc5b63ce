// The settings group in the bottom toolbar and the canvas tools column in a real window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/bottom_toolbar.hpp"
#include "ui/toolbar/canvas_tools_button_group.hpp"
#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/settings_button_group.hpp"
#include "ui/toolbar/toolbar_button.hpp"

namespace tamsel::ui {
namespace {

using records::UserAspectRatio;
using platform::MainThread;
using platform::Uuid;
using platform::ui::testing::findByName;
using records::APIService;
using std::chrono::milliseconds;
namespace ui_testing = platform::ui::testing;

// The parse result is dereferenced without a check, so the text has to stay a well-formed UUID.
const Uuid kHoliday = *Uuid::parse("6F1C2D1E-7B3A-4C55-9D0E-2A4B6C8D0E1F");

using platform::ui::testing::savePicture;

// Throws because a reference cannot express "not found"; the test framework then reports the
// message as a failure. A missing widget and a widget of another type both end here, as the cast
// gives null for either.
ToolbarButton& buttonNamed(Gtk::Widget& root, std::string_view name) {
    auto* button = dynamic_cast<ToolbarButton*>(findByName(root, name));
    if (button == nullptr) throw std::runtime_error("no toolbar button " + std::string(name));
    return *button;
}

// Whether the pixel in the middle of the widget's leading edge is the outline's orange.
bool leadingEdgeIsOrange(Gtk::Widget& widget) {
    const ui_testing::Pixels pixels = ui_testing::render(widget);
    // Four bytes per pixel, rows stored one after another without padding, column 0 of the middle
    // row. For a widget of 40 by 40 this is (20 * 40 + 0) * 4 = 3200.
    const std::size_t at = static_cast<std::size_t>(((pixels.height / 2) * pixels.width + 0) * 4);
    // The bytes of a pixel are read as blue, green, red, and the fourth is ignored.
    const int blue = pixels.bytes[at], green = pixels.bytes[at + 1], red = pixels.bytes[at + 2];
    // Ranges instead of one exact colour. An orange such as 230, 79, 3 passes, while white fails
    // on green and blue.
    return red > 180 && green > 40 && green < 140 && blue < 80;
}

// The members are built in the order of their declaration, and that order matters: defaults needs
// folder, and environment needs both defaults and collection. Moving environment up would hand it
// objects that do not exist yet.
class ToolbarGroupsWindowTest : public ::testing::Test {
protected:
    // Runs after the members are built, so no member may be a widget; the tests create theirs in
    // their own bodies.
    void SetUp() override { ui_testing::startGtk(); }

    testing::RecordingHandler handler;
    tamsel::testing::TempDir folder;
    platform::SettingsStore defaults{folder / "settings.json"};
    platform::Observable<std::optional<Uuid>> collection{kHoliday};
    ToolbarEnvironment environment{defaults, collection};
};

// One window is used throughout, and each step starts from the state left by the one before:
// layout first, then the two popovers, then a toggle.
TEST_F(ToolbarGroupsWindowTest, TheSettingsGroupFillsItsSlotLeavesRoomForServicesAndItsPopoversChoose) {
    Gtk::Window window;
    window.set_default_size(1000, 480);
    PopoverLayer layer;
    Gtk::Box content(Gtk::Orientation::VERTICAL, 0);
    Gtk::Box spacer;
    // Takes up the free height and so pushes the toolbar to the bottom, which leaves room above it
    // for the popovers.
    spacer.set_vexpand(true);
    // The credential check answers true for every service, so no service counts as lacking a key.
    BottomToolbar toolbar(handler, environment, CredentialSource{[](APIService) { return true; }, {}});
    content.append(spacer);
    content.append(toolbar);
    layer.set_child(content);
    ui_testing::show(window, layer);

    SettingsButtonGroup* settings = toolbar.settingsGroup();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->get_parent(), &toolbar.settingsSlot());
    for (const char* name :
         {"toolbar.aspectRatio", "toolbar.backgroundMode", "toolbar.fitPolicyToggle", "toolbar.resolutionToggle"}) {
        Gtk::Widget* control = findByName(*settings, name);
        ASSERT_NE(control, nullptr) << name;
        // Being found by name is not enough; the control must also be mapped, which needs the
        // window to have been shown.
        EXPECT_TRUE(control->get_mapped()) << name;
    }

    // The group's measured width is taken from what the services group may use.
    ASSERT_TRUE(MainThread::runUntil([&] { return toolbar.viewModel().settingsWidth() > 0; }, milliseconds(3000)));
    // The first width above zero may not be the last one, so the layout gets time to come to rest
    // before widths are compared.
    ui_testing::settle(milliseconds(300));
    const BottomToolbarViewModel& widths = toolbar.viewModel();
    EXPECT_NEAR(widths.settingsWidth(), settings->group().get_width(), 1.0);
    // A fixed 40 is taken off besides the settings group. With 1000 available and a group of 300,
    // the services get 660.
    EXPECT_NEAR(widths.availableWidthForServices.get(), widths.availableWidth() - widths.settingsWidth() - 40, 1.0);
    savePicture(window, "settings-group");

    // The aspect-ratio popover opens above its button; its first opening ends the hint.
    ToolbarButton& aspect = buttonNamed(*settings, "toolbar.aspectRatio");
    // Set on the handler and not by a click: the tooltip has to follow the value wherever the
    // change comes from.
    handler.mediaChoices().setSelectedAspectRatio(UserAspectRatio::landscape);
    EXPECT_EQ(aspect.get_tooltip_text(), "Landscape");
    ui_testing::click(aspect);
    ASSERT_TRUE(aspect.isPopoverShown());
    // The popover counts as shown at once, but its position can be read only after a layout pass.
    ui_testing::settle(milliseconds(200));
    const auto popoverFrame = windowBounds(*aspect.popoverWidget());
    const auto buttonFrame = windowBounds(aspect);
    ASSERT_TRUE(popoverFrame && buttonFrame);
    // The popover's lower edge may not pass the button's upper edge by a pixel or more.
    EXPECT_LT(popoverFrame->y + popoverFrame->height, buttonFrame->y + 1);
    EXPECT_EQ(settings->aspectRatioProvider()->popoverButtonIcon().kind,
              platform::ui::AppIcon::Case::sixteen_to_nine_text);
    savePicture(window, "settings-aspect-ratio-open");

    // A choice sets the ratio through the handler, relabels the button and fades the popover out.
    auto* fourFive =
        dynamic_cast<Gtk::Button*>(findByName(*aspect.popoverWidget(), "toolbar.popover.setAspectRatio_fourFive"));
    // Buttons inside a popover are named "toolbar.popover." plus the id of their action, so
    // changing an action's id also breaks this lookup.
    ASSERT_NE(fourFive, nullptr);
    ui_testing::click(*fourFive);
    EXPECT_EQ(handler.mediaChoices().selectedAspectRatio().get(), UserAspectRatio::fourFive);
    EXPECT_EQ(aspect.get_tooltip_text(), "4:5");
    // The choice takes effect at once, but the popover fades out first, so its end has to be
    // waited for.
    ASSERT_TRUE(MainThread::runUntil([&] { return !aspect.isPopoverShown(); }, milliseconds(3000)));
    // The opacity must be back at 1 after the fade, ready for the next opening.
    EXPECT_EQ(settings->aspectRatioProvider()->popoverOpacity.get(), 1);

    // The background popover works the same way.
    ToolbarButton& background = buttonNamed(*settings, "toolbar.backgroundMode");
    ui_testing::click(background);
    ASSERT_TRUE(background.isPopoverShown());
    auto* white =
        dynamic_cast<Gtk::Button*>(findByName(*background.popoverWidget(), "toolbar.popover.setBackgroundMode_white"));
    ASSERT_NE(white, nullptr);
    ui_testing::click(*white);
    EXPECT_EQ(background.get_tooltip_text(), "White");
    ASSERT_TRUE(MainThread::runUntil([&] { return !background.isPopoverShown(); }, milliseconds(3000)));
    // The toggles go through the handler.
    auto& fit = dynamic_cast<ToggleButton&>(*findByName(*settings, "toolbar.fitPolicyToggle"));
    // The argument picks the half of the toggle that stands for that value.
    ui_testing::click(fit.segment(false));
    EXPECT_EQ(handler.calls.back(), "setToggleOption(fitPolicy,false)");
    ui_testing::settle(milliseconds(200));
    savePicture(window, "settings-group-chosen");
}

// The column is put into the window by itself, without the bottom toolbar. The handler's call list
// is never cleared, so later steps look only at its last entry.
TEST_F(ToolbarGroupsWindowTest, TheCanvasToolsColumnSendsItsActionsAndOutlinesTheScreenshotButton) {
    Gtk::Window window;
    window.set_default_size(360, 560);
    PopoverLayer layer;
    Gtk::Box content(Gtk::Orientation::HORIZONTAL, 0);
    CanvasToolsButtonGroup tools(handler, environment);
    tools.set_valign(Gtk::Align::CENTER);
    tools.set_margin(12);
    content.append(tools);
    layer.set_child(content);
    ui_testing::show(window, layer);

    // The order is that of the buttons from first to last, since the loop compares both lists
    // index by index.
    const std::vector<std::string> names{"toolbar.tool.pointer",  "toolbar.tool.text",    "toolbar.tool.marker",
                                         "toolbar.shapesPopover", "toolbar.colorPopover", "toolbar.insertMedia",
                                         "toolbar.screenshot"};
    // Stops here on a different count, because the loop indexes buttons() by the length of names.
    ASSERT_EQ(tools.buttons().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Compares pointers: the widget found under the name must be the very button at that
        // place.
        EXPECT_EQ(findByName(tools, names[i]), tools.buttons()[i]) << names[i];
        EXPECT_FALSE(tools.buttons()[i]->get_tooltip_text().empty()) << names[i];
    }
    savePicture(window, "canvas-tools");

    ui_testing::click(buttonNamed(tools, "toolbar.tool.pointer"));
    ui_testing::click(buttonNamed(tools, "toolbar.insertMedia"));
    // The full list is compared, which also proves that building and showing the column sent
    // nothing to the handler.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"setCanvasTool(pointer)", "insertMedia()"}));

    // Shapes: opening selects the shape tool, a choice closes the popover.
    ToolbarButton& shapes = buttonNamed(tools, "toolbar.shapesPopover");
    ui_testing::click(shapes);
    ASSERT_TRUE(shapes.isPopoverShown());
    // Checked before anything is chosen, so this call comes from opening the popover alone.
    EXPECT_EQ(handler.calls.back(), "setCanvasTool(shapes)");
    auto* ellipse =
        dynamic_cast<Gtk::Button*>(findByName(*shapes.popoverWidget(), "toolbar.popover.selectGeoShape_ellipse"));
    ASSERT_NE(ellipse, nullptr);
    // The shapes popover offers canvas tools as well, and line is one of them.
    ASSERT_NE(findByName(*shapes.popoverWidget(), "toolbar.popover.selectCanvasTool_line"), nullptr);
    ui_testing::click(*ellipse);
    ASSERT_TRUE(MainThread::runUntil([&] { return !shapes.isPopoverShown(); }, milliseconds(2000)));
    EXPECT_EQ(handler.calls.back(), "setShapeType(ellipse)");

    // Colour: the eyedropper until opened here, then the current colour.
    ToolbarButton& color = buttonNamed(tools, "toolbar.colorPopover");
    handler.canvas().currentColor.set(canvas::CanvasColor::red);
    // The current colour is already red, but the button does not show it before its popover has
    // been opened.
    EXPECT_EQ(color.get_tooltip_text(), "Color");
    EXPECT_EQ(tools.colorPickerProvider()->popoverButtonIcon().kind, platform::ui::AppIcon::Case::eyedropper);
    ui_testing::click(color);
    ASSERT_TRUE(color.isPopoverShown());
    savePicture(window, "canvas-tools-colors-open");
    auto* blue = dynamic_cast<Gtk::Button*>(findByName(*color.popoverWidget(), "toolbar.popover.selectColor_blue"));
    ASSERT_NE(blue, nullptr);
    ui_testing::click(*blue);
    ASSERT_TRUE(MainThread::runUntil([&] { return !color.isPopoverShown(); }, milliseconds(2000)));
    EXPECT_EQ(handler.calls.back(), "setColor(blue)");
    // Still red after the click on blue: the label reads the handler's current colour, and the
    // click is only recorded as a call here.
    EXPECT_EQ(tools.colorPickerProvider()->popoverButtonIcon().accessibility.text, "Choose color (currently red)");

    // Screenshot: outlined while the selection holds a drawn shape, enabled or not.
    ToolbarButton& screenshot = buttonNamed(tools, "toolbar.screenshot");
    ASSERT_NE(screenshot.screenshotOverlay(), nullptr);
    // The screenshot button has an overlay from the start, even while no outline is shown; the
    // insert button has none.
    EXPECT_EQ(buttonNamed(tools, "toolbar.insertMedia").screenshotOverlay(), nullptr);
    // The reference is kept across the refreshes below, so a refresh has to update this widget and
    // not replace it.
    Gtk::Widget& outline = screenshot.screenshotOverlay()->outline();
    EXPECT_FALSE(outline.has_css_class("shown"));
    ui_testing::settle(milliseconds(300));
    // Checked before the outline is turned on, so that the later match cannot come from the
    // button's ordinary look.
    EXPECT_FALSE(leadingEdgeIsOrange(screenshot));
    handler.geoShapes = true;
    // The flag is set directly on the handler, and refresh makes the column read it again.
    tools.refresh();
    // Gives the change time to be drawn, because the check below reads rendered pixels and not
    // just the CSS class.
    ui_testing::settle(milliseconds(400));
    EXPECT_TRUE(outline.has_css_class("shown"));
    EXPECT_TRUE(leadingEdgeIsOrange(screenshot));
    savePicture(window, "canvas-tools-screenshot-outlined");
    handler.generatable = false;
    tools.refresh();
    ui_testing::settle(milliseconds(400));
    // The button is disabled, yet the outline must stay, as it depends on the selected shapes and
    // not on whether the button can be used.
    EXPECT_FALSE(screenshot.get_sensitive());
    EXPECT_TRUE(leadingEdgeIsOrange(screenshot));
    // Has to be true again before the click at the end, because a GTK button that is not sensitive
    // does not react to clicks.
    handler.generatable = true;
    handler.geoShapes = false;
    tools.refresh();
    ui_testing::settle(milliseconds(400));
    EXPECT_FALSE(leadingEdgeIsOrange(screenshot));
    ui_testing::click(screenshot);
    EXPECT_EQ(handler.calls.back(), "generate(screenshot,screenshot,-)");
}

}  // namespace
}  // namespace tamsel::ui
