/*
 * Drives the vertical group of canvas tool buttons through a recording handler, checking which
 * actions it holds, what performing them sends, and how the shape and colour popover buttons
 * describe themselves. The fixture builds both popover providers around the handler the tests
 * drive, so a popover action performed on that handler changes the provider the test reads next.
 * The colour provider also follows an observable current collection, which a test switches to see
 * what is remembered for it. The tests without the fixture cover the rule that recognises a
 * screenshot action and the rule for showing the button's outline and arrow.
 */
#include "ui/toolbar/canvas_tools_button_group.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/app_style.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/screenshot_button.hpp"

namespace tamsel::ui {
namespace {

using canvas::CanvasColor;
using canvas::CanvasTool;
using platform::Uuid;
using platform::ui::AppIcon;
using records::APIService;
using records::RuckOperation;
using testing::RecordingHandler;
using Icon = AppIcon::Case;

// The parse results are dereferenced unchecked, so both literals must stay well-formed, and they
// must differ for the collection switch to mean anything.
const Uuid kHoliday = *Uuid::parse("6F1C2D1E-7B3A-4C55-9D0E-2A4B6C8D0E1F");
const Uuid kWork = *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

// Gives a missing colour and a wrong one a readable form in failures. Channels run from 0 to 1 and
// are scaled and rounded: 0.5 becomes 127.5, then 128, printed as 80. Alpha is left out, so
// colours that differ just in opacity compare equal.
std::string hex(const std::optional<GdkRGBA>& color) {
    if (!color) return "none";
    return fmt::format("#{:02X}{:02X}{:02X}", std::lround(color->red * 255), std::lround(color->green * 255),
                       std::lround(color->blue * 255));
}

class CanvasToolsButtonGroupTest : public ::testing::Test {
protected:
    CanvasToolsButtonGroupTest() {
        shapes = std::make_shared<GeoShapePopoverProvider>(handler);
        auto hint = std::make_unique<CollectionFeatureDiscoveryState>(feature_key::colorPicker, defaults);
        // The link to the collection has to be made before the hint is moved into the provider,
        // because the local pointer is empty afterwards.
        hint->followCurrentCollection(collection);
        colors = std::make_shared<ColorPickerPopoverProvider>(handler, std::move(hint));
    }

    // Declared before the providers that receive it, so it is destroyed after them.
    RecordingHandler handler;
    tamsel::testing::TempDir folder;
    // Built from the folder's path, so it must stay below the folder.
    platform::SettingsStore defaults{folder / "settings.json"};
    platform::Observable<std::optional<Uuid>> collection{kHoliday};
    std::shared_ptr<GeoShapePopoverProvider> shapes;
    std::shared_ptr<ColorPickerPopoverProvider> colors;
};

TEST_F(CanvasToolsButtonGroupTest, SevenButtonsInTheirOrderWithTheirActions) {
    const VerticalToolbarButtonGroupViewModel model = canvasToolsButtonGroupViewModel(shapes, colors);
    const std::vector<ToolbarAction> expected{
        ToolbarAction::selectCanvasTool(CanvasTool::pointer),
        ToolbarAction::selectCanvasTool(CanvasTool::text),
        ToolbarAction::selectCanvasTool(CanvasTool::marker),
        ToolbarAction::popover(shapes),
        ToolbarAction::popover(colors),
        ToolbarAction::insertMedia(),
        ToolbarAction::generate(RuckOperation::screenshot(), APIService::screenshot),
    };
    // Stops the test on a size mismatch, since the loops below index the model by the expected
    // size.
    ASSERT_EQ(model.buttonModels.size(), expected.size());
    std::vector<std::string> identifiers;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model.buttonModels[i].action, expected[i]) << i;
        EXPECT_EQ(model.buttonModels[i].text, std::nullopt);
        // A button without an identifier shows up as "?" in the list comparison instead of ending
        // the test early.
        identifiers.push_back(model.buttonModels[i].action.accessibilityIdentifier().value_or("?"));
    }
    EXPECT_EQ(identifiers, (std::vector<std::string>{"toolbar.tool.pointer", "toolbar.tool.text", "toolbar.tool.marker",
                                                     "toolbar.shapesPopover", "toolbar.colorPopover",
                                                     "toolbar.insertMedia", "toolbar.screenshot"}));
    EXPECT_TRUE(model.toggleModels.empty());
    // Only the last is the screenshot button.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(isScreenshotButtonAction(model.buttonModels[i].action), i == expected.size() - 1) << i;

