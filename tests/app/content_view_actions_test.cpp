// The root view's actions over a real canvas web view showing a page that records its calls, and a
// real workspace folder.

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/content_view_actions.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "generation/toggle_settings.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "platform/ui/window_tracking.hpp"
#include "support/temp_dir.hpp"
#include "tolms/models/model_registry.hpp"
#include "ui/toolbar/popover_contents.hpp"
#include "workspace/collections.hpp"

namespace tamsel::app {
namespace {

using nlohmann::json;
using platform::MainThread;
using namespace std::chrono_literals;

// The two documents differ by one shape, so the content of a collection file tells whether the
// canvas was saved over it.
constexpr std::string_view kSaved = R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{}})";
constexpr std::string_view kEdited =
    R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:b":{"typeName":"shape"}}})";

// The page's answer to a load. Its tool "geo" is mirrored as CanvasTool::shapes, which later tests
// use as a mark: still shapes means that the canvas was not reset, no value means that it was.
const json kLoaded = {
    {"success", true},     {"tool", "geo"},
    {"geoShape", "x-box"}, {"color", "red"},
    {"zoom", 150},         {"pages", {{"pages", json::array()}, {"totalPages", 1}, {"canCreateMore", true}}}};

// Answers every Generate question with what the test set.
struct FixedRule : canvas::GenerationRule {
    bool allows = true;
    bool canGenerate(records::APIService, const records::RuckOperation&, std::size_t,
                     const std::map<records::Tolm::Kind, records::TolmsSummary::Summary>&) const override {
        return allows;
    }
};

// Says the same of every service. It is present by default, so a missing credential does not get
// in the way of what a test is about.
struct FixedCredentials : records::CredentialQuery {
    bool present = true;
    bool hasCredential(records::APIService) const override { return present; }
};

// The default type is an image because most selections here only need to be something a generation
// can take; tests name another type where the type decides.
canvas::TldrawShape shape(std::string id, std::string type = "image") {
    canvas::TldrawShape result;
    result.id = std::move(id);
    result.type = std::move(type);
    return result;
}

// The key follows from the index, so index 1 gives "a1".
canvas::Page page(std::string id, std::int64_t index) {
    return {.id = std::move(id), .name = "Page", .index = index, .indexKey = fmt::format("a{}", index)};
}

// Puts the actions on top of the recording page: the base class brings the view and the
// coordinator, and this fixture adds a workspace on disk, the settings, and replaceable answers
// for the rule and the credentials. Tests set what the page answers with answerWith and read the
// calls it received with pageCalls.
class ContentViewActionsTest : public testing::RecordingPageCanvasTest {
protected:
    void SetUp() override {
        // A fatal failure in the base only leaves the base's own SetUp; without this wrapper the
        // test would go on with a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(RecordingPageCanvasTest::SetUp());
        ASSERT_TRUE(space.createSubfolders());
    }

    // A collection file of that slug on disk, listed.
    void addCollection(const std::string& slug, std::string_view text = kSaved) {
        // The file alone is not enough: the collection can be looked up only after the listing has
        // been refreshed.
        folder.writeFile(space.canvasFilePath(slug).filename(), text);
        refresh();
    }
    void refresh() {
        bool done = false;
        // The completion comes through the main loop and writes to a local variable, so this waits
        // for it before returning.
        collections.refreshCollections([&] { done = true; });
        ASSERT_TRUE(MainThread::runUntil([&] { return done; }, 30s));
    }
    // Searches the latest listing and returns a copy, which does not follow a later rename or
    // refresh. An unknown slug fails the test and gives an empty entry, since an ASSERT is not
    // possible here.
    workspace::CollectionInfo collection(const std::string& slug) {
        for (const auto& info : preferences.availableCollections().get()) {
            if (info.slug == slug) return info;
        }
        ADD_FAILURE() << "no collection " << slug;
        return {};
    }
    std::string activeSlug() { return preferences.preferences().get().activeCollectionSlug; }

