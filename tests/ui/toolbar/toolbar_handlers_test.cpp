/*
 * Checks how a toolbar action travels from a value to its effect on a handler. Most dispatch tests
 * perform actions on a RecordingHandler and compare the strings gathered in its calls with the
 * expected text. Actions that write media settings or flip a popover are followed through
 * observables as well, because they may record nothing. The remaining tests cover which actions a
 * handler may refuse, which operations belong to a service, and a read-only binding over an
 * observable. Handlers are local to the tests, so nothing recorded in one reaches another.
 */
#include "ui/toolbar/toolbar_handlers.hpp"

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
using testing::RecordingHandler;
using A = ToolbarAction;

// Recorded calls print the id, "page:2", and not the name or index, so the rename row shows the
// new name beside the id and never "Moodboard".
const Page kPage{.id = "page:2", .name = "Moodboard", .index = 1, .indexKey = "a2"};

TEST(ToolbarDispatchTest, EveryActionEndsInItsOneHandlerCall) {
    // Each row pairs an action with the exact text it must record. An argument left out prints as
    // "-", as in the generate row without a model and the settings row without a tab. The
    // tolmsGenerate row records the model's id alone; its title and flag leave no trace here.
    const std::vector<std::pair<ToolbarAction, std::string>> rows{
        {A::generate(RuckOperation::generateImage(), APIService::waveSpeed, "m1", "Model One"),
         "generate(generateImage,waveSpeed,m1)"},
        {A::generate(RuckOperation::generateTransition(2), APIService::runway),
         "generate(generateTransition(imageCount: 2),runway,-)"},
        {A::tolmsGenerate({"wavespeed-ai/flux-dev", "FLUX Dev", false}), "generate(wavespeed-ai/flux-dev)"},
        {A::setToggleOption(ToggleOption::fitPolicy, false), "setToggleOption(fitPolicy,false)"},
        {A::settings(), "openSettings(-)"},
        {A::settings(SettingsTab::coupon), "openSettings(coupon)"},
        {A::selectCanvasTool(CanvasTool::marker), "setCanvasTool(marker)"},
        {A::selectGeoShape(GeoShapeType::checkBox), "setShapeType(checkBox)"},
        {A::selectColor(CanvasColor::yellow), "setColor(yellow)"},
        {A::selectCanvasPage(kPage), "selectCanvasPage(page:2)"},
        {A::duplicateCanvasPage(kPage), "duplicateCanvasPage(page:2)"},
        {A::deleteCanvasPage(kPage), "deleteCanvasPage(page:2)"},
        {A::renameCanvasPage(kPage, "Final"), "renameCanvasPage(page:2,Final)"},
        {A::moveCanvasPageUp(kPage), "moveCanvasPageUp(page:2)"},
        {A::moveCanvasPageDown(kPage), "moveCanvasPageDown(page:2)"},
        {A::export_(), "exportSelection()"},
        {A::sidebar(), "toggleSidebar()"},
        {A::insertMedia(), "insertMedia()"},
        {A::createCanvasPage(), "createCanvasPage()"},
        {A::undo(), "undo()"},
        {A::redo(), "redo()"},
        {A::zoomIn(), "zoomIn()"},
        {A::zoomOut(), "zoomOut()"},
        {A::zoomToFit(), "zoomToFit()"},
        {A::pauseAllVideos(), "pauseAllVideos()"},
    };
    for (const auto& [action, call] : rows) {
        SCOPED_TRACE(action.id());
        // A fresh handler for each row keeps the expected list at one entry. Comparing the whole
        // vector catches an extra call as well as a missing or wrong one.
        RecordingHandler handler;
        handler.perform(action);
        EXPECT_EQ(handler.calls, std::vector<std::string>{call});
    }
}

TEST(ToolbarDispatchTest, AspectRatioAndBackgroundModeGoToTheSharedMediaSettings) {
    RecordingHandler handler;
    auto& settings = handler.mediaChoices();
    int ratioChanges = 0;
    // The connection that connect() returns is not kept, yet the count of 1 below needs the
    // callback to run, so the test relies on the subscription outliving that return value.
    settings.selectedAspectRatio().changed().connect([&](UserAspectRatio) { ++ratioChanges; });

    // These go through the free perform(), while other tests call the handler's member, so both
    // ways in are exercised.
    perform(handler, A::setAspectRatio(UserAspectRatio::fourFive));
    perform(handler, A::setBackgroundMode(PreprocessingBackgroundMode::white));

    EXPECT_EQ(settings.selectedAspectRatio().get(), UserAspectRatio::fourFive);
    EXPECT_EQ(settings.selectedBackgroundMode().get(), PreprocessingBackgroundMode::white);
    EXPECT_EQ(ratioChanges, 1);
    // The new values land in the media settings themselves; no handler call may be recorded along
    // the way.
    EXPECT_TRUE(handler.calls.empty());
}

