// The grouped popover's data: layout of groups as lists and grids, what each choice shows against
// the handler's state, the outside-click rule, keyboard focus moves, and the contents of each
// toolbar popover including the Wavespeed models from the catalogue.

#include "ui/toolbar/toolbar_popover_model.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/toolbar/popover_contents.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using canvas::CanvasColor;
using platform::ui::AppIcon;
using platform::ui::WindowPoint;
using records::APIService;
using records::RuckOperation;

// The text is left as nullopt, so the model carries nothing but its action.
ToolbarButtonModel colorChoice(CanvasColor color) {
    return {ToolbarAction::selectColor(color), std::nullopt};
}

// The count may be at most 7, the length of the array; a larger one would read past its end. The
// seventh entry is black again, so models 0 and 6 compare equal and tests that need to tell them
// apart must go by index.
std::vector<ToolbarButtonModel> colors(std::size_t count) {
    const CanvasColor all[] = {CanvasColor::black, CanvasColor::white,  CanvasColor::blue, CanvasColor::green,
                               CanvasColor::red,   CanvasColor::yellow, CanvasColor::black};
    std::vector<ToolbarButtonModel> models;
    for (std::size_t i = 0; i < count; ++i) models.push_back(colorChoice(all[i]));
    return models;
}

// Reads the label from the icon that belongs to each action, not from the model's own text, so
// popover contents can be checked without a handler or its state.
std::vector<std::string> titles(const ToolbarPopoverGroup& group) {
    std::vector<std::string> result;
    for (const ToolbarButtonModel& model : group.buttonModels)
        result.push_back(buttonIcon(model.action).accessibility.text);
    return result;
}

TEST(ToolbarPopoverLayoutTest, ColumnsBelowTwoAreAListAndGridsAreCutIntoFullRowsAndOneShortOne) {
    struct Case {
        int columns;
        std::size_t buttons;
        bool grid;
        std::vector<std::size_t> rowSizes;
    };
    // Seven buttons in three columns are cut into 3, 3 and 1, while six give 3 and 3 with no empty
    // row after them. No buttons give no rows at all. Whether a group is a grid depends on the
    // column count alone: 2 columns with one button, or 3 with none, still count as one.
    for (const Case& c : {Case{0, 3, false, {1, 1, 1}}, Case{1, 2, false, {1, 1}}, Case{3, 7, true, {3, 3, 1}},
                          Case{2, 1, true, {1}}, Case{3, 0, true, {}}, Case{3, 6, true, {3, 3}}}) {
        const ToolbarPopoverGroup group{std::nullopt, colors(c.buttons), c.columns};
        EXPECT_EQ(group.isGrid(), c.grid) << c.columns;
        std::vector<std::size_t> sizes;
        // Sizes alone would not reveal a button that was dropped for another or moved, so the rows
        // are joined again and compared with the group's own list.
        std::vector<ToolbarButtonModel> joined;
        for (const auto& row : group.rows()) {
            sizes.push_back(row.size());
            joined.insert(joined.end(), row.begin(), row.end());
        }
        EXPECT_EQ(sizes, c.rowSizes) << c.columns << " columns, " << c.buttons << " buttons";
        EXPECT_EQ(joined, group.buttonModels) << "rows keep the order";
    }
}

TEST(ToolbarPopoverLayoutTest, OnlyAPopoverOfAtMostOneGroupHasAMinimumWidth) {
    const ToolbarPopoverGroup one{"One", colors(1), 1};
    // An empty popover gets the same 180 as one with a single group. With two groups the answer is
    // 0, which sets no lower bound.
    EXPECT_EQ((ToolbarPopoverViewModel{}).minimumWidth(), 180);
    EXPECT_EQ((ToolbarPopoverViewModel{{one}}).minimumWidth(), 180);
    EXPECT_EQ((ToolbarPopoverViewModel{{one, one}}).minimumWidth(), 0);
}