    // Opens the active collection on the canvas and waits until its load ended.
    void openAndLoad() {
        // The answer has to be in place before the ready message, which is what lets the load call
        // the page.
        answerWith("kivoLoadSnapshot", kLoaded);
        coordinator.saveSession().open(space, preferences);
        testing::runScript(view, fmt::format("post('{}', 'ready')", canvas::page::messages::EditorStatus::kName));
        ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
        ASSERT_FALSE(state.loadSnapshotFailed.get());
        // Takes away the calls made by the load, so the next look shows only those of the action
        // under test.
        pageCalls();
    }

    // Runs a collection requirement to its end.
    std::expected<void, records::ErrorValue> finish(const std::function<void(ui::CollectionActionDone)>& action) {
        // Empty means that the action has not reported yet, which differs from a reported error.
        // If nothing arrives within the time limit, an error is returned, so callers that expect
        // success fail too.
        std::optional<std::expected<void, records::ErrorValue>> result;
        action([&](std::expected<void, records::ErrorValue> r) { result = std::move(r); });
        EXPECT_TRUE(MainThread::runUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::unexpected(records::ErrorValue{"never finished"}));
    }
    // Counts the calls that read the document from the page, under either of two names, as the
    // sign that a save was attempted. The first element of a recorded call is the function name.
    std::size_t savesAsked(const json& calls) {
        return static_cast<std::size_t>(std::ranges::count_if(
            calls, [](const json& c) { return c[0] == "kivoGetCanvasState" || c[0] == "kivoTakeCanvasState"; }));
    }

    testing::TempDir folder;
    testing::TempDir walkthrough;
    workspace::Workspace space{folder.path()};
    workspace::WorkspacePreferencesStore preferences{space, std::string("test-machine")};
    workspace::CollectionManager collections{space, preferences, walkthrough.path()};
    testing::TempDir settingsFolder;  // apart from the workspace, whose listing would show the file
    platform::SettingsStore defaults{settingsFolder.path() / "defaults.json"};
    clients::MediaDimensionSettings media{defaults};
    generation::ToggleSettings toggles{defaults, media};
    FixedRule rule;
    FixedCredentials credentials;
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<bool> showSidebar{true};
    platform::ui::WindowInteractionManager interactions;
    // A reference into the coordinator of the base class, which is constructed before the members
    // of this fixture.
    canvas::CanvasStateModel& state = coordinator.canvasState();
    std::vector<std::string> started;
    // Each opening of the settings window, with the page asked for at that moment.
    std::vector<std::optional<ui::SettingsTab>> settingsOpened;
    ui::SettingsController settings;
    // Declared last because it is given references to the members above, which must be there first
    // and outlive it.
    ContentViewActions actions{{
        .coordinator = coordinator,
        .collectionManager = collections,
        .preferencesStore = preferences,
        .mediaDimensionSettings = media,
        .toggles = toggles,
        .generationRule = rule,
        .credentials = credentials,
        .consent = consent,
        .showSidebar = showSidebar,
        .windowInteractionManager = interactions,
        .generations = {[this](records::RuckOperation operation, records::APIService service,
                               std::optional<std::string> model) -> std::expected<void, std::string> {
                            // Notes the request instead of running it. A missing model is written
                            // as "-", and the number is the size of the selection at the moment of
                            // the start, as in "gemini image - over 2".
                            started.push_back(
                                fmt::format("{} {} {} over {}", platform::rawValue(service),
                                            operation == records::RuckOperation::generateImage() ? "image" : "other",
                                            model.value_or("-"), state.flattenedSelectedShapes().size()));
                            return {};
                        },
                        [this](std::shared_ptr<const tolms::Model> model) -> std::expected<void, std::string> {
                            started.push_back("library " + model->name());
                            return {};
                        }},
        .settings = &settings,
        .openWorkspaceAction = {},
    }};
};

