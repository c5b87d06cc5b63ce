/*
 * Runs OnboardingFlow without widgets, over agreement and discovery state kept in a settings store
 * in a temporary folder. The tests build a flow from a list of screens, drive it with advance,
 * perform, handleOpenURL or back, and read the outcome from the flow's observable values, from the
 * two state objects it shares with the fixture and from the recorded settings requests. Two of
 * them ask screensToShow again afterwards, to see what is still due from the state the flow left
 * behind.
 */
#include "ui/settings/onboarding/onboarding_flow.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

using Screens = std::vector<OnboardingScreen>;

class OnboardingFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    // The callback captures this and the flow works on the fixture's own state, so a flow must not
    // outlive the fixture. The tests keep it as a local variable.
    OnboardingFlow makeFlow(Screens screens) {
        return OnboardingFlow(std::move(screens), discovery, legal,
                              [this](std::optional<SettingsTab> tab) { opened.push_back(tab); });
    }
    Screens due(bool credential = false) const { return screensToShow(credential, discovery, legal); }

    // The order of these members matters: the store needs the folder, and both state objects need
    // the store.
    testing::TempDir folder;
    platform::SettingsStore store{folder.path() / "defaults.json"};
    LegalAgreementState legal{store};
    GlobalFeatureDiscoveryState discovery{feature_key::onboarding, store};
    std::vector<std::optional<SettingsTab>> opened;
};

TEST_F(OnboardingFlowTest, ContinuingFromTheLegalScreenStoresTheAgreementAndShowsTheWelcomeScreen) {
    // On a fresh store both screens are due, so the flow has a welcome screen to move on to.
    OnboardingFlow flow = makeFlow(due());
    ASSERT_EQ(flow.currentScreen().get(), OnboardingScreen::legal);
    EXPECT_FALSE(flow.agreedToLegal().get());
    flow.agreedToLegal().set(true);
    // Read before advance, so the stored time can only be equal or later. Equality has to pass
    // because both readings may give the same value.
    const double before = LegalAgreementState::now();
    flow.advance();
    ASSERT_TRUE(legal.agreementTimestamp().get().has_value());
    EXPECT_GE(*legal.agreementTimestamp().get(), before);
    EXPECT_EQ(flow.currentScreen().get(), OnboardingScreen::welcome);
    // Leaving the legal screen does not end the onboarding, so the hint stays unseen and the
    // welcome screen is still due.
    EXPECT_EQ(discovery.status(), FeatureDiscoveryStatus::unseen);
    EXPECT_EQ(due(), Screens{OnboardingScreen::welcome});
}

TEST_F(OnboardingFlowTest, ContinuingFromTheLastScreenEndsTheOnboarding) {
    // With a single screen in the list, one advance both stores the agreement and finishes the
    // flow, which marks the hint seen.
    OnboardingFlow flow = makeFlow({OnboardingScreen::legal});
    flow.advance();
    EXPECT_TRUE(legal.agreementTimestamp().get().has_value());
    EXPECT_EQ(discovery.status(), FeatureDiscoveryStatus::seen);
    EXPECT_TRUE(due().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(OnboardingFlowTest, ActionsMarkTheHintSeenAndOpenTheSettingsAsAsked) {
    struct Case {
        const char* what;
        OnboardingAction action;
        FeatureDiscoveryStatus status;
        // An empty list means the settings were not opened; a list holding nullopt means they were
        // opened once without a particular tab.
        std::vector<std::optional<SettingsTab>> opened;
    };
    // dismiss can wrap a further action. The chain of two dismissals around settings(openai) marks
    // the hint seen and still opens the settings just once.
    const std::vector<Case> cases{
        {"browse", OnboardingAction::dismiss(), FeatureDiscoveryStatus::seen, {}},
        {"enter API keys",
         OnboardingAction::dismiss(OnboardingAction::settings(SettingsTab::google)),
         FeatureDiscoveryStatus::seen,
         {SettingsTab::google}},
        {"settings alone", OnboardingAction::settings(), FeatureDiscoveryStatus::unseen, {std::nullopt}},
        {"a chain",
         OnboardingAction::dismiss(OnboardingAction::dismiss(OnboardingAction::settings(SettingsTab::openai))),
         FeatureDiscoveryStatus::seen,
         {SettingsTab::openai}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture. Without this reset "settings alone" would find the hint
        // already seen from the case before it.
        discovery.setStatus(FeatureDiscoveryStatus::unseen);
        opened.clear();
        OnboardingFlow flow = makeFlow({OnboardingScreen::welcome});
        flow.perform(c.action);
        EXPECT_EQ(discovery.status(), c.status);
        EXPECT_EQ(opened, c.opened);
        EXPECT_FALSE(legal.agreementTimestamp().get().has_value());
    }
    // Seen for good: the next start without credentials shows no welcome screen.
    const GlobalFeatureDiscoveryState nextStart{feature_key::onboarding, store};
    // A second state object on the same store reads what the last case left there, so that case
    // has to end with the hint seen.
    EXPECT_EQ(nextStart.status(), FeatureDiscoveryStatus::seen);
}

TEST_F(OnboardingFlowTest, DocumentLinksShowTheDocumentAndEveryOtherLinkGoesToTheSystem) {
    struct Case {
        const char* uri;
        std::optional<OnboardingDocument> document;
    };
    const Case cases[] = {
        {"doc://privacy", OnboardingDocument::privacy},
        {"doc://ai-processing", OnboardingDocument::aiProcessing},
        {"DOC://terms", OnboardingDocument::terms},
        {"doc://Terms", std::nullopt},
        {"doc://nothing", std::nullopt},
        {"doc:privacy", std::nullopt},
        {"https://example.com/privacy", std::nullopt},
        {"mailto:A@B.CO?subject=Re:%20x", std::nullopt},
        {"", std::nullopt},
        {"doc://%00", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new flow for each link keeps a document presented by one case from showing up in the
        // next.
        OnboardingFlow flow = makeFlow({OnboardingScreen::legal});
        EXPECT_EQ(flow.handleOpenURL(c.uri), c.document.has_value()) << c.uri;
        EXPECT_EQ(flow.presentedDocument().get(), c.document) << c.uri;
    }
}

TEST_F(OnboardingFlowTest, BackReturnsToTheScreenAsItWasLeft) {
    OnboardingFlow flow = makeFlow(due());
    flow.agreedToLegal().set(true);
    ASSERT_TRUE(flow.handleOpenURL("doc://privacy"));
    // A link inside the document replaces it.
    ASSERT_TRUE(flow.handleOpenURL("doc://eula"));
    EXPECT_EQ(flow.presentedDocument().get(), OnboardingDocument::eula);
    // One step back leaves the documents altogether; it does not return from the EULA to the
    // privacy policy.
    flow.back();
    EXPECT_FALSE(flow.presentedDocument().get().has_value());
    EXPECT_EQ(flow.currentScreen().get(), OnboardingScreen::legal);
    EXPECT_TRUE(flow.agreedToLegal().get());
}

}  // namespace
}  // namespace tamsel::ui
