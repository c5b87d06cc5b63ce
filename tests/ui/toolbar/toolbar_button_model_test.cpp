/*
 * Checks how a ToolbarAction becomes a visible button: its icon, title and colours, and whether it
 * is selected, which is read from the handler's current state. Further tests cover the fill, label
 * and scale of a button by its flags, and the arithmetic that places a popover beside its button.
 * PopoverBoundsTracker is driven through a pair of interaction streams, one for the window and one
 * for the popover. Everything here works on values and models; no window is opened.
 */
#include "ui/toolbar/toolbar_button_model.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/logger.hpp"
#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/toggle_button_model.hpp"

namespace tamsel::ui {
namespace {

namespace AppStyle = platform::ui::AppStyle;
using canvas::CanvasColor;
using canvas::CanvasTool;
using canvas::GeoShapeType;
using records::ToggleOption;
using platform::ui::AppIcon;
using platform::ui::WindowPoint;
using records::APIService;
using records::RuckOperation;
using testing::FakePopoverProvider;
using testing::RecordingHandler;
using A = ToolbarAction;
using Icon = AppIcon::Case;

// GdkRGBA is a plain C struct without operator==, so EXPECT_EQ cannot compare two of them. The
// comparison is exact, which suits colours parsed from the same hex text.
bool sameColor(const GdkRGBA& a, const GdkRGBA& b) {
    return gdk_rgba_equal(&a, &b);
}

// A popover provider whose icon colour can be chosen by the test. An empty tint stands for a
// provider that does not override the colour.
class TintedProvider : public FakePopoverProvider {
public:
    explicit TintedProvider(std::optional<GdkRGBA> tint, std::optional<ToolbarAction> onShow = std::nullopt)
        : FakePopoverProvider(ToolbarPopoverKind::other, std::move(onShow)), tint_(tint) {}
    std::optional<GdkRGBA> iconColorOverride() const override { return tint_; }

private:
    std::optional<GdkRGBA> tint_;
};

// The icon can depend on more than the kind of action, so several rows differ only in payload.
TEST(ToolbarButtonPresentationTest, EachActionShowsItsIconTextAndTitle) {
    struct Row {
        ToolbarAction action;
        Icon icon;
        std::string accessibility;
        std::string title;
    };
    const canvas::Page page{.id = "p", .name = "Moodboard", .index = 0, .indexKey = "a1"};
    // Video generation shows videoWithReferences for Gemini but the plain video icon for Runway. A
    // model name replaces the visible title, "FLUX Dev", while the accessibility label stays
    // "Generate image". The white swatch is an outlined square and the red one a filled square. A
    // rename shows both names in its title, but its accessibility label names neither.
    const std::vector<Row> rows{
        {A::generate(RuckOperation::generateText(), APIService::openAI), Icon::text, "Generate text", "Text"},
        {A::generate(RuckOperation::generateVideo(), APIService::gemini), Icon::videoWithReferences,
         "Generate video with references", "Video"},
        {A::generate(RuckOperation::generateVideo(), APIService::runway), Icon::video, "Generate video", "Video"},
        {A::generate(RuckOperation::generateTransition(2), APIService::gemini), Icon::video, "Generate transition",
         "Transition"},
        {A::generate(RuckOperation::generateTransition(3), APIService::runway), Icon::videos, "Generate transition",
         "Transition"},
        {A::generate(RuckOperation::generateImage(), APIService::waveSpeed, "m", "FLUX Dev"), Icon::image,
         "Generate image", "FLUX Dev"},
        {A::tolmsGenerate({"id", "Kling", true}), Icon::video, "Generate Kling", "Kling"},
        {A::setToggleOption(ToggleOption::resolution, true), Icon::hifi, "High fi", "HiFi"},
        {A::setToggleOption(ToggleOption::fitPolicy, false), Icon::fill, "Fill", "Fill"},
        {A::setAspectRatio(records::UserAspectRatio::widescreen), Icon::twentyone_to_nine, "21:9", "21:9"},
        {A::setBackgroundMode(records::PreprocessingBackgroundMode::transparent), Icon::transparent_background,
         "Transparent background", "Transparent"},
        {A::selectCanvasTool(CanvasTool::hand), Icon::circle, "Hand", "Hand"},
        {A::selectGeoShape(GeoShapeType::arrowRight), Icon::arrow_right, "Arrow Right", "Arrow Right"},
        {A::selectColor(CanvasColor::white), Icon::square, "White", "White"},
        {A::selectColor(CanvasColor::red), Icon::square_fill, "Red", "Red"},
        {A::renameCanvasPage(page, "Board"), Icon::circle, "Rename canvas page", "Rename Moodboard to Board"},
        {A::moveCanvasPageDown(page), Icon::arrow_down, "Move page down", "Move Moodboard down"},
        {A::settings(SettingsTab::openai), Icon::settings, "Open settings", "Open settings"},
        {A::pauseAllVideos(), Icon::pause_all_videos, "Pause all videos", "Pause all videos"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action.id());
        const AppIcon icon = buttonIcon(row.action);
        EXPECT_EQ(icon.kind, row.icon);
        // The whole accessibility value is compared, so an icon marked in some way other than with
        // a label fails even if its text is right.
        EXPECT_EQ(icon.accessibility, platform::ui::IconAccessibility::label(row.accessibility));
        EXPECT_EQ(buttonTitle(row.action), row.title);
    }
    // A popover takes its title from the provider's label, just as it does its help text.
    const auto provider = std::make_shared<FakePopoverProvider>(ToolbarPopoverKind::other, std::nullopt, "More");
    EXPECT_EQ(buttonTitle(A::popover(provider)), "More");
}

// Starts from the base colours and checks which of the four states an action may replace.
TEST(ToolbarButtonPresentationTest, ColoursFollowTintsAndSwatches) {
    const auto& base = toolbarBaseColors();
    const GdkRGBA tint = AppStyle::color("#FF3B30");
    // A tint replaces the enabled, selected and pressed colours but leaves disabled alone, so a
    // tinted button can still be seen to be disabled.
    const auto tinted = buttonColors(A::popover(std::make_shared<TintedProvider>(tint)), base);
    EXPECT_TRUE(sameColor(tinted.enabled, tint) && sameColor(tinted.selected, tint) && sameColor(tinted.pressed, tint));
    EXPECT_TRUE(sameColor(tinted.disabled, base.disabled));
    // Without an override the provider changes nothing, and the base colour must come through.
    const auto plain = buttonColors(A::popover(std::make_shared<TintedProvider>(std::nullopt)), base);
    EXPECT_TRUE(sameColor(plain.enabled, base.enabled));

    // A white swatch draws black until selected, when it shows white on blue.
    const auto white = buttonColors(A::selectColor(CanvasColor::white), base);
    EXPECT_TRUE(sameColor(white.enabled, AppStyle::color("#000000")));
    EXPECT_TRUE(sameColor(white.selected, AppStyle::color("#FFFFFF")));
    // Any swatch but white would do here: blue keeps one colour whether selected or not, and that
    // colour is its own and not the base one.
    const auto blue = buttonColors(A::selectColor(CanvasColor::blue), base);
    EXPECT_TRUE(sameColor(blue.enabled, blue.selected));
    EXPECT_FALSE(sameColor(blue.enabled, base.enabled));
    EXPECT_TRUE(sameColor(buttonColors(A::export_(), base).enabled, base.enabled));
}

// isSelected stores nothing: it asks the handler on each call. The steps below therefore depend on
// their order, as each one changes the same handler.
TEST(ToolbarButtonPresentationTest, SelectionReadsTheHandlersCurrentState) {
    RecordingHandler handler;
    const auto shapesPopover = A::popover(
        std::make_shared<FakePopoverProvider>(ToolbarPopoverKind::geoShape, A::selectCanvasTool(CanvasTool::shapes)));
    // Nothing current: nothing selected.
    EXPECT_FALSE(isSelected(A::selectCanvasTool(CanvasTool::pointer), handler));
    EXPECT_FALSE(isSelected(A::selectColor(CanvasColor::black), handler));

    // These four values are what the rows below read. Each kind of action looks at its own value,
    // so a tool, a shape, a colour and an aspect ratio can be selected at the same time.
    handler.canvas().currentTool.set(CanvasTool::shapes);
    handler.canvas().currentGeoShape.set(GeoShapeType::star);
    handler.canvas().currentColor.set(CanvasColor::white);
    handler.mediaChoices().setSelectedAspectRatio(records::UserAspectRatio::portrait);
    // The shapes popover is selected along with the shapes tool that it activates when shown.
    // Export has no current value to match and stays unselected.
    const std::vector<std::pair<ToolbarAction, bool>> rows{
        {shapesPopover, true},
        {A::selectCanvasTool(CanvasTool::shapes), true},
        {A::selectCanvasTool(CanvasTool::pointer), false},
        {A::selectGeoShape(GeoShapeType::star), true},
        {A::selectGeoShape(GeoShapeType::cloud), false},
        {A::selectColor(CanvasColor::white), true},
        {A::setAspectRatio(records::UserAspectRatio::portrait), true},
        {A::setAspectRatio(records::UserAspectRatio::square), false},
        {A::export_(), false},
    };
    for (const auto& [action, selected] : rows) EXPECT_EQ(isSelected(action, handler), selected) << action.id();
    // The label icon takes selection into account: the selected white swatch is filled, whereas
    // buttonIcon, which knows no handler, gives the outlined square.
    EXPECT_EQ(buttonLabelIcon(A::selectColor(CanvasColor::white), handler),
              (AppIcon{Icon::square_fill, platform::ui::IconAccessibility::label("White")}));

    // A shape counts only while the shapes tool is current.
    handler.canvas().currentTool.set(CanvasTool::pointer);
    // currentGeoShape still holds star at this point; only the tool has changed.
    EXPECT_FALSE(isSelected(A::selectGeoShape(GeoShapeType::star), handler));
    EXPECT_FALSE(isSelected(shapesPopover, handler));
}

// Several flags can be set at once, so the rows pin which one wins.
TEST(ToolbarButtonStyleTest, StateDecidesLabelFillAndScale) {
    struct Row {
        bool highlighted, selected, open, enabled, pressed;
        ToolbarFill fill;
        const char* label;
    };
    // The first matching rule decides the fill: disabled is white, then highlighted is orange, at
    // opacity 0.8 while pressed, then selected and open together give blue, then open or pressed
    // gives grey, and the rest is white. The label is decided separately: grey when disabled,
    // otherwise white when selected and black when not. That is why the fifth row has a white
    // label on a grey fill.
    const std::vector<Row> rows{
        {false, true, true, false, true, {"#FFFFFF", 1}, "#999999"},  // disabled wins over all
        {true, true, false, true, true, {"#E64F03", 0.8}, "#FFFFFF"},
        {true, false, false, true, false, {"#E64F03", 1}, "#000000"},
        {false, true, true, true, false, {"#2158FF", 1}, "#FFFFFF"},
        {false, true, false, true, true, {"#EDEDED", 1}, "#FFFFFF"},
        {false, false, true, true, false, {"#EDEDED", 1}, "#000000"},
        {false, false, false, true, true, {"#EDEDED", 1}, "#000000"},
        {false, false, false, true, false, {"#FFFFFF", 1}, "#000000"},
    };
    for (const Row& row : rows) {
        // Highlighted, selected and open are fixed in the style, while enabled and pressed are
        // passed to each call.
        const ToolbarButtonStyle style{row.highlighted, row.selected, row.open, toolbarBaseColors()};
        SCOPED_TRACE(::testing::Message() << row.highlighted << row.selected << row.open << row.enabled << row.pressed);
        EXPECT_EQ(style.background(row.enabled, row.pressed), row.fill);
        EXPECT_TRUE(sameColor(style.labelColor(row.enabled), AppStyle::color(row.label)));
    }
    EXPECT_EQ(ToolbarButtonStyle::scale(true), 0.95);

    const ToggleButtonStyle on{true, toolbarBaseColors()};
    const ToggleButtonStyle off{false, toolbarBaseColors()};
    EXPECT_EQ(on.background(false), (ToolbarFill{"#FFFFFF", 1}));
    // Only the opacity is checked, because at 0 the fill's colour does not show.
    EXPECT_EQ(off.background(false).opacity, 0);
    EXPECT_EQ(off.background(true), (ToolbarFill{"#EDEDED", 1}));
    EXPECT_TRUE(sameColor(off.labelColor(), AppStyle::color("#999999")));
    EXPECT_EQ(ToggleButtonModel::fitPolicy().accessibilityIdentifier(), "toolbar.fitPolicyToggle");
    // Each half of a toggle carries its own action; the enabled half must send true.
    EXPECT_EQ(ToggleButtonModel::resolution().enabledButtonModel.action,
              A::setToggleOption(ToggleOption::resolution, true));
}

// The tracker listens to the window's interactions and passes on to the popover those that should
// close it. A click on the button itself is held back, since the button handles that click.
TEST(PopoverBoundsTrackerTest, RelaysClicksOutsideTheButtonAndTheNoPointValue) {
    platform::LogCapture logs;
    WindowInteractions window;
    WindowInteractions popover;
    // Subscribed before anything is sent, so that no relayed value can be missed.
    auto relayed = popover.subscribe();
    PopoverBoundsTracker tracker(window, popover);

    window.send(WindowPoint{5, 5});  // before the button was measured
    // Without bounds the tracker cannot tell inside from outside, so it drops the click and logs
    // an error.
    EXPECT_FALSE(relayed.tryNext());
    EXPECT_TRUE(
        logs.contains(platform::LogLevel::error,
                      "⚠️ WARNING - Popover toolbar button received window interaction, but buttonBounds is "
                      "unexpectedly nil"));
    window.send(std::nullopt);
    // Two optionals are nested here: the outer one says that something arrived, the inner one that
    // it carries no point. A bare nullopt would mean that nothing was relayed. This value passes
    // even though the bounds are still unset.
    EXPECT_EQ(relayed.tryNext(), std::make_optional(std::optional<WindowPoint>()));

    // The order is x, y, width, height, so the button covers x from 10 up to but not including 40
    // and y from 20 up to but not including 60.
    tracker.setButtonBounds({10, 20, 30, 40});
    const std::vector<std::pair<WindowPoint, bool>> rows{
        {{10, 20}, false},                    // minimum edges are inside
        {{25, 30}, false}, {{40, 30}, true},  // the maximum x edge is outside
        {{25, 60}, true},  {{9.5, 30}, true}, {{500, 500}, true},
    };
    for (const auto& [point, passes] : rows) {
        window.send(point);
        // Read straight after send without running the main loop, so the relay has to happen
        // within send itself.
        const auto got = relayed.tryNext();
        EXPECT_EQ(got.has_value(), passes) << point.x << "," << point.y;
        if (got) {
            EXPECT_EQ(*got, std::optional<WindowPoint>(point));
        }
    }
}

// Rectangles are x, y, width, height, with y growing downwards. The popover stands 8 from its
// button and its height keeps 8 free at the layer's edge.
TEST(PopoverFrameTest, APopoverKeepsItsNaturalSizeWhereItFitsAndIsBoundedByTheRoomOnItsSideOfTheButton) {
    // A layer of 640 by 800; buttons 40 by 40.
    const PopoverPlacement bottom = popoverPlacement(ToolbarPosition::bottom);
    const PopoverPlacement leading = popoverPlacement(ToolbarPosition::leading);
    struct Size {
        double width, minimumHeight, naturalHeight;
    };
    struct Case {
        const char* what;
        PopoverPlacement placement;
        WindowRect button;
        Size size;
        WindowRect frame;
    };
    // Row one: the popover ends at 740 - 8 = 732, and 732 - 300 = 432. Row two: from 8 to 732
    // leaves 724. Row three: it would end at 52 with 44 of room, so the minimum of 80 applies, and
    // 52 - 80 = -28 is moved to 0. Row four: x is 12 + 40 + 8 = 60, and 800 - 8 - 500 leaves 292.
    // Row five: x would be 648, so it moves to 640 - 180 = 460.
    const std::vector<Case> cases{
        {"fits: bottom 48 above the button's", bottom, {20, 740, 40, 40}, {200, 40, 300}, {20, 432, 200, 300}},
        {"too tall: the room above, 8 from the top", bottom, {20, 740, 40, 40}, {200, 40, 900}, {20, 8, 200, 724}},
        {"never below its minimum, inside the layer", bottom, {20, 60, 40, 40}, {200, 80, 300}, {20, 0, 200, 80}},
        {"beside a side button: the room below", leading, {12, 500, 40, 40}, {180, 40, 758}, {60, 500, 180, 292}},
        {"moved left to stay whole", leading, {600, 100, 40, 40}, {180, 40, 100}, {460, 100, 180, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            popoverFrame(c.placement, c.button, 640, 800, c.size.width, c.size.minimumHeight, c.size.naturalHeight),
            c.frame)
            << c.what;
    }
}

TEST(WidthGateTest, ADevicePixelOrLessIsHeldBack) {
    // A device pixel is one divided by the scale, so scale 2 gives 0.5. An unknown scale is
    // treated like 2.
    EXPECT_EQ(devicePixel(std::optional<double>(2.0)), 0.5);
    EXPECT_EQ(devicePixel(std::optional<double>(1.0)), 1.0);
    EXPECT_EQ(devicePixel(std::nullopt), 0.5);
    // The change must be larger than the threshold, not equal to it: 100 to 100.5 is held back and
    // 100.51 passes. Shrinking counts as well, as 100 to 99.4 is a change of 0.6.
    EXPECT_FALSE(WidthGate::accepts(100, 100.5, 0.5));
    EXPECT_TRUE(WidthGate::accepts(100, 100.51, 0.5));
    EXPECT_TRUE(WidthGate::accepts(100, 99.4, 0.5));
}

}  // namespace
}  // namespace tamsel::ui