TEST_F(ContentViewActionsTest, CanvasActionsMirrorTheStateAndCallTheirPageFunction) {
    // Three pages give one with neighbours on both sides and one at each end, which the move cases
    // need.
    state.canvasPages.set({page("page:a", 0), page("page:b", 1), page("page:c", 2)});
    // The calls are compared whole, function name and arguments; an empty array means that the
    // page must not be called at all.
    struct Case {
        const char* what;
        std::function<void()> act;
        json calls;
    };
    // The cases run in order on one state. The second red is sent although red is current already.
    // Renaming turns " \t Board\n " into "Board", and a name of white space, the ideographic space
    // included, calls nothing. Moving page:b from index 1 asks for 2 or 0, while the end pages do
    // not move past the ends. For page:z at index 7 the step up would give 6, which is beyond the
    // three pages, so the last index, 2, is sent.
    const std::vector<Case> cases = {
        {"tool", [&] { actions.setCanvasTool(canvas::CanvasTool::shapes); },
         json::parse(R"([["tldrawSetTool","geo"]])")},
        {"geo kind", [&] { actions.setShapeType(canvas::GeoShapeType::arrowUp); },
         json::parse(R"([["tldrawSetGeoShape","arrow-up"]])")},
        {"colour", [&] { actions.setColor(canvas::CanvasColor::red); }, json::parse(R"([["tldrawSetColor","red"]])")},
        {"the current colour again", [&] { actions.setColor(canvas::CanvasColor::red); },
         json::parse(R"([["tldrawSetColor","red"]])")},
        {"undo", [&] { actions.undo(); }, json::parse(R"([["tldrawUndo"]])")},
        {"redo", [&] { actions.redo(); }, json::parse(R"([["tldrawRedo"]])")},
        {"zoom in", [&] { actions.zoomIn(); }, json::parse(R"([["tldrawZoomIn"]])")},
        {"zoom out", [&] { actions.zoomOut(); }, json::parse(R"([["tldrawZoomOut"]])")},
        {"fit without a selection", [&] { actions.zoomToFit(); }, json::parse(R"([["tldrawZoomToFit"]])")},
        {"fit with a selection",
         [&] {
             // The same action chooses another page function when something is selected. The
             // selection is cleared again so that the following cases start without one.
             state.setSelectedShapes({shape("shape:1")});
             actions.zoomToFit();
             state.setSelectedShapes({});
         },
         json::parse(R"([["tldrawZoomToSelection"]])")},
        {"zoom", [&] { actions.setZoom(250); }, json::parse(R"([["tldrawSetZoom",250]])")},
        {"pause videos", [&] { actions.pauseAllVideos(); }, json::parse(R"([["kivoPauseAllVideos"]])")},
        {"halo", [&] { actions.setCalloutHaloForMedia(true); },
         json::parse(R"([["kivoSetCalloutHaloForMedia",true]])")},
        {"new page", [&] { actions.createCanvasPage(); }, json::parse(R"([["tldrawCreatePage",null]])")},
        {"rename trims", [&] { actions.renameCanvasPage(page("page:b", 1), " \t Board\n "); },
         json::parse(R"([["tldrawRenamePage","page:b","Board"]])")},
        {"rename to white space", [&] { actions.renameCanvasPage(page("page:b", 1), " \n\u3000"); }, json::array()},
        {"first page up", [&] { actions.moveCanvasPageUp(page("page:a", 0)); }, json::array()},
        {"last page down", [&] { actions.moveCanvasPageDown(page("page:c", 2)); }, json::array()},
        {"middle page down", [&] { actions.moveCanvasPageDown(page("page:b", 1)); },
         json::parse(R"([["tldrawMovePage","page:b",2]])")},
        {"middle page up", [&] { actions.moveCanvasPageUp(page("page:b", 1)); },
         json::parse(R"([["tldrawMovePage","page:b",0]])")},
        {"a page beyond the list up", [&] { actions.moveCanvasPageUp(page("page:z", 7)); },
         json::parse(R"([["tldrawMovePage","page:z",2]])")},
    };
    for (const auto& c : cases) {
        c.act();
        // The page runs calls in the order they were made: what it recorded before this look is
        // what the action called.
        EXPECT_EQ(pageCalls(), c.calls) << c.what;
    }
    // The actions also update the mirrored state themselves; the test posts no such change from
    // the page.
    EXPECT_EQ(state.currentTool.get(), canvas::CanvasTool::shapes);
    EXPECT_EQ(state.currentGeoShape.get(), canvas::GeoShapeType::arrowUp);
    EXPECT_EQ(state.currentColor.get(), canvas::CanvasColor::red);
    EXPECT_EQ(state.zoomPercentage.get(), 250);
}

