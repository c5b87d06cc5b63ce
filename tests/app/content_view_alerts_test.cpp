/*
 * Checks the consent alert's model and the load-failure texts without opening a window. The
 * consent tests put a request into an observable shared with the model, then acknowledge or
 * cancel, and look at what reached the callback and what is still held. The load-failure test
 * compares the complete content for each state with a written-out expectation, so a change of
 * wording or of button order has to be made here as well.
 */
#include "app/content_view_alerts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::app {
namespace {

// Built from the Ruck alternative, while the dialog tests hold a model reference, so both kinds of
// request pass through the same model.
const PendingGeneration kImage{
    PendingGeneration::Ruck{records::RuckOperation::generateImage(), records::APIService::gemini, std::nullopt}};

// Members are initialised in the order they are declared, so the model must stay last: it is built
// from the consent state and the observable, and its callback writes to both vectors.
class ConsentAlertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    testing::TempDir folder;
    platform::SettingsStore defaults{folder.path() / "defaults.json"};
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<std::optional<PendingGeneration>> pending{std::nullopt};
    std::vector<PendingGeneration> handedOver;
    std::vector<std::optional<PendingGeneration>> pendingSeenAtHandOver;
    ConsentAlertModel alert{consent, pending, [this](PendingGeneration generation) {
                                // Notes what is still held at the moment of the call; looking
                                // afterwards could not tell whether the request was cleared before
                                // or after it was handed over.
                                pendingSeenAtHandOver.push_back(pending.get());
                                handedOver.push_back(std::move(generation));
                            }};
};

TEST_F(ConsentAlertTest, AcknowledgingHandsTheHeldRequestOverOnceAfterClearingIt) {
    pending.set(kImage);
    ASSERT_TRUE(alert.isPresented());
    // The box is not ticked yet, so this call must change nothing.
    alert.acknowledge();
    EXPECT_FALSE(consent.isConfirmed()) << "the acknowledge button waits for the checkbox";

    alert.setChecked(true);
    ASSERT_TRUE(alert.canAcknowledge());
    alert.acknowledge();
    EXPECT_EQ(handedOver, std::vector<PendingGeneration>{kImage});
    // One entry, and it is empty: the callback ran once and the request had already been cleared.
    EXPECT_EQ(pendingSeenAtHandOver, std::vector<std::optional<PendingGeneration>>{std::nullopt});
    EXPECT_FALSE(alert.isPresented());

    // A further change of the consent runs nothing again.
    consent.setConfirmConsentTimestamp(std::nullopt);
    // The consent state is changed directly, past the alert, and with nothing held the count has
    // to stay at 1.
    consent.acknowledge();
    EXPECT_EQ(handedOver.size(), 1u);
}

TEST_F(ConsentAlertTest, WithNothingHeldOrOnCancelNothingRuns) {
    // Giving consent with no request waiting must be harmless: no callback, and nothing held
    // afterwards.
    alert.setChecked(true);
    alert.acknowledge();
    EXPECT_TRUE(handedOver.empty());
    EXPECT_EQ(pending.get(), std::nullopt);

    // Takes back the consent stored just above; without this the last check could not show that
    // cancelling stores nothing.
    consent.setConfirmConsentTimestamp(std::nullopt);
    pending.set(kImage);
    alert.cancel();
    EXPECT_EQ(pending.get(), std::nullopt);
    EXPECT_TRUE(handedOver.empty());
    EXPECT_FALSE(consent.isConfirmed()) << "cancelling stores nothing";
}

TEST(LoadFailureAlert, SaysWhatHappenedAndOffersTheNextStep) {
    using B = LoadFailureAlertContent::Button;
    using R = LoadFailureResponse;
    struct Case {
        LoadFailureState state;
        // Compared as a whole: title, message, detail, the buttons in order, and a single
        // response, which in all four cases is also that of the first button.
        LoadFailureAlertContent content;
    };
    // The name contains straight and curly quotation marks, and the message must carry them
    // unchanged inside its own. The detail is the cause, a line break and a fixed sentence; the
    // last two states leave it empty although a cause is passed.
    const Case cases[] = {
        {LoadFailureState::unloadableFileDetected,
         {"Unable to Load Collection",
          "An error occurred while loading the collection \"My \"best\" \xE2\x80\x9Cwork\xE2\x80\x9D\". You may "
          "retry the load, but if the problem persists, please store it in the recovery folder to continue.",
          "Failed to decode snapshot: a \"b\"\nIts file is left as it is, and nothing is saved over it until it loads.",
          {B{"Retry", R::retry}, B{"Store for Recovery", R::store}},
          R::retry}},
        // A load the canvas did not answer in time says nothing of the file: nothing offers to put
        // it away.
        {LoadFailureState::canvasDidNotAnswer,
         {"The Canvas Did Not Answer",
          "The canvas did not answer in time while loading the collection \"My \"best\" "
          "\xE2\x80\x9Cwork\xE2\x80\x9D\". "
          "This does not mean that the collection is damaged: a large collection can take minutes to load on a busy "
          "computer. You may wait longer, or retry the load.",
          "Failed to decode snapshot: a \"b\"\nIts file is left as it is, and nothing is saved over it until it loads.",
          {B{"Wait Longer", R::waitLonger}, B{"Retry", R::retry}},
          R::waitLonger}},
        {LoadFailureState::storedUnloadableFile,
         {"Collection Stored",
          "The collection \"My \"best\" \xE2\x80\x9Cwork\xE2\x80\x9D\" is safely stored in the recovery folder. You "
          "may be able to retrieve your collection after a future app update.",
          "",
          {B{"Continue", R::dismiss}},
          R::dismiss}},
        {LoadFailureState::unloadableFileNoLongerExists,
         {"Collection Not Found",
          "The collection file is no longer on disk. It may have been moved or deleted by another application.",
          "",
          {B{"OK", R::dismiss}},
          R::dismiss}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadFailureAlertContent(c.state, "My \"best\" \xE2\x80\x9Cwork\xE2\x80\x9D",
                                          "Failed to decode snapshot: a \"b\""),
                  c.content)
            << static_cast<int>(c.state);
    }
    // Without a known cause the alert still says that the file is kept.
    EXPECT_EQ(loadFailureAlertContent(LoadFailureState::unloadableFileDetected, "x").detail,
              "Its file is left as it is, and nothing is saved over it until it loads.");
}

}  // namespace
}  // namespace tamsel::app
