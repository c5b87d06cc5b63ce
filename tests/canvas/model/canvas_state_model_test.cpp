/*
 * Checks the model behind the canvas editor by feeding it state and reading back what it derives.
 * Shapes are written as JSON, go through the real shape parser and enter the model through
 * setSelectedShapes; the selection queries, the converted items, their summary and the generation
 * checks then answer from that one selection. A shape the parser rejected would therefore surface
 * here as a wrong selection. Page reports enter separately through apply, and the last test covers
 * the enum spellings without a model.
 */
#include <gtest/gtest.h>

#include "canvas/model/canvas_state_model.hpp"
#include "canvas/model/shape_parser.hpp"
#include "generation/generate_enable_rule.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using records::Tolm;

// GoogleTest builds a new fixture for each test, so a selection or signal connection made in one
// test does not reach the next.
class CanvasStateModelTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so the model is constructed before this call but
    // used only after it.
    void SetUp() override { platform::MainThread::initialize(); }
    CanvasStateModel state;
};

// Carries the fields the parser insists on: a shape lacking id, rotation or props would be dropped
// before it reached the model.
json shapeObject(std::string id, std::string type, json props = json::object()) {
    return {{"id", id}, {"type", type}, {"x", 0}, {"y", 0}, {"rotation", 0}, {"props", props}};
}

// get_ref throws when the JSON value is not an array, so a list with a single shape is spelled
// json::array({...}) by the callers rather than left to brace deduction.
std::vector<TldrawShape> parse(const json& list) {
    return ShapeDataParser::parseShapes(list.get_ref<const json::array_t&>());
}