TEST_F(ContentViewActionsTest, BindingsReadTheStateAndSmallRequirementsDoTheirOneThing) {
    state.currentTool.set(canvas::CanvasTool::hand);
    EXPECT_EQ(actions.currentTool().get(), canvas::CanvasTool::hand);
    EXPECT_FALSE(actions.canExport());
    // A group counts as something to export, although it is a container and not an image.
    state.setSelectedShapes({shape("shape:g", "group")});
    EXPECT_TRUE(actions.canExport());

    actions.toggleSidebar();
    EXPECT_FALSE(showSidebar.get());
    // Plays the settings window: it reads the link when it is opened and then clears it. An
    // opening without a page must find no link, and the one for Google must find its tab already
    // set.
    settings.setOpenSettingsAction([this] {
        const auto link = settings.link().get();
        settingsOpened.push_back(link ? std::optional(link->tab) : std::nullopt);
        settings.link().set(std::nullopt);  // as the settings window takes the request
    });
    actions.openSettings(std::nullopt);
    actions.openSettings(ui::SettingsTab::google);
    EXPECT_EQ(settingsOpened, (std::vector<std::optional<ui::SettingsTab>>{std::nullopt, ui::SettingsTab::google}));
    EXPECT_EQ(actions.workspaceName(), folder.path().filename().string());
    // Addresses are compared because the view has to receive the very same objects; a copy would
    // miss later changes.
    EXPECT_EQ(&actions.windowInteractionDetected(), &interactions.interactionDetected);
    EXPECT_EQ(&actions.mediaChoices(), &media);
}

TEST_F(ContentViewActionsTest, ResettingEmptiesWhatThePageMirrorsAndKeepsTheRest) {
    // Each field gets a value that differs from its reset value, so a field that the reset forgets
    // shows up below.
    state.isEditorReady.set(true);
    state.isCanvasDirty.set(true);
    state.setSelectedShapes({shape("shape:1")});
    state.selectionBounds.set(canvas::Rect{1, 2, 3, 4});
    state.placeholderOffsetIndex.set(3);
    state.currentTool.set(canvas::CanvasTool::text);
    state.currentGeoShape.set(canvas::GeoShapeType::star);
    state.currentColor.set(canvas::CanvasColor::blue);
    state.zoomPercentage.set(80);
    state.canvasPages.set({page("page:a", 0)});
    state.currentCanvasPageId.set("page:a");
    state.totalShapeCount.set(12);
    state.canCreateAdditionalCanvasPages.set(false);
    int selectionNotices = 0;
    state.selectedShapesChanged().connect([&](const auto&) { ++selectionNotices; });

    // The second reset finds everything empty already, yet it still has to announce the selection.
    ContentViewActions::resetCanvasState(state);
    ContentViewActions::resetCanvasState(state);

    EXPECT_EQ(selectionNotices, 2) << "the selection notifies on every reset";
    EXPECT_FALSE(state.isEditorReady.get());
    EXPECT_FALSE(state.isCanvasDirty.get());
    EXPECT_TRUE(state.selectedShapes().empty());
    EXPECT_EQ(state.selectionBounds.get(), std::nullopt);
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 0);
    EXPECT_EQ(state.currentTool.get(), std::nullopt);
    EXPECT_EQ(state.currentGeoShape.get(), std::nullopt);
    EXPECT_EQ(state.zoomPercentage.get(), std::nullopt);
    EXPECT_TRUE(state.canvasPages.get().empty());
    EXPECT_EQ(state.currentCanvasPageId.get(), std::nullopt);
    // These three survive the reset: the colour, the shape count and the permission to create
    // pages keep the values set above.
    EXPECT_EQ(state.currentColor.get(), canvas::CanvasColor::blue);
    EXPECT_EQ(state.totalShapeCount.get(), 12);
    EXPECT_FALSE(state.canCreateAdditionalCanvasPages.get());
}