TEST(ToolbarPopoverChoiceTest, ASelectedWhiteSwatchShowsAFilledSquareLabelledWhite) {
    testing::RecordingHandler handler;
    const PopoverChoice unselected = popoverChoice(colorChoice(CanvasColor::white), handler);
    EXPECT_EQ(unselected.icon, buttonIcon(ToolbarAction::selectColor(CanvasColor::white)));
    // Makes sure the usual white icon is not already a filled square; otherwise the check after
    // selection could not show that the icon was swapped.
    EXPECT_NE(unselected.icon.kind, AppIcon::Case::square_fill);

    // The selection comes from the canvas's current colour. The choice has to be built again
    // afterwards, because the first one was made from the earlier state. Only the kind of icon
    // changes with it; the label must still read "White".
    handler.canvas().currentColor.set(CanvasColor::white);
    const PopoverChoice selected = popoverChoice(colorChoice(CanvasColor::white), handler);
    EXPECT_TRUE(selected.isSelected);
    EXPECT_EQ(selected.icon.kind, AppIcon::Case::square_fill);
    EXPECT_EQ(selected.icon.accessibility.text, "White");
    // Another swatch selected leaves black's usual icon.
    EXPECT_EQ(popoverChoice(colorChoice(CanvasColor::black), handler).icon,
              buttonIcon(ToolbarAction::selectColor(CanvasColor::black)));
}

TEST(ToolbarPopoverChoiceTest, ADisabledSelectedRowDrawsIconAndTitleInTheDisabledColour) {
    testing::RecordingHandler handler;
    // tolmsGenerate is used because a handler flag can disable it; a colour choice could not stand
    // in here, since it is always enabled.
    handler.tolmsGeneratable = false;
    const ToolbarButtonModel model{ToolbarAction::tolmsGenerate({"seedream", "Seedream", false}), std::nullopt};
    PopoverChoice choice = popoverChoice(model, handler);
    // The flag is set on the finished choice, so iconColor() and titleColor() have to work from
    // the flags as they are when called. Being disabled must win over being selected for both.
    choice.isSelected = true;
    const GdkRGBA disabled = popoverBaseColors().disabled;
    EXPECT_FALSE(choice.isEnabled);
    EXPECT_TRUE(gdk_rgba_equal(&disabled, &choice.colors.disabled));
    // The colours go into locals because gdk_rgba_equal() takes pointers, and the address of a
    // returned temporary cannot be taken.
    const GdkRGBA icon = choice.iconColor(), title = choice.titleColor();
    EXPECT_TRUE(gdk_rgba_equal(&icon, &disabled));
    EXPECT_TRUE(gdk_rgba_equal(&title, &disabled));

    // Enabled and selected: the icon takes the selected colour, the title stays the enabled one.
    handler.tolmsGeneratable = true;
    PopoverChoice enabled = popoverChoice({ToolbarAction::selectColor(CanvasColor::blue), std::nullopt}, handler);
    enabled.isSelected = true;
    const GdkRGBA selectedIcon = enabled.iconColor(), enabledTitle = enabled.titleColor();
    EXPECT_TRUE(gdk_rgba_equal(&selectedIcon, &enabled.colors.selected));
    EXPECT_TRUE(gdk_rgba_equal(&enabledTitle, &enabled.colors.enabled));
}

TEST(ToolbarPopoverChoiceTest, AChoiceIsNamedByItsAccessibilityIdentifierOrElseByItsActionIdentifier) {
    testing::RecordingHandler handler;
    EXPECT_EQ(popoverChoice({ToolbarAction::generate(RuckOperation::generateText(), APIService::gemini)}, handler).name,
              "toolbar.generate.gemini.text");
    // Without an accessibility identifier the name becomes "toolbar.popover." followed by the
    // action's identifier. That identifier includes the model's id, which keeps the rows of
    // different models apart. The title, help text and icon label are derived from the model's
    // display name instead.
    const PopoverChoice model = popoverChoice({ToolbarAction::tolmsGenerate({"veo-3.1", "Veo 3.1", true})}, handler);
    EXPECT_EQ(model.name, "toolbar.popover.tolmsGenerate_veo-3.1");
    EXPECT_EQ(model.title, "Veo 3.1");
    EXPECT_EQ(model.helpText, "Generate with Veo 3.1");
    EXPECT_EQ(model.icon.accessibility.text, "Generate Veo 3.1");
}