TEST(ToolbarDispatchTest, OpeningAPopoverPerformsItsShowActionOnceAndClosingPerformsNothing) {
    RecordingHandler handler;
    const auto provider =
        std::make_shared<FakePopoverProvider>(ToolbarPopoverKind::geoShape, A::selectCanvasTool(CanvasTool::shapes));
    std::vector<std::string> seen;  // what had happened whenever the popover's state changed
    // Reading calls.size() inside the callback captures the order of events. Had the show action
    // run before the state changed, the first entry would read "open after 1".
    provider->showPopover.changed().connect([&](bool open) {
        seen.push_back(std::string(open ? "open" : "closed") + " after " + std::to_string(handler.calls.size()));
    });

    // The open state lives in the provider, not in the action. The same provider wrapped in a
    // second action below therefore closes what this one opened.
    handler.perform(A::popover(provider));
    EXPECT_TRUE(provider->showPopover.get());
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setCanvasTool(shapes)"});

    handler.perform(A::popover(provider));
    EXPECT_FALSE(provider->showPopover.get());
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setCanvasTool(shapes)"});
    // The state flips first, so observers hear of the opening before the show action runs.
    EXPECT_EQ(seen, (std::vector<std::string>{"open after 0", "closed after 1"}));

    // A provider built without a show action still opens. The size stays at 1 because the only
    // recorded call is the one from the first provider.
    const auto plain = std::make_shared<FakePopoverProvider>();
    handler.perform(A::popover(plain));
    EXPECT_TRUE(plain->showPopover.get());
    EXPECT_EQ(handler.calls.size(), 1U);
}

TEST(ToolbarDispatchTest, OnlyGenerateTolmsGenerateAndExportCanBeDisabled) {
    // These must stay enabled whatever the three flags say. The list is written by hand and
    // nothing enumerates the action kinds, so a new kind is covered only once it is added here.
    const std::vector<ToolbarAction> alwaysEnabled{A::setToggleOption(ToggleOption::resolution, true),
                                                   A::popover(std::make_shared<FakePopoverProvider>()),
                                                   A::setAspectRatio(UserAspectRatio::square),
                                                   A::setBackgroundMode(PreprocessingBackgroundMode::black),
                                                   A::settings(),
                                                   A::selectCanvasTool(CanvasTool::hand),
                                                   A::selectGeoShape(GeoShapeType::star),
                                                   A::selectColor(CanvasColor::red),
                                                   A::selectCanvasPage(kPage),
                                                   A::duplicateCanvasPage(kPage),
                                                   A::deleteCanvasPage(kPage),
                                                   A::renameCanvasPage(kPage, "x"),
                                                   A::moveCanvasPageUp(kPage),
                                                   A::moveCanvasPageDown(kPage),
                                                   A::sidebar(),
                                                   A::insertMedia(),
                                                   A::createCanvasPage(),
                                                   A::undo(),
                                                   A::redo(),
                                                   A::zoomIn(),
                                                   A::zoomOut(),
                                                   A::zoomToFit(),
                                                   A::pauseAllVideos()};
    const auto generate = A::generate(RuckOperation::generateVideo(), APIService::gemini);
    const auto tolmsGenerate = A::tolmsGenerate({"m", "M", true});

    struct Row {
        bool exportable, generatable, tolmsGeneratable;
    };
    // The last two rows set generatable opposite to the other two flags, so an answer for generate
    // taken from either of those would fail.
    for (const Row row :
         {Row{true, true, true}, Row{false, false, false}, Row{false, true, false}, Row{true, false, true}}) {
        RecordingHandler handler;
        handler.exportable = row.exportable;
        handler.generatable = row.generatable;
        handler.tolmsGeneratable = row.tolmsGeneratable;
        EXPECT_EQ(handler.canPerform(A::export_()), row.exportable);
        EXPECT_EQ(handler.canPerform(generate), row.generatable);
        // This one asks through the free canPerform(), which has to follow the handler's flags
        // just as the member does.
        EXPECT_EQ(canPerform(handler, tolmsGenerate), row.tolmsGeneratable);
        for (const ToolbarAction& action : alwaysEnabled) {
            EXPECT_TRUE(handler.canPerform(action)) << action.id();
        }
        // Asking must not perform anything: after 26 questions, three flagged and 23 from the
        // list, the record is still empty.
        EXPECT_TRUE(handler.calls.empty());
    }
}

TEST(SupportedOperationsTest, EachServiceOffersItsOperations) {
    using Set = std::unordered_set<RuckOperation>;
    // Sets make the comparison independent of order. The compose row expects an empty set, so a
    // service without operations is a valid input and not an error.
    const std::vector<std::pair<APIService, Set>> rows{
        {APIService::openAI,
         {RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo()}},
        {APIService::runway,
         {RuckOperation::generateImage(), RuckOperation::generateVideo(), RuckOperation::generateTransition(2)}},
        {APIService::gemini,
         {RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo(),
          RuckOperation::generateTransition(2)}},
        {APIService::waveSpeed, {RuckOperation::generateVideo(), RuckOperation::generateImage()}},
        {APIService::screenshot, {RuckOperation::screenshot()}},
        {APIService::compose, {}},
    };
    for (const auto& [service, operations] : rows) {
        EXPECT_EQ(supportedOperations(service), operations) << records::displayName(service);
    }
}

TEST(ReadOnlyBindingTest, ReadsTheOwnersValueAndHearsOnlyRealChanges) {
    platform::MainThread::initialize();
    platform::Observable<std::optional<CanvasTool>> owned{std::nullopt};
    // The binding is built on owned, which is declared first and is therefore destroyed after it.
    const ReadOnlyBinding<std::optional<CanvasTool>> binding(owned);
    // The callback writes here by reference, so the vector is declared before the connection and
    // outlives it.
    std::vector<std::optional<CanvasTool>> heard;
    auto connection = binding.connectChanged([&](const std::optional<CanvasTool>& tool) { heard.push_back(tool); });

    owned.set(CanvasTool::text);
    // Setting an equal value is no change: three calls to set() give two entries in heard.
    owned.set(CanvasTool::text);
    owned.set(std::nullopt);

    EXPECT_EQ(binding.get(), std::nullopt);
    EXPECT_EQ(heard, (std::vector<std::optional<CanvasTool>>{CanvasTool::text, std::nullopt}));
    connection.disconnect();
}

}  // namespace
}  // namespace tamsel::ui