// Builds {"content":[{"type":"paragraph","content":[{"type":"text","text":...}]}]}. The extra
// brace level around each node is what turns "content" into an array holding one node.
json rich(const char* text) {
    return {{"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

std::vector<std::string> ids(const std::vector<TldrawShape>& shapes) {
    std::vector<std::string> out;
    for (const auto& s : shapes) out.push_back(s.id);
    return out;
}

TEST_F(CanvasStateModelTest, StartsAsTheEditorBeforeItLoads) {
    EXPECT_TRUE(state.isLoadingSnapshot.get());
    EXPECT_TRUE(state.canCreateAdditionalCanvasPages.get());
    EXPECT_EQ(state.mediaPlaybackMode.get(), MediaPlaybackMode::pauseAll);
    // The four values share one expectation, so a failure here does not tell which of them was
    // already set.
    EXPECT_FALSE(state.currentTool.get() || state.currentGeoShape.get() || state.currentColor.get() ||
                 state.zoomPercentage.get());
    EXPECT_TRUE(state.selectedShapes().empty());
    EXPECT_TRUE(state.canvasPages.get().empty());
    EXPECT_FALSE(state.isEditorReady.get());
}

TEST_F(CanvasStateModelTest, NotifiesOnlyRealChangesButEverySelection) {
    int dirty = 0;
    state.isCanvasDirty.changed().connect([&](bool) { ++dirty; });
    // The flag is false in a new model, so storing false is no change and the slot must not run.
    state.isCanvasDirty.set(false);
    EXPECT_EQ(dirty, 0);
    state.isCanvasDirty.set(true);
    EXPECT_EQ(dirty, 1);

    int selections = 0;
    state.selectedShapesChanged().connect([&](const auto&) { ++selections; });
    const auto shapes = parse(json::array({shapeObject("a", "image")}));
    state.setSelectedShapes(shapes);
    // The first read triggers the conversion to Tolm items.
    const Tolm* first = &state.selectedTolms().front();
    // The id is copied because the next selection replaces the converted items that first points
    // into.
    const auto firstId = first->id;
    EXPECT_EQ(state.selectedTolms().front().id, firstId) << "converted once per selection";
    // The very same shapes again: the signal must still fire, bringing the count to 2, and the
    // converted items must be made anew.
    state.setSelectedShapes(shapes);
    EXPECT_EQ(selections, 2);
    EXPECT_NE(state.selectedTolms().front().id, firstId) << "a new selection converts again";
}

TEST_F(CanvasStateModelTest, SelectionQueries) {
    json group = shapeObject("g", "group");
    json innerGroup = shapeObject("g2", "group");
    // The tree is g holding img, txt and g2, with g2 holding line, so the queries have to descend
    // two levels.
    innerGroup["innerShapes"] = json::array({shapeObject("line", "line")});
    group["innerShapes"] = {shapeObject("img", "image"), shapeObject("txt", "text", {{"richText", rich("hi")}}),
                            innerGroup};
    state.setSelectedShapes(parse(json::array({group})));
    // Only the selected group itself is listed; its contents are not selected in their own right.
    EXPECT_EQ(state.selectedShapeIDs(), (std::vector<std::string>{"g"}));
    // Flattening replaces both groups with their contents, depth first and in order, and neither g
    // nor g2 appears in the result.
    EXPECT_EQ(ids(state.flattenedSelectedShapes()), (std::vector<std::string>{"img", "txt", "line"}));
    // No shape in this tree has the type "geo", yet the answer is true, so the query covers more
    // than that one type.
    EXPECT_TRUE(state.hasGeoShapes());

    state.setSelectedShapes(
        parse({shapeObject("labelled", "geo", {{"richText", rich("Label")}}), shapeObject("plain", "geo"),
               shapeObject("emptyText", "text"), shapeObject("sound", "audio")}));
    // Of the four shapes only the geo shape without a label is left out. The text shape without
    // text stays, so missing text alone is not the criterion.
    EXPECT_EQ(ids(state.selectedShapesForExport()), (std::vector<std::string>{"labelled", "emptyText", "sound"}));

    state.setSelectedShapes({});
    EXPECT_FALSE(state.hasGeoShapes());
    EXPECT_TRUE(state.selectedTolms().empty());
    EXPECT_EQ(state.tolmsSummary().totalCount, 0u);
}

TEST_F(CanvasStateModelTest, SummaryCountsItemsByKind) {
    state.setSelectedShapes(parse(
        {shapeObject("a", "image"), shapeObject("b", "image"), shapeObject("t", "text", {{"richText", rich("x")}})}));
    // The summary is derived from the converted selection: two images and one text give a total of
    // 3.
    const auto& summary = state.tolmsSummary();
    EXPECT_EQ(summary.totalCount, 3u);
    EXPECT_EQ(summary.byKind.at(Tolm::Kind::image).count, 2u);
    EXPECT_EQ(summary.byKind.at(Tolm::Kind::text).count, 1u);
    // Kinds that do not occur have no entry at all rather than a count of 0, so a caller must test
    // contains before using at.
    EXPECT_FALSE(summary.byKind.contains(Tolm::Kind::video));
}

TEST_F(CanvasStateModelTest, PagesAreOrderedAndStoredOnlyWhenChanged) {
    int notified = 0;
    state.canvasPages.changed().connect([&](const auto&) { ++notified; });
    // The pages arrive as c, a, b and must be stored as a, b, c. The numbers 2, 0, 1 and the
    // strings a3, a1, a2 describe the same order, so this data does not show which of them decides
    // it. The final false is what canCreateAdditionalCanvasPages must take over from its initial
    // true.
    Pages report{"page:b", {{"page:c", "C", 2, "a3"}, {"page:a", "A", 0, "a1"}, {"page:b", "B", 1, "a2"}}, 3, false};
    state.apply(report);
    ASSERT_EQ(state.canvasPages.get().size(), 3u);
    EXPECT_EQ(state.canvasPages.get()[0].id, "page:a");
    EXPECT_EQ(state.canvasPages.get()[2].id, "page:c");
    EXPECT_EQ(state.currentCanvasPageId.get(), "page:b");
    EXPECT_FALSE(state.canCreateAdditionalCanvasPages.get());
    // Applying the same report again must count as no change, even though its pages are listed in
    // another order than the stored ones.
    state.apply(report);
    EXPECT_EQ(notified, 1);
}

TEST_F(CanvasStateModelTest, LibraryModelsAskOnlyAboutCounts) {
    using tolms::CountRange;
    using tolms::InputElement;
    // CountRange(2, 2) has equal ends, so exactly two images are asked for, next to one text.
    const tolms::InputConstraints oneTextTwoImages{{InputElement::text(), InputElement::images(CountRange(2, 2))}};
    const tolms::InputConstraints oneImage{{InputElement::image()}};

    // An empty selection is turned down even though the second argument says that the key is
    // there.
    EXPECT_FALSE(state.availableTolmsGenerations(oneImage, true)) << "empty selection";
    state.setSelectedShapes(parse(json::array(
        {shapeObject("a", "image"), shapeObject("b", "image"), shapeObject("t", "text", {{"richText", rich("x")}})})));
    EXPECT_TRUE(state.availableTolmsGenerations(oneTextTwoImages, true));
    // The selection does contain an image, but a second image and a text are left over. The counts
    // have to match as a whole; containing what is asked for is not enough.
    EXPECT_FALSE(state.availableTolmsGenerations(oneImage, true));
    EXPECT_FALSE(state.availableTolmsGenerations(oneTextTwoImages, false)) << "no WaveSpeed key";

    json group = shapeObject("g", "group");
    // The group holds the single image that oneImage asks for plus an audio shape, so a refusal
    // here is due to the audio and not to a missing image.
    group["innerShapes"] = {shapeObject("i", "image"), shapeObject("s", "audio")};
    state.setSelectedShapes(parse(json::array({group})));
    EXPECT_FALSE(state.availableTolmsGenerations(oneImage, true)) << "audio blocks generation";
}

// A catalogue model that accepts exactly what it is given.
class CountingModel : public tolms::Model {
public:
    explicit CountingModel(tolms::InputConstraints accepted) : accepted_(std::move(accepted)) {}
    std::string id() const override { return "counting"; }
    std::string name() const override { return "Counting"; }
    std::string version() const override { return "1"; }
    std::string modelIdentifier() const override { return "counting"; }
    std::vector<std::string> aliases() const override { return {"counting"}; }
    // Hands out a reference to a member, so the model has to outlive whatever reads its
    // constraints.
    const tolms::InputConstraints& inputConstraints() const override { return accepted_; }
    const tolms::OutputConstraints& outputConstraints() const override { return outputs_; }
    // The set is empty, and the test below still expects generation to be available, so the check
    // does not depend on this list.
    std::set<tolms::ProviderType> compatibleProviders() const override { return {}; }

private:
    tolms::InputConstraints accepted_;
    tolms::OutputConstraints outputs_;
};

// Stands in for the credential store. It gives the same answer for any service and notes which one
// was asked for, so the test can check the question as well as the effect of the answer.
struct WaveSpeedKey : records::CredentialQuery {
    bool stored = true;
    // Mutable because hasCredential is const in the interface but has to record the call.
    mutable std::vector<records::APIService> asked;
    bool hasCredential(records::APIService service) const override {
        asked.push_back(service);
        return stored;
    }
};

TEST_F(CanvasStateModelTest, CatalogueModelsNeedTheWaveSpeedKey) {
    using tolms::CountRange;
    using tolms::InputElement;
    const CountingModel model{{{InputElement::text(), InputElement::images(CountRange(2, 2))}}};
    WaveSpeedKey key;

    EXPECT_FALSE(state.availableTolmsGenerations(model, key)) << "empty selection";
    // The selection is checked before the credential store is consulted; with the opposite order
    // this list would hold an entry.
    EXPECT_TRUE(key.asked.empty()) << "an empty selection reads no key";

    state.setSelectedShapes(parse(json::array(
        {shapeObject("a", "image"), shapeObject("b", "image"), shapeObject("t", "text", {{"richText", rich("x")}})})));
    EXPECT_TRUE(state.availableTolmsGenerations(model, key));
    // Exactly one lookup, for waveSpeed. The list is never cleared, so this comparison has to come
    // before the further calls, which may add to it.
    EXPECT_EQ(key.asked, std::vector<records::APIService>{records::APIService::waveSpeed});
    key.stored = false;
    EXPECT_FALSE(state.availableTolmsGenerations(model, key)) << "no WaveSpeed key";

    // With the key back in place, the refusal below can only come from the counts: one image
    // against one text and two images.
    key.stored = true;
    state.setSelectedShapes(parse(json::array({shapeObject("a", "image")})));
    EXPECT_FALSE(state.availableTolmsGenerations(model, key)) << "one image is not what the model takes";
}

TEST_F(CanvasStateModelTest, DrawingAndAudioShapesLeaveOnlyTheScreenshot) {
    using records::APIService;
    using records::RuckOperation;
    // Says yes to every service, so no refusal in this test can be blamed on a missing key.
    struct AllKeys : records::CredentialQuery {
        bool hasCredential(APIService) const override { return true; }
    } keys;
    // Declared before the settings store so that it is destroyed after it; the store's file lies
    // in this folder.
    testing::TempDir folder;
    platform::SettingsStore userDefaults(folder / "settings.json");
    const generation::GenerateEnableRule rule(keys, userDefaults);
    const json image = shapeObject("i", "image");
    const json text = shapeObject("t", "text", {{"richText", rich("x")}});

    state.setSelectedShapes(parse({image, text}));
    // The baseline for the loop below: image and text alone allow this operation with the same
    // rule and keys.
    EXPECT_TRUE(state.availableRuckGenerations(RuckOperation::generateImage(), APIService::openAI, rule));
    EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::generateTransition(2), APIService::runway, rule))
        << "the rule still decides: one image is no transition";

    json drawingInGroup = shapeObject("g", "group");
    // The drawing sits one level down, so a check of the top-level shapes alone would miss it.
    drawingInGroup["innerShapes"] = json::array({shapeObject("d", "draw")});
    for (const json& blocker : {shapeObject("s", "audio"), drawingInGroup}) {
        // Image and text stay the same as in the accepted selection above, so the added shape is
        // the one thing that can change the answers.
        state.setSelectedShapes(parse({image, text, blocker}));
        EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::generateImage(), APIService::openAI, rule));
        EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::generateText(), APIService::gemini, rule));
        EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::generateVideo(), APIService::waveSpeed, rule));
        EXPECT_TRUE(state.availableRuckGenerations(RuckOperation::screenshot(), APIService::screenshot, rule));
        EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::screenshot(), APIService::openAI, rule))
            << "a screenshot is still only the screenshot service's";
    }

    state.setSelectedShapes({});
    // Even a screenshot needs something selected.
    EXPECT_FALSE(state.availableRuckGenerations(RuckOperation::screenshot(), APIService::screenshot, rule));
}