TEST(PopoverStylesTest, GridCellsTakeTheirFillFromEnabledPressedAndSelectedInThatOrder) {
    struct Case {
        bool selected, enabled, pressed;
        ToolbarFill fill;
    };
    // A disabled cell is white at 0.3 opacity even when it is both selected and pressed. Among
    // enabled cells pressed beats selected, so selected and pressed together give #EDEDED and not
    // #DDE6FF. Plain white at full opacity is left for cells with neither flag.
    for (const Case& c : {Case{false, true, false, {"#FFFFFF", 1}}, Case{true, true, false, {"#DDE6FF", 1}},
                          Case{true, true, true, {"#EDEDED", 1}}, Case{false, true, true, {"#EDEDED", 1}},
                          Case{true, false, false, {"#FFFFFF", 0.3}}, Case{true, false, true, {"#FFFFFF", 0.3}}}) {
        const PopoverGridButtonStyle style{c.selected, popoverBaseColors()};
        EXPECT_EQ(style.background(c.enabled, c.pressed), c.fill) << c.selected << c.enabled << c.pressed;
    }
    // This is a copy of the base colours with its own selected colour, so the label check shows
    // that the style uses the colours it was given and not the defaults.
    auto tinted = popoverBaseColors();
    tinted.selected = platform::ui::AppStyle::color("#2158FF");
    const PopoverGridButtonStyle selected{true, tinted};
    const GdkRGBA disabled = selected.labelColor(false), shown = selected.labelColor(true);
    EXPECT_TRUE(gdk_rgba_equal(&disabled, &tinted.disabled));
    EXPECT_TRUE(gdk_rgba_equal(&shown, &tinted.selected));
    EXPECT_EQ(PopoverGridButtonStyle::scale(true), 0.95);

    // The second flag alone gives the same fill as a selected grid cell. The first alone gives
    // nullopt, meaning no fill is drawn, which is different from a white one.
    EXPECT_EQ((PopoverListButtonStyle{false, true}).background(), (ToolbarFill{"#DDE6FF", 1}));
    EXPECT_EQ((PopoverListButtonStyle{true, false}).background(), std::nullopt);
}

TEST(PopoverOutsideClickTest, NoPointClosesAlwaysAndAPointOnlyOutsideMeasuredBounds) {
    // Read as origin and size, this spans 10 to 110 across and 20 to 70 down. The left and top
    // edges belong to the popover, so (10, 20) keeps it open, while the right and bottom edges do
    // not, so x = 110 or y = 70 closes it.
    const WindowRect bounds{10, 20, 100, 50};
    struct Case {
        std::optional<WindowPoint> point;
        std::optional<WindowRect> bounds;
        bool closes;
    };
    // A click without a point closes the popover with or without bounds. A point without bounds
    // leaves it open, because it cannot be judged to lie outside something not yet measured.
    for (const Case& c : {Case{std::nullopt, std::nullopt, true}, Case{std::nullopt, bounds, true},
                          Case{WindowPoint{0, 0}, std::nullopt, false}, Case{WindowPoint{50, 40}, bounds, false},
                          Case{WindowPoint{10, 20}, bounds, false}, Case{WindowPoint{110, 40}, bounds, true},
                          Case{WindowPoint{50, 70}, bounds, true}, Case{WindowPoint{5, 40}, bounds, true}}) {
        EXPECT_EQ(popoverClosesOn(c.point, c.bounds), c.closes)
            << (c.point ? c.point->x : -1) << "," << (c.point ? c.point->y : -1) << " bounds " << c.bounds.has_value();
    }
}

