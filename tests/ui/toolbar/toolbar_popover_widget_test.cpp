// The grouped popover in a real window under the X server: choices clicked and typed at as a person
// would (through XTest), the Wavespeed model popover starting library generations, the More popover
// following the overflow, and the clicks relayed from the window closing a popover.

#include "ui/toolbar/toolbar_popover_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/ui_test_support.hpp"
#include "platform/ui/window_tracking.hpp"
#include "ui/toolbar/popover_contents.hpp"
#include "ui/toolbar/popover_views.hpp"
#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/services_group.hpp"
#include "ui/toolbar/toolbar_button.hpp"
#include "ui/toolbar/wavespeed_popover.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "platform/ui/x_pointer.hpp"

#include <X11/keysym.h>

namespace tamsel::ui {
namespace {

using platform::MainThread;
using platform::ui::testing::findByName;
using platform::ui::testing::settle;
using platform::ui::testing::xDisplay;
using records::APIService;
using std::chrono::milliseconds;

// A key typed on the keyboard, with Shift held when asked.
void type(Gtk::Window& window, KeySym key, bool shift = false) {
    Display* display = xDisplay(window);
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
    settle(milliseconds(150));
}

using platform::ui::testing::savePicture;

// The name of the control with the keyboard focus; a text field's inner text counts as the field.
std::string focusName(Gtk::Window& window) {
    Gtk::Widget* focus = window.get_focus();
    if (focus == nullptr) return "(none)";
    if (dynamic_cast<Gtk::Text*>(focus) != nullptr && dynamic_cast<Gtk::Entry*>(focus->get_parent()) != nullptr)
        focus = focus->get_parent();
    return focus->get_name();
}

// A provider whose content a test makes.
class MadeProvider : public FadeDismissiblePopoverProvider {
public:
    MadeProvider(ToolbarPopoverKind kind, std::function<std::unique_ptr<ToolbarPopoverViewProtocol>()> make)
        : kind_(kind), make_(std::move(make)) {}
    ToolbarPopoverKind popoverKind() const override { return kind_; }
    platform::ui::AppIcon popoverButtonIcon() const override {
        return platform::ui::AppIcon{platform::ui::AppIcon::Case::more, platform::ui::IconAccessibility::label("Open")};
    }
    std::string popoverButtonLabel() const override { return "Open"; }
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override { return make_(); }

private:
    ToolbarPopoverKind kind_;
    std::function<std::unique_ptr<ToolbarPopoverViewProtocol>()> make_;
};

// A window whose content sits in a popover layer, with a text field at the top right and the control
// under test at the bottom left, so a popover that opens above the control leaves the field
// uncovered; the window's clicks reach the handler as the root view relays them.
class ToolbarPopoverWidgetTest : private platform::ui::testing::GtkStarted, public ::testing::Test {
protected:
    void SetUp() override {
        application_ = platform::ui::testing::testApplication();
        ASSERT_NE(application_, nullptr);
        relay_ = clicks_.interactionDetected.subscribe(
            [this](const auto& point) { handler.windowInteractionDetected().send(point); });
        window.set_default_size(640, 800);
        gtk_application_add_window(application_, window.gobj());
        clicks_.startMonitoring(application_);
        entry.set_name("test.entry");
        entry.set_halign(Gtk::Align::END);
        spacer_.set_vexpand(true);
        content_.append(entry);
        content_.append(spacer_);
        layer.set_child(content_);
    }
    void TearDown() override {
        clicks_.stopMonitoring();
        if (application_ != nullptr) gtk_application_remove_window(application_, window.gobj());
    }

    // Puts `control` at the bottom left and shows the window with the text field focused.
    void show(Gtk::Widget& control) {
        control.set_halign(Gtk::Align::START);
        content_.append(control);
        platform::ui::testing::show(window, layer);
        // No window manager runs on the test display: the window takes the keyboard itself.
        Display* display = xDisplay(window);
        XSetInputFocus(display, gdk_x11_surface_get_xid(window.get_surface()->gobj()), RevertToParent, CurrentTime);
        XSync(display, False);
        MainThread::runUntil([&] { return window.is_active(); }, milliseconds(5000));
        entry.grab_focus();
        settle();
    }

