#include "ui/toolbar/services_group_model.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/main_thread.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using records::APIService;
using records::RuckOperation;
using testing::RecordingHandler;
using Services = std::vector<APIService>;

// The models' values change on the main thread; each test runs in a process of its own.
class ServicesGroupFittingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }
};
using BottomToolbarWidthTest = ServicesGroupFittingTest;

// The widths of the worked example: OpenAI 120, Gemini 150, Runway 110.
void reportWidths(ServicesGroupViewModel& model) {
    model.setServiceWidth(APIService::openAI, 120);
    model.setServiceWidth(APIService::gemini, 150);
    model.setServiceWidth(APIService::runway, 110);
}

TEST_F(ServicesGroupFittingTest, ShowsTheServicesThatFitAfterSettingTheMoreGroupAside) {
    struct Row {
        double moreWidth, available;
        Services visible;
        bool more;
    };
    const std::vector<Row> rows{
        {40, 300, {APIService::openAI}, true},
        {40, 420, {APIService::openAI, APIService::gemini}, true},  // 110 left: Runway's 110 does not fit
        {40, 421, {APIService::openAI, APIService::gemini, APIService::runway}, false},
        {0, 380.5, {APIService::openAI, APIService::gemini, APIService::runway}, false},  // no More group yet
        {0, 380, {APIService::openAI, APIService::gemini}, true},  // equal to what is left does not fit
        {40, 100, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.available);
        ServicesGroupViewModel model;
        reportWidths(model);
        model.setMoreButtonWidth(row.moreWidth);
        model.setAvailableWidth(row.available);
        EXPECT_EQ(model.visibleServices.get(), row.visible);
        EXPECT_EQ(model.showMoreButton.get(), row.more);
    }

    ServicesGroupViewModel model;
    reportWidths(model);
    model.setMoreButtonWidth(40);
    model.setAvailableWidth(300);
    EXPECT_EQ(model.overflowServices(), (Services{APIService::gemini, APIService::runway}));
}

TEST_F(ServicesGroupFittingTest, FollowsTheLifecycleOfWidthReports) {
    ServicesGroupViewModel model;
    // Shown whole before any width is handed down, and width reports alone fit nothing.
    reportWidths(model);
    EXPECT_EQ(model.visibleServices.get().size(), 3u);
    EXPECT_FALSE(model.showMoreButton.get());

    // Overflow shows the More group, whose width then takes one more service away.
    model.setAvailableWidth(280);  // 120 + 150 = 270 fit
    EXPECT_EQ(model.visibleServices.get(), (Services{APIService::openAI, APIService::gemini}));
    EXPECT_TRUE(model.showMoreButton.get());
    model.setMoreButtonWidth(40);
    EXPECT_EQ(model.visibleServices.get(), (Services{APIService::openAI}));

    // A shown group that grows refits at once (a key added turns "Enter API key" into buttons).
    model.setAvailableWidth(421);
    ASSERT_EQ(model.visibleServices.get().size(), 3u);
    model.setServiceWidth(APIService::gemini, 200);
    EXPECT_EQ(model.visibleServices.get(), (Services{APIService::openAI, APIService::gemini}));

    // A width of nothing hides every group and leaves the More group as it was.
    model.setAvailableWidth(0);
    EXPECT_TRUE(model.visibleServices.get().empty());
    EXPECT_TRUE(model.showMoreButton.get());

    // A service never measured stops the fitting.
    ServicesGroupViewModel unmeasured;
    unmeasured.setServiceWidth(APIService::openAI, 100);
    unmeasured.setAvailableWidth(1000);
    EXPECT_EQ(unmeasured.visibleServices.get(), (Services{APIService::openAI}));
}

TEST_F(ServicesGroupFittingTest, SmallMovesOfTheBoundWidthAddUp) {
    ServicesGroupViewModel model;
    EXPECT_TRUE(model.offerAvailableWidth(300, 0.5));
    EXPECT_FALSE(model.offerAvailableWidth(300.4, 0.5));
    EXPECT_TRUE(model.offerAvailableWidth(300.6, 0.5));
    EXPECT_FALSE(model.offerAvailableWidth(300.9, 0.5));
    EXPECT_TRUE(model.offerAvailableWidth(301.2, 0.5));  // two moves of 0.3 together
    EXPECT_EQ(model.availableWidth(), 301.2);
}

TEST_F(ServicesGroupFittingTest, EachServiceOffersItsOperationsInItsOrder) {
    RecordingHandler handler;
    const auto operations = [&](APIService service) {
        std::vector<RuckOperation> found;
        for (const ToolbarButtonModel& model : makeServiceButtonModels(service, handler)) {
            const auto* generate = model.action.as<ToolbarAction::Generate>();
            EXPECT_TRUE(generate != nullptr && generate->service == service && !model.text);
            if (generate != nullptr) found.push_back(generate->operation);
        }
        return found;
    };
    EXPECT_EQ(
        operations(APIService::openAI),
        (std::vector{RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo()}));
    EXPECT_EQ(operations(APIService::gemini),
              (std::vector{RuckOperation::generateText(), RuckOperation::generateImage(),
                           RuckOperation::generateTransition(2), RuckOperation::generateVideo()}));
    EXPECT_EQ(operations(APIService::runway),
              (std::vector{RuckOperation::generateImage(), RuckOperation::generateVideo(),
                           RuckOperation::generateTransition(2)}));
    const auto provider = std::make_shared<testing::FakePopoverProvider>();
    const auto waveSpeed = makeServiceButtonModels(APIService::waveSpeed, handler, provider);
    ASSERT_EQ(waveSpeed.size(), 1u);
    EXPECT_EQ(waveSpeed[0].action, ToolbarAction::popover(provider));
    EXPECT_EQ(settingsTab(APIService::gemini), SettingsTab::google);
}

TEST_F(BottomToolbarWidthTest, ServicesGetWhatTheOtherGroupsAndTheMarginLeave) {
    BottomToolbarViewModel model;
    model.setAvailableWidth(500);
    EXPECT_EQ(model.availableWidthForServices.get(), 460);
    model.setSettingsWidth(200);  // arriving after the first computation
    EXPECT_EQ(model.availableWidthForServices.get(), 260);
    model.setAvailableWidth(230);
    EXPECT_EQ(model.availableWidthForServices.get(), 0);

    model.setAvailableWidth(500);
    model.threshold = 0.5;  // a surface of scale 2
    model.setAvailableWidth(500.5);
    EXPECT_EQ(model.availableWidthForServices.get(), 260);
    model.setAvailableWidth(500.6);
    EXPECT_EQ(model.availableWidthForServices.get(), 260.6);
}

}  // namespace
}  // namespace tamsel::ui