TEST_F(ContentViewActionsTest, SelectingSavesThenResetsThenSwitchesAndRefusesWhatCannotBeLeftOrOpened) {
    addCollection("first");
    addCollection("second");
    // Written directly because its content is no collection. The listing shows it all the same, so
    // it can be picked and has to be refused at that point.
    folder.writeFile(space.canvasFilePath("broken").filename(), "not a collection");
    refresh();
    // The active slug is set first because opening the canvas loads whichever collection is
    // active.
    preferences.setActiveCollectionSlug("first");
    ASSERT_NO_FATAL_FAILURE(openAndLoad());
    answerWith("kivoGetCanvasState", std::string(kEdited));

    // The one that is open already: nothing happens.
    EXPECT_TRUE(finish([&](auto done) { actions.selectCollection(collection("first"), done); }));
    EXPECT_EQ(savesAsked(pageCalls()), 0u);
    EXPECT_EQ(state.currentTool.get(), canvas::CanvasTool::shapes);

    // A file that is no collection: refused before anything is saved.
    const auto broken = finish([&](auto done) { actions.selectCollection(collection("broken"), done); });
    ASSERT_FALSE(broken);
    EXPECT_EQ(savesAsked(pageCalls()), 0u);
    EXPECT_EQ(activeSlug(), "first");
    EXPECT_EQ(state.currentTool.get(), canvas::CanvasTool::shapes);

    // A save that fails keeps the collection open, its canvas untouched, and says so.
    answerWith("kivoGetCanvasState", "Error: the store is gone");
    const auto unsaved = finish([&](auto done) { actions.selectCollection(collection("second"), done); });
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().description, ContentViewActions::kSaveBeforeLeavingFailed);
    EXPECT_EQ(activeSlug(), "first");
    EXPECT_EQ(state.currentTool.get(), canvas::CanvasTool::shapes);

    // Saved, reset, switched.
    answerWith("kivoGetCanvasState", std::string(kEdited));
    // The reset comes only once the file holds the edit.
    std::vector<std::string> order;
    // The reset clears the tool, so this runs in the middle of the reset and looks at the file at
    // that moment. A reset that came before the write would find the old text and be noted as
    // such.
    auto toolConnection = state.currentTool.changed().connect([&](const auto&) {
        const bool saved = folder.readFile(space.canvasFilePath("first").filename()) == kEdited;
        order.push_back(saved ? "reset after the save" : "reset before the save");
    });
    auto slugConnection = preferences.preferences().changed().connect(
        [&](const auto& p) { order.push_back("active " + p.activeCollectionSlug); });
    EXPECT_TRUE(finish([&](auto done) { actions.selectCollection(collection("second"), done); }));
    // Two entries in this order also show that the canvas was reset once and the active collection
    // changed once.
    EXPECT_EQ(order, (std::vector<std::string>{"reset after the save", "active second"}));
    EXPECT_EQ(folder.readFile(space.canvasFilePath("first").filename()), kEdited);
    // Both callbacks refer to local variables, while the state and the preferences outlive the
    // test body, so they are disconnected before it ends.
    toolConnection.disconnect();
    slugConnection.disconnect();
}

TEST_F(ContentViewActionsTest, NothingIsSavedOverACollectionThatDidNotLoad) {
    addCollection("first");
    addCollection("second");
    preferences.setActiveCollectionSlug("first");
    // First a load still running, then one that failed. In both cases the canvas does not hold the
    // collection's content, and saving it would replace a good file.
    for (const bool loading : {true, false}) {
        state.isLoadingSnapshot.set(loading);
        state.loadSnapshotFailed.set(!loading);
        // The previous round ended on "second", so the starting point is set again.
        preferences.setActiveCollectionSlug("first");
        EXPECT_TRUE(finish([&](auto done) { actions.selectCollection(collection("second"), done); }))
            << "loading " << loading;
        EXPECT_EQ(savesAsked(pageCalls()), 0u) << "loading " << loading;
        EXPECT_EQ(activeSlug(), "second");
        EXPECT_EQ(folder.readFile(space.canvasFilePath("first").filename()), kSaved);
    }
}