    // The screenshot button is enabled only while a screenshot can be taken, and sends exactly its action.
    handler.generatable = false;
    EXPECT_FALSE(handler.canPerform(model.buttonModels.back().action));
    handler.generatable = true;
    handler.geoShapes = true;
    handler.perform(model.buttonModels.back().action);
    // A single entry in total, so asking canPerform left nothing in the record.
    EXPECT_EQ(handler.calls, std::vector<std::string>{"generate(screenshot,screenshot,-)"});
}

TEST_F(CanvasToolsButtonGroupTest, OpeningTheShapesPopoverSelectsTheShapeToolAndClosingChangesNothing) {
    EXPECT_EQ(shapes->popoverButtonIcon().kind, Icon::shapes);
    EXPECT_EQ(shapes->popoverButtonIcon().accessibility.text, "Choose shape");
    EXPECT_EQ(shapes->popoverButtonLabel(), "Shapes");
    EXPECT_EQ(shapes->iconColorOverride(), std::nullopt);
    handler.perform(ToolbarAction::popover(shapes));
    EXPECT_TRUE(shapes->showPopover.get());
    // The same action is a toggle: performed on an open popover, it closes it.
    handler.perform(ToolbarAction::popover(shapes));
    EXPECT_FALSE(shapes->showPopover.get());
    // One entry after two performs, so the opening sent the tool change and the closing sent
    // nothing.
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setCanvasTool(shapes)"});
    // The colour popover selects nothing when it opens.
    handler.perform(ToolbarAction::popover(colors));
    EXPECT_EQ(handler.calls.size(), 1u);
}

// The same rows are run twice, before and after the popover is opened, so the opening is the one
// thing that changes the result.
TEST_F(CanvasToolsButtonGroupTest, TheColourButtonShowsTheColourOnlyOnceItsPopoverWasOpenedInTheCollection) {
    struct Row {
        std::optional<CanvasColor> color;
        Icon icon;
        std::string label;
        std::string tint;
    };
    // White is the exception among the colours: an outlined square tinted black rather than its
    // own colour. With no colour set, the eyedropper stays even after the popover has been opened.
    const std::vector<Row> seen{
        {std::nullopt, Icon::eyedropper, "Choose color", "none"},
        {CanvasColor::white, Icon::square, "Choose color (currently white)", "#000000"},
        {CanvasColor::black, Icon::square_fill, "Choose color (currently black)", "#000000"},
        {CanvasColor::blue, Icon::square_fill, "Choose color (currently blue)", hex(systemColor(CanvasColor::blue))},
        {CanvasColor::green, Icon::square_fill, "Choose color (currently green)", hex(systemColor(CanvasColor::green))},
        {CanvasColor::red, Icon::square_fill, "Choose color (currently red)", hex(systemColor(CanvasColor::red))},
        {CanvasColor::yellow, Icon::square_fill, "Choose color (currently yellow)",
         hex(systemColor(CanvasColor::yellow))},
    };
    // Never opened here: the eyedropper whatever the colour.
    for (const Row& row : seen) {
        handler.canvas().currentColor.set(row.color);
        EXPECT_EQ(colors->popoverButtonIcon().kind, Icon::eyedropper);
        EXPECT_EQ(colors->popoverButtonIcon().accessibility.text, "Choose color");
        EXPECT_EQ(colors->iconColorOverride(), std::nullopt);
    }
    handler.perform(ToolbarAction::popover(colors));
    for (const Row& row : seen) {
        // The popover is not opened again between rows; the button reads the current colour when
        // asked.
        handler.canvas().currentColor.set(row.color);
        EXPECT_EQ(colors->popoverButtonIcon().kind, row.icon) << row.label;
        EXPECT_EQ(colors->popoverButtonIcon().accessibility.text, row.label);
        EXPECT_EQ(hex(colors->iconColorOverride()), row.tint) << row.label;
    }
    // The rows take most tints from systemColor itself and would agree with whatever it returned,
    // so one value is pinned here.
    EXPECT_EQ(hex(systemColor(CanvasColor::red)), "#FF3B30");
    EXPECT_EQ(colors->popoverButtonLabel(), "Color");

    // Another collection that never opened it shows the eyedropper; back again, the colour.
    handler.canvas().currentColor.set(CanvasColor::red);
    collection.set(kWork);
    EXPECT_EQ(colors->popoverButtonIcon().kind, Icon::eyedropper);
    // Returning is enough to bring the colour back without another opening, so the opening is
    // remembered per collection.
    collection.set(kHoliday);
    EXPECT_EQ(colors->popoverButtonIcon().kind, Icon::square_fill);
}