TEST(PopoverFocusTest, ArrowsMoveByRowInAGridAndByChoiceInAListPassingOverDisabledChoices) {
    // A list of 3 (0..2), then a grid of 7 in rows of 3 (3..9): 3 4 5 / 6 7 8 / 9.
    const ToolbarPopoverViewModel model{{{"List", colors(3), 1}, {std::nullopt, colors(7), 3}}};
    // Indexed by the running number across both groups, so it needs 3 + 7 = 10 entries.
    std::vector<bool> enabled(10, true);
    using M = PopoverFocusMove;
    struct Case {
        std::optional<std::size_t> from;
        M move;
        std::optional<std::size_t> to;
    };
    // Captures enabled by reference, so the changes made to it between calls below apply to the
    // next set of cases.
    const auto check = [&](const std::vector<Case>& cases, const char* what) {
        for (const Case& c : cases)
            EXPECT_EQ(movePopoverFocus(model, enabled, c.from, c.move), c.to)
                << what << ": from " << (c.from ? static_cast<int>(*c.from) : -1) << " move "
                << static_cast<int>(c.move);
    };
    // With nothing focused, down enters at the first choice and up at the last. Up and left stop
    // at 0 and down stops at 9, whereas next and previous wrap around between 9 and 0. Down keeps
    // the column inside the grid, as in 5 to 8, while right runs on into the next row, as in 5 to
    // 6.
    check({{std::nullopt, M::down, 0},
           {std::nullopt, M::up, 9},
           {0, M::down, 1},
           {0, M::up, 0},
           {2, M::down, 3},
           {3, M::down, 6},
           {5, M::down, 8},
           {8, M::down, 9},  // the short last row's only cell
           {9, M::down, 9},
           {6, M::up, 3},
           {4, M::up, 2},  // out of the grid into the list above
           {4, M::right, 5},
           {5, M::right, 6},
           {0, M::left, 0},
           {9, M::next, 0},
           {0, M::previous, 9}},
          "all enabled");
    // A disabled target is passed over in the direction of the move. Down from 3 would land on 6
    // and goes on in the same column to 9; next from 5 goes to 7 instead.
    enabled[1] = enabled[6] = false;
    check({{0, M::down, 2}, {3, M::down, 9}, {2, M::up, 0}, {5, M::next, 7}, {std::nullopt, M::down, 0}},
          "1 and 6 disabled");
    // With nothing to land on the answer is nullopt, so even the wrapping move has to end its
    // search.
    enabled.assign(10, false);
    check({{std::nullopt, M::next, std::nullopt}, {std::nullopt, M::down, std::nullopt}}, "none enabled");
}

TEST(PopoverFocusTest, OpeningFocusesTheSelectedChoiceElseTheFirstEnabledOne) {
    // The first list says which choices are enabled, the second which are selected. In the third
    // case choice 1 is selected but disabled, so focus falls back to 0, the first enabled one.
    // Empty lists give no focus.
    EXPECT_EQ(initialPopoverFocus({true, true, true}, {false, false, true}), 2u);
    EXPECT_EQ(initialPopoverFocus({false, true, true}, {false, false, false}), 1u);
    EXPECT_EQ(initialPopoverFocus({true, false, true}, {false, true, false}), 0u) << "a disabled selection";
    EXPECT_EQ(initialPopoverFocus({}, {}), std::nullopt);
}