    testing::RecordingHandler handler;
    Gtk::Window window;
    PopoverLayer layer;
    Gtk::Entry entry;

private:
    GtkApplication* application_ = nullptr;
    platform::ui::WindowInteractionManager clicks_;
    platform::Subscription relay_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box spacer_;
};

TEST_F(ToolbarPopoverWidgetTest, AWaveSpeedModelStartsItsLibraryGenerationAndClosesThePopover) {
    auto provider = std::make_shared<WaveSpeedPopoverProvider>(handler);
    ToolbarButton button({ToolbarAction::popover(provider), std::nullopt}, handler);
    show(button);
    EXPECT_EQ(std::string(gtk_widget_get_tooltip_text(GTK_WIDGET(button.gobj()))), "WaveSpeed");

    platform::ui::testing::xClick(window, button);
    ASSERT_TRUE(button.isPopoverShown());
    settle(milliseconds(200));
    Gtk::Widget* popover = findByName(*button.popoverWidget(), "toolbar.waveSpeedPopover");
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(provider->popoverHeight.get(), popover->get_height());
    const std::vector<ToolbarButtonModel> models = waveSpeedButtonModels(handler.modelCatalogue());
    ASSERT_FALSE(models.empty());
    const TolmsModelReference first = models.front().action.as<ToolbarAction::TolmsGenerate>()->model;
    Gtk::Widget* row = findByName(*popover, "toolbar.popover.tolmsGenerate_" + first.id);
    ASSERT_NE(row, nullptr);
    EXPECT_GE(row->get_width(), 180) << "a one-group popover's rows are at least 180 wide";
    EXPECT_EQ(std::string(row->get_tooltip_text()), "Generate with " + first.name);
    savePicture(window, "wavespeed-popover");

    platform::ui::testing::xClick(window, *row);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"generate(" + first.id + ")"}));
    MainThread::runUntil([&] { return !button.isPopoverShown(); }, milliseconds(1000));
    EXPECT_FALSE(button.isPopoverShown());
    EXPECT_FALSE(provider->showPopover.get());
    EXPECT_EQ(focusName(window), "test.entry") << "the focus goes back where it was";

    // A model the handler cannot start now is shown but cannot be chosen.
    handler.tolmsGeneratable = false;
    platform::ui::testing::xClick(window, button);
    ASSERT_TRUE(button.isPopoverShown());
    row = findByName(*button.popoverWidget(), "toolbar.popover.tolmsGenerate_" + first.id);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->get_sensitive());
    platform::ui::testing::xClick(window, *row);
    EXPECT_EQ(handler.calls.size(), 1u);
    EXPECT_TRUE(button.isPopoverShown());
    // A click elsewhere closes it, and still reaches what it was aimed at.
    platform::ui::testing::xClick(window, entry);
    EXPECT_FALSE(button.isPopoverShown());
}

TEST_F(ToolbarPopoverWidgetTest, TheKeyboardMovesAmongChoicesPerformsTheFocusedOneAndEscapeCloses) {
    handler.mediaChoices().setSelectedAspectRatio(records::UserAspectRatio::square);
    std::shared_ptr<MadeProvider> provider;
    provider = std::make_shared<MadeProvider>(ToolbarPopoverKind::aspectRatio, [&]() {
        // No handled-action report: the popover stays open after a choice.
        return std::make_unique<AspectRatioPopoverView>(ToolbarPopoverBindings::of(*provider, handler, nullptr),
                                                        &provider->popoverOpacity);
    });
    ToolbarButton button({ToolbarAction::popover(provider), std::nullopt}, handler);
    show(button);
    ASSERT_EQ(focusName(window), "test.entry");

    provider->showPopover.set(true);
    settle(milliseconds(300));
    ASSERT_TRUE(button.isPopoverShown());
    EXPECT_EQ(focusName(window), "toolbar.popover.setAspectRatio_square") << "the selected ratio takes the focus";
    savePicture(window, "aspect-ratio-popover");

    type(window, XK_Down);
    EXPECT_EQ(focusName(window), "toolbar.popover.setAspectRatio_fourFive");
    type(window, XK_Return);
    EXPECT_EQ(handler.mediaChoices().selectedAspectRatio().get(), records::UserAspectRatio::fourFive);
    settle(milliseconds(200));
    EXPECT_TRUE(button.isPopoverShown()) << "without a handled-action report the popover stays";
    Gtk::Widget* chosen = findByName(*button.popoverWidget(), "toolbar.popover.setAspectRatio_fourFive");
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->has_css_class("selected"));
    EXPECT_FALSE(
        findByName(*button.popoverWidget(), "toolbar.popover.setAspectRatio_square")->has_css_class("selected"));

    type(window, XK_Tab);
    EXPECT_EQ(focusName(window), "toolbar.popover.setAspectRatio_threeFour");
    type(window, XK_Tab, true);
    type(window, XK_Up);
    type(window, XK_Up);
    EXPECT_EQ(focusName(window), "toolbar.popover.setAspectRatio_fourThree");
    type(window, XK_space);
    EXPECT_EQ(handler.mediaChoices().selectedAspectRatio().get(), records::UserAspectRatio::fourThree);

    // The content follows the fade of its provider: a fall eases out over frames, not at once.
    Gtk::Widget& content = *button.popoverWidget()->get_first_child();
    provider->popoverOpacity.set(0.5);
    EXPECT_DOUBLE_EQ(content.get_opacity(), 1.0);
    // GTK keeps an opacity in 1/255 steps.
    EXPECT_TRUE(MainThread::runUntil([&] { return std::abs(content.get_opacity() - 0.5) < 0.01; }, milliseconds(2000)));
    provider->popoverOpacity.set(1);
    EXPECT_DOUBLE_EQ(content.get_opacity(), 1.0) << "it shows again at once";

    type(window, XK_Escape);
    EXPECT_FALSE(button.isPopoverShown());
    EXPECT_FALSE(provider->showPopover.get());
    EXPECT_EQ(focusName(window), "test.entry");

    // Opened while nothing had the focus, it gives the focus to its button as it closes.
    window.unset_focus();
    provider->showPopover.set(true);
    settle(milliseconds(300));
    ASSERT_TRUE(button.isPopoverShown());
    EXPECT_EQ(focusName(window), "toolbar.popover.setAspectRatio_fourThree");
    type(window, XK_Escape);
    EXPECT_FALSE(button.isPopoverShown());
    EXPECT_EQ(window.get_focus(), &button);
}