TEST_F(ContentViewActionsTest, CreatingRenamingAndArchivingSaveTheOpenCanvasOnlyWhenTheyLeaveIt) {
    addCollection("first");
    addCollection("second");
    preferences.setActiveCollectionSlug("first");
    ASSERT_NO_FATAL_FAILURE(openAndLoad());
    answerWith("kivoGetCanvasState", std::string(kEdited));
    // Whether the collection is being left, and whether one loads, at each change of the first:
    // a leave that opens another collection ends only once that one's load has begun, so nothing
    // waiting for the leave goes onto the document that goes.
    std::vector<std::pair<bool, bool>> leaves;
    sigc::connection watch = state.isLeavingCollection.changed().connect(
        [&](bool leaving) { leaves.emplace_back(leaving, state.isLoadingSnapshot.get()); });
    using Leaves = std::vector<std::pair<bool, bool>>;

    // A creation that fails (a name too long for a file name) still saved first; the open
    // collection stays.
    const auto refused = finish([&](auto done) { actions.createCollection(std::string(300, 'x'), done); });
    EXPECT_FALSE(refused);
    EXPECT_EQ(savesAsked(pageCalls()), 1u);
    EXPECT_EQ(activeSlug(), "first");
    // The leave begins and ends without any load, because the open collection stays.
    EXPECT_EQ(leaves, (Leaves{{true, false}, {false, false}}));
    // Cleared so that the later look at the last entry concerns only the leaves that follow.
    leaves.clear();

    // Renaming another collection leaves the open one alone.
    EXPECT_TRUE(finish([&](auto done) { actions.renameCollection(collection("second"), "Other", done); }));
    EXPECT_EQ(savesAsked(pageCalls()), 0u);
    EXPECT_EQ(activeSlug(), "first");

    // Renaming the open one saves it and follows it to its new name, without a reset.
    EXPECT_TRUE(finish([&](auto done) { actions.renameCollection(collection("first"), "Renamed", done); }));
    EXPECT_EQ(savesAsked(pageCalls()), 1u);
    EXPECT_EQ(activeSlug(), workspace::Workspace::slug("Renamed"));
    // The loaded tool is still there: a rename changes the name under the same document, so there
    // is nothing to empty.
    EXPECT_EQ(state.currentTool.get(), canvas::CanvasTool::shapes);
    // The new canvas session of the renamed collection loads it, as the root view does.
    ASSERT_NO_FATAL_FAILURE(openAndLoad());
    answerWith("kivoGetCanvasState", std::string(kEdited));

    // Archiving the open one opens the first remaining one on a reset canvas.
    EXPECT_TRUE(finish([&](auto done) { actions.deleteCollection(collection(activeSlug()), done); }));
    EXPECT_EQ(savesAsked(pageCalls()), 1u);
    ASSERT_EQ(preferences.availableCollections().get().size(), 1u);
    // Of the two collections one is left, and it must be both listed and active.
    EXPECT_EQ(activeSlug(), preferences.availableCollections().get().front().slug);
    EXPECT_EQ(state.currentTool.get(), std::nullopt);
    EXPECT_EQ(leaves.back(), (std::pair{false, true})) << "the leave ended before the next load began";
    // The callback writes to a local list, so it is disconnected before the list goes.
    watch.disconnect();

    // A new one: saved, reset, made active, listed.
    state.currentTool.set(canvas::CanvasTool::hand);
    EXPECT_TRUE(finish([&](auto done) { actions.createCollection("Fresh", done); }));
    EXPECT_EQ(activeSlug(), workspace::Workspace::slug("Fresh"));
    EXPECT_EQ(state.currentTool.get(), std::nullopt);
    EXPECT_EQ(preferences.availableCollections().get().size(), 2u);
}