TEST(PopoverContentsTest, RatiosGoFromWidestToTallestAndBackgroundsTransparentWhiteBlackWhateverIsSelected) {
    testing::RecordingHandler handler;
    for (records::UserAspectRatio selected : {records::UserAspectRatio::square, records::UserAspectRatio::portrait}) {
        // The selection changes before each model is built and the titles must come out the same,
        // so the current ratio is not moved to the front.
        handler.mediaChoices().setSelectedAspectRatio(selected);
        const ToolbarPopoverViewModel model = aspectRatioPopoverModel();
        // ASSERT stops the test here when the group is missing, before groups[0] would read out of
        // range.
        ASSERT_EQ(model.groups.size(), 1u);
        EXPECT_EQ(model.groups[0].title, "Target aspect ratio");
        EXPECT_FALSE(model.groups[0].isGrid());
        EXPECT_EQ(titles(model.groups[0]),
                  (std::vector<std::string>{"21:9", "16:9", "4:3", "1:1", "4:5", "3:4", "9:16"}));
    }
    const ToolbarPopoverViewModel background = backgroundModePopoverModel();
    ASSERT_EQ(background.groups.size(), 1u);
    EXPECT_EQ(background.groups[0].title, "Background");
    EXPECT_EQ(titles(background.groups[0]),
              (std::vector<std::string>{"Transparent background", "White background", "Black background"}));
}

TEST(PopoverContentsTest, ColourAndShapeGridsAreUntitledRowsOfThreeAndTheSixthShapeIsTheLineTool) {
    const ToolbarPopoverViewModel colours = colorPickerPopoverModel();
    ASSERT_EQ(colours.groups.size(), 1u);
    EXPECT_EQ(colours.groups[0].title, std::nullopt);
    EXPECT_EQ(colours.groups[0].columns, 3);
    EXPECT_EQ(titles(colours.groups[0]),
              (std::vector<std::string>{"Black", "White", "Blue", "Green", "Red", "Yellow"}));

    const ToolbarPopoverViewModel shapes = geoShapePopoverModel();
    ASSERT_EQ(shapes.groups.size(), 1u);
    EXPECT_EQ(shapes.groups[0].title, std::nullopt);
    EXPECT_EQ(shapes.groups[0].columns, 3);
    EXPECT_EQ(titles(shapes.groups[0]),
              (std::vector<std::string>{"Rectangle", "Ellipse", "Triangle", "Hexagon", "Heart", "Line"}));
    // The titles alone would not show this: the sixth button picks a canvas tool, so performing it
    // ends in setCanvasTool and not in setShapeType like a geo shape.
    EXPECT_EQ(shapes.groups[0].buttonModels[5].action, ToolbarAction::selectCanvasTool(canvas::CanvasTool::line));
}

// A handler that offers only what a test gives it.
class OfferingHandler : public testing::RecordingHandler {
public:
    // Filled in by the test. A service without an entry is reported as offering nothing.
    std::map<APIService, std::unordered_set<RuckOperation>> offered;
    std::unordered_set<RuckOperation> supportedOperations(APIService service) const override {
        // Uses find() because the method is const and operator[] would insert a missing key.
        const auto found = offered.find(service);
        return found == offered.end() ? std::unordered_set<RuckOperation>{} : found->second;
    }
};

