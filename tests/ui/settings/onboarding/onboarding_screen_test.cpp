/*
 * Checks the rules and fixed content behind the onboarding screens as plain values, with no flow
 * and no widgets. screensToShow turns the stored agreement, the discovery status and the
 * credential flag into an ordered list of screens, and viewModel turns each screen into its texts,
 * features and rows of controls. The ids and the equality of those rows are pinned too.
 */
#include "ui/settings/onboarding/onboarding_screen.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

using Screens = std::vector<OnboardingScreen>;
using Interaction = OnboardingInteractionViewModel::Interaction;
using ButtonType = OnboardingInteractionButtonModel::ButtonType;

class OnboardingScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    testing::TempDir folder;
    platform::SettingsStore store{folder.path() / "defaults.json"};
};

TEST_F(OnboardingScreenTest, TheLegalScreenComesFirstAndTheWelcomeScreenOnlyWithoutCredentialOrSeenHint) {
    struct Case {
        bool agreed;
        bool credential;
        bool seen;
        Screens screens;
    };
    // The legal screen depends on the agreement alone, while the welcome screen needs both the
    // credential and the seen hint to be missing. So {false, true, false} gives only the legal
    // screen and {true, false, false} only the welcome screen.
    const Case cases[] = {
        {false, false, false, {OnboardingScreen::legal, OnboardingScreen::welcome}},
        {false, true, false, {OnboardingScreen::legal}},
        {false, false, true, {OnboardingScreen::legal}},
        {true, false, false, {OnboardingScreen::welcome}},
        {true, true, false, {}},
        {true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.agreed << c.credential << c.seen);
        LegalAgreementState legal{store};
        GlobalFeatureDiscoveryState discovery{feature_key::onboarding, store};
        // The rows share one store, so each sets both values outright instead of relying on a
        // fresh start. A timestamp of 1.0 already counts as agreed, and nullopt takes an earlier
        // agreement back.
        legal.setAgreementTimestamp(c.agreed ? std::optional(1.0) : std::nullopt);
        discovery.setStatus(c.seen ? FeatureDiscoveryStatus::seen : FeatureDiscoveryStatus::unseen);
        EXPECT_EQ(screensToShow(c.credential, discovery, legal), c.screens);
    }
}

TEST_F(OnboardingScreenTest, TheLegalMessageLinksTheFiveDocumentsWithUnbrokenLinkTexts) {
    const OnboardingScreenViewModel legal = viewModel(OnboardingScreen::legal);
    EXPECT_EQ(legal.tagline, "Let's get you creating!");
    EXPECT_EQ(legal.titleImageName, "TamselLogo");
    EXPECT_EQ(legal.titleImageAccessibility, "Tamsel");
    EXPECT_TRUE(legal.features.empty());
    EXPECT_TRUE(legal.interactions.empty());
    // Only the end of the message is fixed. The no-break spaces (U+00A0) keep a link text of
    // several words from being split across lines, and ordinary spaces would fail here.
    EXPECT_TRUE(legal.message.ends_with(
        "\n\n[Terms\u00A0of\u00A0Service](doc://terms), [Privacy\u00A0Policy](doc://privacy), [EULA](doc://eula), "
        "[Credits\u00A0Policy](doc://credits), [AI\u00A0Processing\u00A0Notice](doc://ai-processing)."));
}

TEST_F(OnboardingScreenTest, TheWelcomeScreenOffersThePassTheKeysAndBrowsingInTwoGroups) {
    const OnboardingScreenViewModel welcome = viewModel(OnboardingScreen::welcome);
    using Feature = OnboardingScreenViewModel::Feature;
    EXPECT_EQ(welcome.features, (std::vector{Feature::freedom, Feature::workflow, Feature::prompting}));
    EXPECT_EQ(featureText(Feature::workflow), "Flexible multi-model workflow");
    // The sizes are asserted first because the lines below index into the groups; a missing row
    // then stops the test instead of reading past the end.
    ASSERT_EQ(welcome.interactions.size(), 2U);
    ASSERT_EQ(welcome.interactions[0].size(), 2U);
    ASSERT_EQ(welcome.interactions[1].size(), 1U);
    // An id joins the prompt, an underscore and the description of the control. For a button that
    // includes its text and its action with any nested one, as in dismiss_settings_google.
    EXPECT_EQ(welcome.interactions[0][0].id(), "Enter Vantapass code and start creating immediately_couponInput");
    EXPECT_EQ(welcome.interactions[0][1].id(),
              "Don't have a Vantapass? Add your API keys in Settings instead_button_button_Enter API "
              "Keys_dismiss_settings_google");
    // This row has no prompt, so its id starts with the bare underscore.
    EXPECT_EQ(welcome.interactions[1][0].id(), "_button_button_or browse the app first_dismiss");
    // The ids name neither primary nor secondary, so the button types need a check of their own.
    EXPECT_EQ(welcome.interactions[0][1].interaction.button->type, ButtonType::primary);
    EXPECT_EQ(welcome.interactions[1][0].interaction.button->type, ButtonType::secondary);
}

TEST_F(OnboardingScreenTest, RowsAreEqualOnlyWithEqualPromptsAndControls) {
    const Interaction browse =
        Interaction::makeButton({.text = "b", .action = OnboardingAction::dismiss(), .type = ButtonType::secondary});
    const OnboardingInteractionViewModel bare{.prompt = std::nullopt, .interaction = browse};
    const OnboardingInteractionViewModel emptyPrompt{.prompt = "", .interaction = browse};
    const OnboardingInteractionViewModel coupon{.prompt = std::nullopt, .interaction = Interaction::couponInput()};
    // A missing prompt and an empty one are different rows. They also look different, since an
    // empty prompt still gets the pale card.
    EXPECT_NE(bare, emptyPrompt);
    EXPECT_NE(bare, coupon);
    EXPECT_EQ(bare, (OnboardingInteractionViewModel{.prompt = std::nullopt, .interaction = browse}));
    EXPECT_EQ(coupon.id(), "_couponInput");
}

}  // namespace
}  // namespace tamsel::ui