TEST_F(ContentViewActionsTest, GenerationsWaitForTheConsentAndStartOnTheSelectionOfThatMoment) {
    const auto image = records::RuckOperation::generateImage();
    // Without consent a request is only kept as pending, and there is room for one: the second,
    // with its model, takes the place of the first.
    actions.generate(image, records::APIService::gemini, std::nullopt);
    actions.generate(image, records::APIService::openAI, std::string("gpt-image-1"));
    ASSERT_TRUE(actions.pendingGeneration.get());
    EXPECT_EQ(*actions.pendingGeneration.get(),
              (PendingGeneration{PendingGeneration::Ruck{image, records::APIService::openAI, "gpt-image-1"}}))
        << "a second request replaces the first";
    EXPECT_TRUE(started.empty());

    const ui::TolmsModelReference seedream{.id = "seedream", .name = "Seedream", .isVideo = false};
    // A request for a library model goes into the same single place as one for a service, and
    // replaces it too.
    actions.generate(seedream);
    EXPECT_EQ(*actions.pendingGeneration.get(), PendingGeneration{seedream});

    consent.acknowledge();
    // Nothing selected: nothing starts.
    actions.perform(PendingGeneration{PendingGeneration::Ruck{image, records::APIService::openAI, std::nullopt}});
    EXPECT_TRUE(started.empty());

    state.setSelectedShapes({shape("shape:1"), shape("shape:2", "text")});
    actions.generate(image, records::APIService::gemini, std::nullopt);
    actions.generate(seedream);
    // An id that the catalogue does not know starts nothing, so two starts are counted after three
    // requests.
    actions.generate(ui::TolmsModelReference{.id = "no such model"});
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "gemini image - over 2");
    // Only the prefix is compared, because the rest is the display name from the catalogue.
    EXPECT_TRUE(started[1].starts_with("library ")) << started[1];
}

TEST_F(ContentViewActionsTest, GenerateIsOfferedAsTheSelectionAndTheCatalogueAllow) {
    EXPECT_TRUE(actions.supportedOperations(records::APIService::compose).empty());
    EXPECT_TRUE(actions.supportedOperations(records::APIService::runway)
                    .contains(records::RuckOperation::generateTransition(2)));

    // The drawn shape alone rules out the image generation here: the rule and the credentials both
    // say yes, and the same request is allowed below once the shape is gone. A screenshot is still
    // possible with it.
    state.setSelectedShapes({shape("shape:1"), shape("shape:g", "geo")});
    EXPECT_TRUE(actions.hasGeoShapes());
    EXPECT_FALSE(actions.canGenerate(records::RuckOperation::generateImage(), records::APIService::gemini));
    EXPECT_TRUE(actions.canGenerate(records::RuckOperation::screenshot(), records::APIService::screenshot));

    state.setSelectedShapes({shape("shape:1")});
    EXPECT_TRUE(actions.canGenerate(records::RuckOperation::generateImage(), records::APIService::gemini));
    // Nothing else changes between the two checks, so the answer follows the rule at the time of
    // asking.
    rule.allows = false;
    EXPECT_FALSE(actions.canGenerate(records::RuckOperation::generateImage(), records::APIService::gemini));
    EXPECT_FALSE(actions.canGenerate(ui::TolmsModelReference{.id = "no such model"}));
}

TEST_F(ContentViewActionsTest, TogglesChangeOnlyThroughTheirRequirement) {
    // The binding is taken before the change and must show the new value afterwards, so it reads
    // the setting live.
    const auto hiFi = actions.toggleBinding(generation::ToggleOption::resolution);
    actions.setToggleOption(generation::ToggleOption::resolution, true);
    EXPECT_TRUE(hiFi.get());
    // The change also reaches the stored settings under this key.
    EXPECT_TRUE(defaults.boolean("highFidelityModeEnabled"));

    actions.setToggleOption(generation::ToggleOption::fitPolicy, false);
    EXPECT_FALSE(actions.toggleBinding(generation::ToggleOption::fitPolicy).get());
    // This toggle stands for a choice between two policies: off is fill, on is fit. It is kept in
    // the media settings, so both places have to agree.
    EXPECT_EQ(media.selectedReferenceFitPolicy().get(), clients::ReferenceFitPolicy::fill);
    actions.setToggleOption(generation::ToggleOption::fitPolicy, true);
    EXPECT_EQ(media.selectedReferenceFitPolicy().get(), clients::ReferenceFitPolicy::fit);
}