TEST(PopoverContentsTest, MoreServicesListsEachOverflowingServiceWithItsSupportedOperationsInOneOrder) {
    testing::RecordingHandler handler;
    // Groups follow the order of the services passed in. The last argument is an empty model
    // catalogue, which these two services do not need for their buttons.
    const ToolbarPopoverViewModel model =
        moreServicesPopoverModel({APIService::gemini, APIService::runway}, handler, {});
    ASSERT_EQ(model.groups.size(), 2u);
    EXPECT_EQ(model.groups[0].title, "Gemini");
    EXPECT_EQ(model.groups[1].title, "Runway");
    // Gemini's toolbar group puts the transition before the video; the popover does not.
    const std::vector<ToolbarButtonModel> gemini{
        {ToolbarAction::generate(RuckOperation::generateText(), APIService::gemini)},
        {ToolbarAction::generate(RuckOperation::generateImage(), APIService::gemini)},
        {ToolbarAction::generate(RuckOperation::generateVideo(), APIService::gemini)},
        {ToolbarAction::generate(RuckOperation::generateTransition(2), APIService::gemini)}};
    // The supported operations arrive as an unordered_set, whose iteration order cannot be relied
    // on, so the popover has to impose its own: text, image, video, transition. Runway has no text
    // operation, so its list below simply starts at image.
    EXPECT_EQ(model.groups[0].buttonModels, gemini);
    EXPECT_EQ(model.groups[1].buttonModels,
              (std::vector<ToolbarButtonModel>{
                  {ToolbarAction::generate(RuckOperation::generateImage(), APIService::runway)},
                  {ToolbarAction::generate(RuckOperation::generateVideo(), APIService::runway)},
                  {ToolbarAction::generate(RuckOperation::generateTransition(2), APIService::runway)}}));
    for (const ToolbarPopoverGroup& group : model.groups) EXPECT_FALSE(group.isGrid());

    // A service the handler offers nothing for has no group; none at all leaves the popover empty.
    OfferingHandler offering;
    // Written with the transition first to show that the order here does not matter: the text
    // button still leads. The transition's count of 3 must reach the button unchanged. OpenAI has
    // no entry, so asking for two services yields one group.
    offering.offered[APIService::runway] = {RuckOperation::generateTransition(3), RuckOperation::generateText()};
    const ToolbarPopoverViewModel some =
        moreServicesPopoverModel({APIService::openAI, APIService::runway}, offering, {});
    ASSERT_EQ(some.groups.size(), 1u);
    EXPECT_EQ(some.groups[0].title, "Runway");
    EXPECT_EQ(some.groups[0].buttonModels,
              (std::vector<ToolbarButtonModel>{
                  {ToolbarAction::generate(RuckOperation::generateText(), APIService::runway)},
                  {ToolbarAction::generate(RuckOperation::generateTransition(3), APIService::runway)}}));
    EXPECT_TRUE(moreServicesPopoverModel({APIService::openAI}, offering, {}).groups.empty());
}

TEST(WaveSpeedModelsTest, OnlyModelsWavespeedRunsAreListedAndVideoOutputsMarkVideoModels) {
    // The third member decides whether a model is listed, and the fourth becomes the last value in
    // its action. "elsewhere" is left out although its fourth member is true, and the other two
    // keep their catalogue order.
    const ModelCatalogue catalogue{
        {"still", "Model still", true, false},
        {"elsewhere", "Model elsewhere", false, true},
        {"clip", "Model clip", true, true},
    };
    const ToolbarPopoverViewModel model = waveSpeedPopoverModel(catalogue);
    ASSERT_EQ(model.groups.size(), 1u);
    EXPECT_EQ(model.groups[0].title, "WaveSpeed Models");
    EXPECT_EQ(model.groups[0].columns, 1);
    EXPECT_EQ(model.groups[0].buttonModels,
              (std::vector<ToolbarButtonModel>{{ToolbarAction::tolmsGenerate({"still", "Model still", false})},
                                               {ToolbarAction::tolmsGenerate({"clip", "Model clip", true})}}));
    // Without a text of its own, a button takes its title from the model named in its action.
    for (const ToolbarButtonModel& button : model.groups[0].buttonModels) EXPECT_EQ(button.text, std::nullopt);
    // The same list stands for Wavespeed in the More popover.
    testing::RecordingHandler handler;
    // For this service the buttons come from the catalogue, one for each listed model, and not
    // from the operations the handler supports.
    EXPECT_EQ(moreServicesButtonModels(APIService::waveSpeed, handler, catalogue), model.groups[0].buttonModels);

    // Entry 1 is "elsewhere", so no model qualifies. The titled group stays with no buttons,
    // unlike the More popover above, which drops the group of a service that offers nothing.
    const ToolbarPopoverViewModel none = waveSpeedPopoverModel(ModelCatalogue{catalogue[1]});
    ASSERT_EQ(none.groups.size(), 1u);
    EXPECT_EQ(none.groups[0].title, "WaveSpeed Models");
    EXPECT_TRUE(none.groups[0].buttonModels.empty());
}

}  // namespace
}  // namespace tamsel::ui