TEST(ScreenshotButtonTest, OnlyTheScreenshotOperationOfTheScreenshotServiceMakesTheScreenshotButton) {
    struct Row {
        ToolbarAction action;
        bool screenshot;
    };
    // Operation and service must both match. Adding a model to a matching pair changes nothing,
    // while a different operation or service alone is enough to fail.
    const std::vector<Row> rows{
        {ToolbarAction::generate(RuckOperation::screenshot(), APIService::screenshot), true},
        {ToolbarAction::generate(RuckOperation::screenshot(), APIService::screenshot, "model", "Model"), true},
        {ToolbarAction::generate(RuckOperation::generateImage(), APIService::screenshot), false},
        {ToolbarAction::generate(RuckOperation::screenshot(), APIService::openAI), false},
        {ToolbarAction::insertMedia(), false},
    };
    for (const Row& row : rows) EXPECT_EQ(isScreenshotButtonAction(row.action), row.screenshot) << row.action.id();
}

TEST(ScreenshotButtonTest, TheOutlineShowsWithADrawnShapeAndTheArrowOnlyWhenTheStyleAsks) {
    const ScreenshotButtonOverlayStyle& standard = ScreenshotButtonOverlayStyle::standard();
    // Comparing addresses checks that standard() hands out one shared object, not an equal copy.
    EXPECT_EQ(&standard, &ScreenshotButtonOverlayStyle::standard());
    const GdkRGBA orange = platform::ui::AppStyle::color("#E64F03");
    EXPECT_TRUE(gdk_rgba_equal(&standard.strokeColor, &orange));
    EXPECT_EQ(standard.strokeWidth, 1.5);
    EXPECT_EQ(standard.cornerRadius, 8);
    EXPECT_EQ(standard.animationSeconds, 0.2);
    // Starts from the default style and changes one flag; the rows below rely on the stroke being
    // on by default.
    ScreenshotButtonOverlayStyle withArrow;
    withArrow.shouldShowArrow = true;
    ScreenshotButtonOverlayStyle withoutStroke;
    withoutStroke.shouldShowStroke = false;
    struct Row {
        const ScreenshotButtonOverlayStyle* style;
        bool hasGeoShapes;
        bool stroke;
        bool arrow;
    };
    // Both marks need a drawn shape as well as their flag: withArrow without shapes shows neither,
    // and with shapes shows both. The rows point at the styles above, which outlive the loop.
    for (const Row& row : std::vector<Row>{{&standard, false, false, false},
                                           {&standard, true, true, false},
                                           {&withArrow, false, false, false},
                                           {&withArrow, true, true, true},
                                           {&withoutStroke, true, false, false}}) {
        EXPECT_EQ(row.style->showsStroke(row.hasGeoShapes), row.stroke);
        EXPECT_EQ(row.style->showsArrow(row.hasGeoShapes), row.arrow);
    }
}

}  // namespace
}  // namespace tamsel::ui