// The editor's strings differ from the C++ names in places: "geo" is shapes, "draw" is marker and
// "select" is pointer. Matching is exact, including case and hyphens, so "Red" and "xBox" give
// nullopt instead of a near match.
TEST(CanvasEnums, RawValuesOfTheEditor) {
    EXPECT_EQ(fromRawValue<CanvasTool>("geo"), CanvasTool::shapes);
    EXPECT_EQ(fromRawValue<CanvasTool>("draw"), CanvasTool::marker);
    EXPECT_EQ(fromRawValue<CanvasTool>("select"), CanvasTool::pointer);
    EXPECT_EQ(fromRawValue<CanvasTool>("lasso"), std::nullopt);
    EXPECT_EQ(fromRawValue<GeoShapeType>("x-box"), GeoShapeType::xBox);
    EXPECT_EQ(fromRawValue<GeoShapeType>("xBox"), std::nullopt);
    EXPECT_EQ(fromRawValue<CanvasColor>("Red"), std::nullopt);
    EXPECT_EQ(rawValue(GeoShapeType::arrowDown), "arrow-down");
    EXPECT_EQ(rawValue(MediaPlaybackMode::playSelected), "playSelected");
    EXPECT_EQ(fromRawValue<MediaPlaybackMode>("pauseselected"), std::nullopt);
}

}  // namespace
}  // namespace tamsel::canvas
