/*
 * Checks that the fit and high-fidelity toggles agree with the settings behind them. The fixture
 * owns one settings store and one media settings object over it, and the tests build their toggles
 * on both, so a write through one side can be read back through the other and in the stored text.
 * The high-fidelity test runs a real generate rule over the same store, which ties the toggle to
 * what the rule decides. Change signals are counted or recorded to pin when observers hear of a
 * write.
 */
#include "generation/toggle_settings.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "generation/generate_enable_rule.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/main_thread.hpp"
#include "platform/read_only_binding.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::generation {
namespace {

using clients::ReferenceFitPolicy;

class ToggleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    // Members are built in this order and destroyed in reverse: the store takes its path from the
    // folder, and the media settings take the store.
    tamsel::testing::TempDir folder;
    platform::SettingsStore userDefaults{folder / "settings.json"};
    clients::MediaDimensionSettings media{userDefaults};
};

TEST_F(ToggleSettingsTest, TheFitToggleStartsAsTheMediaSettingsSay) {
    EXPECT_FALSE(ToggleSettings(userDefaults, media).fitPolicy().get()) << "fill is the default";
    media.setSelectedReferenceFitPolicy(ReferenceFitPolicy::fit);
    const ToggleSettings toggles(userDefaults, media);
    EXPECT_TRUE(toggles.fitPolicy().get());
    EXPECT_FALSE(toggles.hiFi().get());
}

TEST_F(ToggleSettingsTest, TheFitToggleAndTheMediaSettingsFollowEachOther) {
    ToggleSettings toggles(userDefaults, media);
    toggles.setFitPolicy(true);
    EXPECT_EQ(media.selectedReferenceFitPolicy().get(), ReferenceFitPolicy::fit);
    EXPECT_EQ(userDefaults.string("fitPolicy"), "fit");
    toggles.setFitPolicy(false);
    EXPECT_EQ(userDefaults.string("fitPolicy"), "fill");

    media.setSelectedReferenceFitPolicy(ReferenceFitPolicy::fit);
    EXPECT_TRUE(toggles.fitPolicy().get());
    media.setSelectedReferenceFitPolicy(ReferenceFitPolicy::fill);
    EXPECT_FALSE(toggles.fitPolicy().get());

    int mediaChanges = 0;
    sigc::connection counting =
        media.selectedReferenceFitPolicy().changed().connect([&](const ReferenceFitPolicy&) { ++mediaChanges; });
    // The toggle is already false here, so no change signal may fire and the counter stays at 0.
    toggles.setFitPolicy(false);
    counting.disconnect();
    EXPECT_EQ(mediaChanges, 0) << "the same value again changes nothing";
}

TEST_F(ToggleSettingsTest, HiFiIsWrittenWhereTheGenerateRuleReadsIt) {
    // Grants every service, so the flag in the store is the one thing that differs between the
    // rule's answers.
    class AllCredentials : public records::CredentialQuery {
    public:
        bool hasCredential(records::APIService) const override { return true; }
    } credentials;
    const GenerateEnableRule rule(credentials, userDefaults);
    const auto summary = TolmsSummary::fromCounts({{records::Tolm::Kind::text, 1}, {records::Tolm::Kind::image, 1}});
    const auto geminiVideo = [&] {
        return rule.canGenerate(records::APIService::gemini, RuckOperation::generateVideo(), summary.totalCount,
                                summary.byKind);
    };

    ToggleSettings toggles(userDefaults, media);
    // The toolbar reads the rule again when the toggle changes: by then the rule sees the new value.
    std::vector<bool> seenByObservers;
    // Asking the rule inside the callback proves that the store is written before observers are
    // told. The other order would record false, then true.
    sigc::connection observing = platform::ReadOnlyBinding<bool>(toggles.hiFi()).connectChanged([&](bool) {
        seenByObservers.push_back(geminiVideo());
    });
    EXPECT_FALSE(geminiVideo());
    toggles.setHiFi(true);
    EXPECT_TRUE(toggles.hiFi().get());
    EXPECT_TRUE(userDefaults.boolean(jobs::kHighFidelityModeEnabledKey));
    EXPECT_TRUE(geminiVideo());
    toggles.setHiFi(false);
    EXPECT_FALSE(geminiVideo());
    observing.disconnect();
    EXPECT_EQ(seenByObservers, (std::vector<bool>{true, false}));
}

TEST(ToggleOptionTest, ListsResolutionThenFitPolicy) {
    EXPECT_EQ(static_cast<int>(kAllToggleOptions[0]), 0);
    EXPECT_EQ(kAllToggleOptions[1], ToggleOption::fitPolicy);
}

}  // namespace
}  // namespace tamsel::generation
