/*
 * Checks what a ToolbarAction says about itself: its id, accessibility identifier and help text,
 * and when two actions count as equal. Most tests walk a table of hand-written expectations, so a
 * new action case or a changed text needs its row edited here. The same id strings also serve as
 * names in the widget tests, where popover buttons are looked up by them. The equality test ties
 * ==, id() and std::hash together, because actions are kept in hashed sets. The last test pins the
 * raw strings of SettingsTab in both directions.
 */
#include "ui/toolbar/toolbar_action.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/toolbar/recording_handler.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {
namespace {

using canvas::CanvasColor;
using canvas::CanvasTool;
using canvas::GeoShapeType;
using canvas::Page;
using records::UserAspectRatio;
using records::ToggleOption;
using records::APIService;
using records::PreprocessingBackgroundMode;
using records::RuckOperation;
using testing::FakePopoverProvider;
using A = ToolbarAction;

// Shared by all page actions below. The id goes into an action's id unchanged, colon included,
// while the name is what the help texts show, so "selectCanvasPage_page:2" goes with "Switch to
// Moodboard".
const Page kPage{.id = "page:2", .name = "Moodboard", .index = 1, .indexKey = "a2"};

// One action with the three strings it must produce. The action is held by value, so a row stays
// valid without the temporary it was built from.
struct TextRow {
    ToolbarAction action;
    std::string id;
    // Empty means that the action must report no accessibility identifier, which is checked as
    // strictly as a present one.
    std::optional<std::string> accessibilityIdentifier;
    std::string helpText;
};

// An id is the case name followed by its payload parts, joined with underscores: a toggle of
// resolution to true gives "setToggleOption_resolution_true". Accessibility identifiers follow no
// such scheme, and several actions may share one, as both values of a toggle do. They therefore
// have to be listed row by row.
TEST(ToolbarActionTest, EveryCaseHasItsIdentifierAccessibilityIdentifierAndHelpText) {
    const auto none = std::nullopt;
    // The id and the name differ on purpose for the check: the id, slash included, ends up in the
    // action's id, and the name ends up in the help text.
    const TolmsModelReference model{.id = "wavespeed-ai/flux-dev", .name = "FLUX Dev", .isVideo = false};
    // For generate, a model id is appended to the action id but the model name appears in neither
    // text: "m1" with "Model One" gives "generate_generateImage_waveSpeed_m1" and still "Generate
    // image with WaveSpeed". A transition carries its image count inside the id. For settings, the
    // openai, google and runway tabs have an accessibility identifier of their own, while the
    // other tabs and the call without a tab share "toolbar.settings"; the help text is "Settings"
    // for them all.
    const std::vector<TextRow> rows{
        // Generate, by operation and service.
        {A::generate(RuckOperation::generateImage(), APIService::runway), "generate_generateImage_runway",
         "toolbar.generate.runway.image", "Generate image with Runway"},
        {A::generate(RuckOperation::generateImage(), APIService::waveSpeed, "m1", "Model One"),
         "generate_generateImage_waveSpeed_m1", none, "Generate image with WaveSpeed"},
        {A::generate(RuckOperation::generateText(), APIService::openAI), "generate_generateText_openAI",
         "toolbar.generate.openai.text", "Generate text with OpenAI"},
        {A::generate(RuckOperation::generateText(), APIService::gemini), "generate_generateText_gemini",
         "toolbar.generate.gemini.text", "Generate text with Gemini"},
        {A::generate(RuckOperation::generateText(), APIService::runway), "generate_generateText_runway", none,
         "Generate text with Runway"},
        {A::generate(RuckOperation::generateImage(), APIService::openAI), "generate_generateImage_openAI",
         "toolbar.generate.openai.image", "Generate image with OpenAI"},
        {A::generate(RuckOperation::generateImage(), APIService::gemini), "generate_generateImage_gemini",
         "toolbar.generate.gemini.image", "Generate image with Gemini"},
        {A::generate(RuckOperation::generateVideo(), APIService::openAI), "generate_generateVideo_openAI",
         "toolbar.generate.openai.video", "Generate video with OpenAI"},
        {A::generate(RuckOperation::generateVideo(), APIService::runway), "generate_generateVideo_runway",
         "toolbar.generate.runway.video", "Generate video with Runway"},
        {A::generate(RuckOperation::generateVideo(), APIService::gemini), "generate_generateVideo_gemini",
         "toolbar.generate.gemini.video", "Generate video with Gemini"},
        {A::generate(RuckOperation::generateVideo(), APIService::waveSpeed), "generate_generateVideo_waveSpeed", none,
         "Generate video with WaveSpeed"},
        {A::generate(RuckOperation::generateTransition(2), APIService::runway),
         "generate_generateTransition(imageCount: 2)_runway", none, "Generate transition with Runway"},
        {A::generate(RuckOperation::screenshot(), APIService::screenshot), "generate_screenshot_screenshot",
         "toolbar.screenshot", "Capture canvas selection"},
        {A::generate(RuckOperation::screenshot(), APIService::gemini), "generate_screenshot_gemini", none,
         "Capture canvas selection"},
        {A::generate(RuckOperation::compose(), APIService::compose), "generate_compose_compose", none, "Compose"},
        // The other cases with a payload.
        {A::tolmsGenerate(model), "tolmsGenerate_wavespeed-ai/flux-dev", none, "Generate with FLUX Dev"},
        {A::setToggleOption(ToggleOption::resolution, true), "setToggleOption_resolution_true",
         "toolbar.resolutionToggle", "High resolution output"},
        {A::setToggleOption(ToggleOption::resolution, false), "setToggleOption_resolution_false",
         "toolbar.resolutionToggle", "Low resolution output (faster)"},
        {A::setToggleOption(ToggleOption::fitPolicy, true), "setToggleOption_fitPolicy_true", "toolbar.fitPolicyToggle",
         "Fit image within frame"},
        {A::setToggleOption(ToggleOption::fitPolicy, false), "setToggleOption_fitPolicy_false",
         "toolbar.fitPolicyToggle", "Fill frame with image"},
        {A::setAspectRatio(UserAspectRatio::square), "setAspectRatio_square", none, "Set aspect ratio to Square"},
        {A::setAspectRatio(UserAspectRatio::portrait), "setAspectRatio_portrait", none, "Set aspect ratio to Portrait"},
        {A::setAspectRatio(UserAspectRatio::landscape), "setAspectRatio_landscape", none,
         "Set aspect ratio to Landscape"},
        {A::setAspectRatio(UserAspectRatio::widescreen), "setAspectRatio_widescreen", none,
         "Set aspect ratio to Widescreen"},
        {A::setAspectRatio(UserAspectRatio::fourFive), "setAspectRatio_fourFive", none, "Set aspect ratio to 4:5"},
        {A::setAspectRatio(UserAspectRatio::threeFour), "setAspectRatio_threeFour", none, "Set aspect ratio to 3:4"},
        {A::setAspectRatio(UserAspectRatio::fourThree), "setAspectRatio_fourThree", none, "Set aspect ratio to 4:3"},
        {A::setBackgroundMode(PreprocessingBackgroundMode::transparent), "setBackgroundMode_transparent", none,
         "Transparent background"},
        {A::setBackgroundMode(PreprocessingBackgroundMode::black), "setBackgroundMode_black", none, "Black background"},
        {A::setBackgroundMode(PreprocessingBackgroundMode::white), "setBackgroundMode_white", none, "White background"},
        {A::settings(), "settings", "toolbar.settings", "Settings"},
        {A::settings(SettingsTab::general), "settings_general", "toolbar.settings", "Settings"},
        {A::settings(SettingsTab::coupon), "settings_coupon", "toolbar.settings", "Settings"},
        {A::settings(SettingsTab::openai), "settings_openai", "toolbar.enterAPIKey.openai", "Settings"},
        {A::settings(SettingsTab::google), "settings_google", "toolbar.enterAPIKey.google", "Settings"},
        {A::settings(SettingsTab::runway), "settings_runway", "toolbar.enterAPIKey.runway", "Settings"},
        {A::settings(SettingsTab::wavespeed), "settings_wavespeed", "toolbar.settings", "Settings"},
        {A::selectCanvasTool(CanvasTool::pointer), "selectCanvasTool_pointer", "toolbar.tool.pointer", "Select (V)"},
        {A::selectCanvasTool(CanvasTool::hand), "selectCanvasTool_hand", none, "Hand tool (H)"},
        {A::selectCanvasTool(CanvasTool::text), "selectCanvasTool_text", "toolbar.tool.text", "Text tool (T)"},
        {A::selectCanvasTool(CanvasTool::marker), "selectCanvasTool_marker", "toolbar.tool.marker", "Draw (D)"},
        {A::selectCanvasTool(CanvasTool::arrow), "selectCanvasTool_arrow", none, "Arrow tool"},
        {A::selectCanvasTool(CanvasTool::line), "selectCanvasTool_line", none, "Line tool"},
        {A::selectCanvasTool(CanvasTool::frame), "selectCanvasTool_frame", none, "Frame tool"},
        {A::selectCanvasTool(CanvasTool::note), "selectCanvasTool_note", none, "Sticky note"},
        {A::selectCanvasTool(CanvasTool::eraser), "selectCanvasTool_eraser", none, "Eraser (E)"},
        {A::selectCanvasTool(CanvasTool::laser), "selectCanvasTool_laser", none, "Laser pointer"},
        {A::selectCanvasTool(CanvasTool::highlight), "selectCanvasTool_highlight", none, "Highlight"},
        {A::selectCanvasTool(CanvasTool::shapes), "selectCanvasTool_shapes", none, "Shape tool"},
        {A::selectGeoShape(GeoShapeType::rectangle), "selectGeoShape_rectangle", none, "Rectangle"},
        {A::selectGeoShape(GeoShapeType::arrowRight), "selectGeoShape_arrowRight", none, "Arrow Right"},
        {A::selectGeoShape(GeoShapeType::xBox), "selectGeoShape_xBox", none, "X Box"},
        {A::selectGeoShape(GeoShapeType::checkBox), "selectGeoShape_checkBox", none, "Check Box"},
        {A::selectColor(CanvasColor::black), "selectColor_black", none, "Black"},
        {A::selectColor(CanvasColor::yellow), "selectColor_yellow", none, "Yellow"},
        {A::selectCanvasPage(kPage), "selectCanvasPage_page:2", none, "Switch to Moodboard"},
        {A::duplicateCanvasPage(kPage), "duplicateCanvasPage_page:2", none, "Duplicate Moodboard"},
        {A::deleteCanvasPage(kPage), "deleteCanvasPage_page:2", none, "Delete Moodboard"},
        {A::renameCanvasPage(kPage, "Final"), "renameCanvasPage_page:2_Final", none, "Rename Moodboard"},
        {A::moveCanvasPageUp(kPage), "moveCanvasPageUp_page:2", none, "Move Moodboard up"},
        {A::moveCanvasPageDown(kPage), "moveCanvasPageDown_page:2", none, "Move Moodboard down"},
        // The plain cases.
        {A::export_(), "export", "toolbar.export", "Export selected items"},
        {A::sidebar(), "sidebar", "toolbar.toggleSidebar", "Toggle sidebar"},
        {A::insertMedia(), "insertMedia", "toolbar.insertMedia", "Insert image or video"},
        {A::createCanvasPage(), "createCanvasPage", none, "Create new canvas page"},
        {A::undo(), "undo", none, "Undo (⌘Z)"},
        {A::redo(), "redo", none, "Redo (⌘⇧Z)"},
        {A::zoomIn(), "zoomIn", "toolbar.zoomIn", "Zoom in"},
        {A::zoomOut(), "zoomOut", "toolbar.zoomOut", "Zoom out"},
        {A::zoomToFit(), "zoomToFit", "toolbar.zoomToFit", "Zoom to fit all content"},
        {A::pauseAllVideos(), "pauseAllVideos", "toolbar.playPause", "Play/pause all videos"},
    };
    // The checks are EXPECTs, so one wrong row does not hide the rows after it, and one wrong
    // string does not hide the other two.
    for (const TextRow& row : rows) {
        // The loop reports the same source lines for each row, so the expected id is what tells
        // which row failed.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.action.id(), row.id);
        // Compares two optionals: an empty one equals only another empty one. Giving an identifier
        // to an action listed with none therefore fails here until its row is updated.
        EXPECT_EQ(row.action.accessibilityIdentifier(), row.accessibilityIdentifier);
        EXPECT_EQ(row.action.helpText(), row.helpText);
    }
}

// Covers the shapes and colours that the large table above leaves out; rectangle, arrowRight,
// xBox, checkBox, black and yellow are checked there.
TEST(ToolbarActionTest, ShapeAndColourHelpTextsSpellEveryCase) {
    // The texts are written out instead of being derived from the case names, so a fault in
    // splitting a name such as arrowLeft into "Arrow Left" shows up.
    const std::vector<std::pair<GeoShapeType, std::string>> shapes{
        {GeoShapeType::ellipse, "Ellipse"},
        {GeoShapeType::triangle, "Triangle"},
        {GeoShapeType::diamond, "Diamond"},
        {GeoShapeType::pentagon, "Pentagon"},
        {GeoShapeType::hexagon, "Hexagon"},
        {GeoShapeType::octagon, "Octagon"},
        {GeoShapeType::star, "Star"},
        {GeoShapeType::rhombus, "Rhombus"},
        {GeoShapeType::cloud, "Cloud"},
        {GeoShapeType::trapezoid, "Trapezoid"},
        {GeoShapeType::arrowLeft, "Arrow Left"},
        {GeoShapeType::arrowUp, "Arrow Up"},
        {GeoShapeType::arrowDown, "Arrow Down"},
        {GeoShapeType::heart, "Heart"},
    };
    for (const auto& [shape, text] : shapes) {
        EXPECT_EQ(A::selectGeoShape(shape).helpText(), text);
        // Here the expected id is built from caseName, so this checks that the two agree and not
        // how the name is spelled. The literal ids in the first table do the latter.
        EXPECT_EQ(A::selectGeoShape(shape).id(), "selectGeoShape_" + std::string(caseName(shape)));
    }
    const std::vector<std::pair<CanvasColor, std::string>> colors{{CanvasColor::white, "White"},
                                                                  {CanvasColor::blue, "Blue"},
                                                                  {CanvasColor::green, "Green"},
                                                                  {CanvasColor::red, "Red"}};
    for (const auto& [color, text] : colors) {
        EXPECT_EQ(A::selectColor(color).helpText(), text);
    }
}

// A popover action has no texts of its own: the accessibility identifier follows from the
// provider's kind, and the help text is the provider's label.
TEST(ToolbarActionTest, PopoverTextsFollowTheProvider) {
    // The second member is optional because a popover of kind other has no accessibility
    // identifier.
    const std::vector<std::pair<ToolbarPopoverKind, std::optional<std::string>>> kinds{
        {ToolbarPopoverKind::geoShape, "toolbar.shapesPopover"},
        {ToolbarPopoverKind::colorPicker, "toolbar.colorPopover"},
        {ToolbarPopoverKind::aspectRatio, "toolbar.aspectRatio"},
        {ToolbarPopoverKind::backgroundMode, "toolbar.backgroundMode"},
        {ToolbarPopoverKind::moreServices, "toolbar.moreServices"},
        {ToolbarPopoverKind::other, std::nullopt},
    };
    for (const auto& [kind, identifier] : kinds) {
        // The provider is made fresh for each kind and handed over as a shared_ptr, so the action
        // keeps it alive after this statement. The percent sign in the label would be damaged or
        // misread if the text went through a formatting call.
        const auto action = A::popover(std::make_shared<FakePopoverProvider>(kind, std::nullopt, "Aspect %"));
        EXPECT_EQ(action.accessibilityIdentifier(), identifier);
        // The label is the help text as it is, never a format.
        EXPECT_EQ(action.helpText(), "Aspect %");
        // Only the prefix can be written as a literal. The rest depends on the provider object, as
        // the equality test below shows by comparing the ids of two providers.
        EXPECT_TRUE(action.id().starts_with("popover_"));
    }
}

// Most payloads are compared in full. Two cases are not: generate ignores the model's display
// name, and a popover is identified by its provider object and not by what that provider looks
// like.
TEST(ToolbarActionTest, EqualityAndHashingFollowTheIdentityRules) {
    // Both providers are built with the same defaults, so nothing but their being separate objects
    // can tell them apart.
    const auto provider = std::make_shared<FakePopoverProvider>();
    const auto otherProvider = std::make_shared<FakePopoverProvider>();
    const auto image = RuckOperation::generateImage();
    // A pair of actions and whether they must be equal; what names the rule that the row stands
    // for.
    struct Row {
        const char* what;
        ToolbarAction a, b;
        bool equal;
    };
    // For generate, the model id decides: "m1" named "One" equals "m1" named "Uno", "m1" differs
    // from "m2", and a present id differs from an absent one. Two absent ids are equal even if one
    // of them comes with a name. For pages the id is not enough: the same id with the name "Other"
    // makes a different action. The same page in two different cases is unequal too, so the case
    // itself takes part.
    const std::vector<Row> rows{
        {"generate: model name takes no part", A::generate(image, APIService::waveSpeed, "m1", "One"),
         A::generate(image, APIService::waveSpeed, "m1", "Uno"), true},
        {"generate: two absent model ids", A::generate(image, APIService::runway),
         A::generate(image, APIService::runway, std::nullopt, "Named"), true},
        {"generate: present and absent model id", A::generate(image, APIService::waveSpeed, "m1"),
         A::generate(image, APIService::waveSpeed), false},
        {"generate: different model ids", A::generate(image, APIService::waveSpeed, "m1"),
         A::generate(image, APIService::waveSpeed, "m2"), false},
        {"generate: transition counts", A::generate(RuckOperation::generateTransition(2), APIService::runway),
         A::generate(RuckOperation::generateTransition(3), APIService::runway), false},
        {"generate: service", A::generate(image, APIService::runway), A::generate(image, APIService::gemini), false},
        {"popover: same provider", A::popover(provider), A::popover(provider), true},
        {"popover: equal-looking providers", A::popover(provider), A::popover(otherProvider), false},
        {"tolms model: every field", A::tolmsGenerate({"a", "A", false}), A::tolmsGenerate({"a", "A", true}), false},
        {"toggle value", A::setToggleOption(ToggleOption::resolution, true),
         A::setToggleOption(ToggleOption::resolution, false), false},
        {"settings without and with a tab", A::settings(), A::settings(SettingsTab::general), false},
        {"rename: new name", A::renameCanvasPage(kPage, "a"), A::renameCanvasPage(kPage, "b"), false},
        {"page: every field", A::selectCanvasPage(kPage),
         A::selectCanvasPage(Page{.id = kPage.id, .name = "Other", .index = 1, .indexKey = "a2"}), false},
        {"same payload, other case", A::selectCanvasPage(kPage), A::deleteCanvasPage(kPage), false},
        {"plain cases", A::undo(), A::undo(), true},
        {"different plain cases", A::undo(), A::redo(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Comparing the result of == with the flag lets rows that expect true and rows that expect
        // false share one check.
        EXPECT_EQ(row.a == row.b, row.equal);
        // Ids and hashes are compared for equal rows only. Unequal actions may share an id: the
        // two selectCanvasPage rows differ in the page name, but the id holds just the page id, so
        // both read "selectCanvasPage_page:2". An equal id is thus no proof of equal actions.
        // Unequal hashes cannot be demanded either, since a hash may collide.
        if (row.equal) {
            EXPECT_EQ(row.a.id(), row.b.id());
            // Required by the unordered containers: if == ignored the model name but the hash did
            // not, equal actions could land in different buckets and be stored twice.
            EXPECT_EQ(std::hash<ToolbarAction>()(row.a), std::hash<ToolbarAction>()(row.b));
        }
    }
    // Two live providers must give different ids, or widgets and traces that go by id could not
    // tell their popovers apart.
    EXPECT_NE(A::popover(provider).id(), A::popover(otherProvider).id());

    // Five actions go in and three stay: the two generate actions differ only in the ignored name
    // and merge, the two popovers share one provider and merge, and undo stands alone.
    const std::unordered_set<ToolbarAction> set{A::generate(image, APIService::waveSpeed, "m1", "One"),
                                                A::generate(image, APIService::waveSpeed, "m1", "Uno"),
                                                A::popover(provider), A::popover(provider), A::undo()};
    EXPECT_EQ(set.size(), 3U);
}

// The raw strings are the outside form of a tab, so both the spelling and the order of allCases
// are fixed here. A new tab has to be added to this list at its place in that order.
TEST(SettingsTabTest, RawValuesAreExactAndInOrder) {
    const std::vector<std::pair<SettingsTab, std::string_view>> expected{
        {SettingsTab::general, "general"}, {SettingsTab::coupon, "coupon"}, {SettingsTab::openai, "openai"},
        {SettingsTab::google, "google"},   {SettingsTab::runway, "runway"}, {SettingsTab::wavespeed, "wavespeed"}};
    const auto cases = allCases<SettingsTab>();
    // An ASSERT, because the loop below indexes cases by the length of expected and would read
    // past the end if cases were shorter.
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cases[i], expected[i].first);
        // Together with the next check this proves the round trip for each tab: tab to text and
        // the same text back to the tab.
        EXPECT_EQ(rawValue(expected[i].first), expected[i].second);
        EXPECT_EQ(fromRawValue<SettingsTab>(expected[i].second), expected[i].first);
    }
    // Parsing is exact: "OpenAI" differs from "openai" only in case and "general " from "general"
    // only in its trailing space, and both give nullopt instead of a near match.
    for (const std::string_view text : {"OpenAI", "Google", "", "general "}) {
        EXPECT_EQ(fromRawValue<SettingsTab>(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tamsel::ui