// A catalogue entry with only what the toolbar reads.
class CatalogueModel : public tolms::Model {
public:
    // Providers and outputs are what the tests vary; the input constraints stay at their defaults.
    CatalogueModel(std::string id, std::set<tolms::ProviderType> providers, tolms::OutputConstraints outputs)
        : id_(std::move(id)), providers_(std::move(providers)), outputs_(std::move(outputs)) {}
    std::string id() const override { return id_; }
    std::string name() const override { return "Model " + id_; }
    std::string version() const override { return "1"; }
    std::string modelIdentifier() const override { return id_; }
    // Returned by reference, as the interface asks, so the constraints have to be members that
    // live as long as the model.
    const tolms::InputConstraints& inputConstraints() const override { return inputs_; }
    const tolms::OutputConstraints& outputConstraints() const override { return outputs_; }
    std::set<tolms::ProviderType> compatibleProviders() const override { return providers_; }

private:
    std::string id_;
    std::set<tolms::ProviderType> providers_;
    tolms::OutputConstraints outputs_;
    tolms::InputConstraints inputs_;
};

TEST(ToolbarCatalogueTest, SaysOfEachModelWhetherWavespeedRunsItAndWhetherItOutputsAVideo) {
    using tolms::OutputElement;
    using tolms::ProviderType;
    // Four entries give three results, because the null one is skipped. The first flag follows
    // from Wavespeed being among the providers, even beside another one, as for "still". The
    // second is true as soon as one of the output choices holds a video: "clip" can give an image
    // or videos and counts as a video model.
    const std::vector<std::shared_ptr<const tolms::Model>> models{
        std::make_shared<CatalogueModel>("still", std::set<ProviderType>{ProviderType::wavespeed, ProviderType::openai},
                                         tolms::OutputConstraints{{OutputElement::image()}}),
        std::make_shared<CatalogueModel>("elsewhere", std::set<ProviderType>{ProviderType::gemini},
                                         tolms::OutputConstraints{{OutputElement::video()}}),
        nullptr,
        std::make_shared<CatalogueModel>(
            "clip", std::set<ProviderType>{ProviderType::wavespeed},
            tolms::OutputConstraints{{OutputElement::image()}, {OutputElement::videos({1, 2})}}),
    };
    EXPECT_EQ(toolbarCatalogue(models), (ui::ModelCatalogue{{"still", "Model still", true, false},
                                                            {"elsewhere", "Model elsewhere", false, true},
                                                            {"clip", "Model clip", true, true}}));
}

TEST(ToolbarCatalogueTest, EveryListedCatalogueModelIsFoundAgainByTheIdTheRootViewResolves) {
    // Follows the path of the toolbar on the real registry: models become catalogue entries, those
    // become buttons, and the id in each button is looked up again.
    const std::vector<ui::ToolbarButtonModel> models =
        ui::waveSpeedButtonModels(toolbarCatalogue(tolms::ModelRegistry::allModels()));
    // The loop below would pass without checking anything if the list were empty.
    ASSERT_FALSE(models.empty()) << "the catalogue has models that Wavespeed runs";
    for (const ui::ToolbarButtonModel& button : models) {
        const auto& reference = button.action.as<ui::ToolbarAction::TolmsGenerate>()->model;
        const auto resolved = tolms::ModelRegistry::model(reference.id);
        // A fatal check, because the lines after it dereference the model.
        ASSERT_NE(resolved, nullptr) << reference.id;
        EXPECT_EQ(resolved->id(), reference.id);
        EXPECT_EQ(resolved->name(), reference.name);
        // The button's flag was worked out when the catalogue was built; it must still agree with
        // the model that the id leads to.
        EXPECT_EQ(resolved->outputConstraints().canOutputVideo(), reference.isVideo) << reference.id;
        EXPECT_TRUE(resolved->compatibleProviders().contains(tolms::ProviderType::wavespeed));
    }
}

}  // namespace
}  // namespace tamsel::app