TEST_F(ToolbarPopoverWidgetTest, ThePopoverMeasuresItselfAndClosesOnRelayedClicksOutsideOrNoPoint) {
    platform::Observable<bool> showPopover{true};
    platform::Observable<double> height{0};
    WindowInteractions relayed;
    int handled = 0;
    ColorPickerPopoverView view({handler, [&] { ++handled; }, showPopover, height, relayed});
    // Before it has measured itself a point cannot be told inside or out; no point always closes.
    relayed.send(platform::ui::WindowPoint{1, 1});
    EXPECT_TRUE(showPopover.get());
    relayed.send(std::nullopt);
    EXPECT_FALSE(showPopover.get());
    showPopover.set(true);

    show(view.widget());
    const std::optional<WindowRect> bounds = view.content().popoverBounds();
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(height.get(), view.widget().get_height());
    EXPECT_GT(height.get(), 0);
    relayed.send(platform::ui::WindowPoint{bounds->x + 2, bounds->y + 2});
    EXPECT_TRUE(showPopover.get());
    relayed.send(platform::ui::WindowPoint{bounds->x + bounds->width + 1, bounds->y + 2});
    EXPECT_FALSE(showPopover.get());

    // A swatch chosen is performed and then reported once.
    showPopover.set(true);
    auto* white = dynamic_cast<Gtk::Button*>(findByName(view.widget(), "toolbar.popover.selectColor_white"));
    ASSERT_NE(white, nullptr);
    platform::ui::testing::xClick(window, *white);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"setColor(white)"}));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(view.content().choiceButtons().size(), 6u);
}

TEST_F(ToolbarPopoverWidgetTest, TheMorePopoverFollowsTheOverflowAndClosesOnceAChoiceIsPerformed) {
    ServicesGroup services(handler, CredentialSource{[](APIService) { return true; }, {}});
    // The bottom toolbar has the groups report their widths whenever it is laid out; so does this.
    AllocationReader toolbar([&] { services.measureGroups(); });
    toolbar.setChild(services);
    show(toolbar);
    MainThread::runUntil([&] { return services.model().serviceWidths().size() == 3; }, milliseconds(2000));
    const auto widths = services.model().serviceWidths();
    // Room for OpenAI and Gemini before the More button takes its share; then only OpenAI stays.
    services.setAvailableWidth(widths.at(APIService::openAI) + widths.at(APIService::gemini) + 1);
    MainThread::runUntil([&] { return services.moreGroup() != nullptr && services.model().moreButtonWidth() > 0; },
                         milliseconds(2000));
    settle(milliseconds(200));
    ASSERT_NE(services.moreGroup(), nullptr);
    ASSERT_EQ(services.model().overflowServices(), (std::vector<APIService>{APIService::gemini, APIService::runway}));

    ToolbarButton& more = *services.moreGroup()->buttons().front();
    platform::ui::testing::xClick(window, more);
    ASSERT_TRUE(more.isPopoverShown());
    Gtk::Widget* popover = findByName(*more.popoverWidget(), "toolbar.moreServicesPopover");
    ASSERT_NE(popover, nullptr);
    EXPECT_NE(findByName(*popover, "toolbar.generate.gemini.text"), nullptr);
    EXPECT_NE(findByName(*popover, "toolbar.generate.runway.video"), nullptr);
    EXPECT_EQ(findByName(*popover, "toolbar.generate.openai.text"), nullptr);
    savePicture(window, "more-services-popover");

    // Narrower while open: OpenAI moves in as well.
    services.setAvailableWidth(widths.at(APIService::openAI) / 2);
    settle(milliseconds(200));
    ASSERT_TRUE(more.isPopoverShown());
    popover = findByName(*more.popoverWidget(), "toolbar.moreServicesPopover");
    EXPECT_NE(findByName(*popover, "toolbar.generate.openai.text"), nullptr);

    Gtk::Widget* image = findByName(*popover, "toolbar.generate.gemini.image");
    ASSERT_NE(image, nullptr);
    platform::ui::testing::xClick(window, *image);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"generate(generateImage,gemini,-)"}));
    MainThread::runUntil([&] { return !more.isPopoverShown(); }, milliseconds(1000));
    EXPECT_FALSE(more.isPopoverShown());
}

}  // namespace
}  // namespace tamsel::ui
