/*
 * Tests the model behind a key tab without widgets, against a fake service that holds its answers
 * back until the test releases them. That lets a test look at the model while a load, check or
 * deletion is still running, and type more text in the meantime. The usual path is appear, which
 * asks for the stored key, then edit, which may start a check or a deletion, then answer, which
 * ends the oldest outstanding request. The service's call list shows what the model asked for, and
 * the reports show which outcomes it passed on.
 */
#include "ui/settings/key_tab_model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.hpp"
#include "ui/settings/fake_key_service.hpp"

namespace tamsel::ui {
namespace {

using accounts::ServiceError;
using testing::FakeKeyService;
using KeyType = accounts::Analytics::KeyType;

// These are 40 characters long, above the 37 that the plausibility rule in make demands, and
// differ just in the letter they are filled with.
const std::string kStored = "AIza" + std::string(36, 's');
const std::string kNew = "AIza" + std::string(36, 'n');
const std::string kOther = "AIza" + std::string(36, 'o');

class KeyTabModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    // Every call puts a new service in place, with empty call and answer lists, but the reports go
    // on growing over the whole test. The report callback captures the fixture, so it can still
    // run after the model is gone.
    std::unique_ptr<KeyTabModel> make(bool withAccount = false) {
        service = std::make_shared<FakeKeyService>(withAccount);
        return std::make_unique<KeyTabModel>(
            service,
            KeyTabConfiguration{
                .keyType = KeyType::google,
                .isPlausible = [](std::string_view text) { return text.starts_with("AIza") && text.size() > 37; },
                .report = [this](KeyType type, bool success) { reports.emplace_back(type, success); }});
    }

    std::shared_ptr<FakeKeyService> service;
    std::vector<std::pair<KeyType, bool>> reports;
};

TEST_F(KeyTabModelTest, ShowingTheTabLoadsTheStoredKeyIntoTheFieldAndChecksNothing) {
    auto model = make();
    model->appear();
    EXPECT_TRUE(model->isLoading().get());
    EXPECT_TRUE(model->fieldIsLoading());
    service->answer(kStored);
    EXPECT_EQ(model->apiKey().get(), kStored);
    EXPECT_FALSE(model->isLoading().get());
    EXPECT_TRUE(model->isValid());
    EXPECT_EQ(service->calls, (std::vector<std::string>{"load"}));
    EXPECT_TRUE(reports.empty());
    // The same text typed again (a paste of the stored key) is no new key.
    model->edit(kStored);
    // The edit adds no request because the text equals the key already held.
    EXPECT_TRUE(service->pending.empty());
}

TEST_F(KeyTabModelTest, OnlyATextOfTheRightShapeThatDiffersFromTheHeldKeyIsChecked) {
    auto model = make();
    model->appear();
    service->answer(std::nullopt);
    // The failed load does leave a notSet error in the service; the model holds it back from the
    // error line.
    EXPECT_FALSE(model->keyErrorLine()) << "no key stored is no error to show";
    // The first text has 37 characters, one too few. The second has 40 but the wrong case at the
    // start, and the third fails on both counts.
    for (const std::string& text :
         {"AIza" + std::string(33, 'x'), "aiza" + std::string(36, 'x'), std::string("short")}) {
        model->edit(text);
        EXPECT_TRUE(service->pending.empty()) << text;
    }
    model->edit(kNew);
    ASSERT_EQ(service->calls.back(), "validate " + kNew);
    EXPECT_TRUE(model->isLoading().get());
    service->answer(kNew);
    EXPECT_FALSE(model->isLoading().get());
    // The fake's validate does not store the key, so this holds just when the model hands the
    // accepted result to applyKeyResult.
    EXPECT_EQ(service->key().get(), kNew);
    EXPECT_TRUE(model->isValid());
    EXPECT_EQ(reports, (std::vector<std::pair<KeyType, bool>>{{KeyType::google, true}}));
}

TEST_F(KeyTabModelTest, ARefusedKeyStaysInTheFieldShowsTheErrorAndIsReported) {
    auto model = make();
    model->appear();
    service->answer(kStored);
    model->edit(kNew);
    service->answer(std::nullopt);
    EXPECT_EQ(model->apiKey().get(), kNew);
    EXPECT_FALSE(model->isValid()) << "the refused text glows red, though the stored key stays in use";
    EXPECT_EQ(service->key().get(), kStored);
    ASSERT_TRUE(model->keyErrorLine());
    EXPECT_EQ(model->keyErrorLine()->message(), "Key not found by the service");
    EXPECT_EQ(reports, (std::vector<std::pair<KeyType, bool>>{{KeyType::google, false}}));
    // A corrected text is checked again.
    model->edit(kOther);
    EXPECT_EQ(service->calls.back(), "validate " + kOther);
}

TEST_F(KeyTabModelTest, ShowingTheTabAgainAfterARefusalShowsTheKeyInUse) {
    auto model = make();
    model->appear();
    service->answer(kStored);
    model->edit(kNew);
    service->answer(std::nullopt);
    // A key is held by now, so the fake answers this load at once and changes nothing. Clearing
    // the old refusal is therefore the model's own work.
    model->appear();
    EXPECT_EQ(model->apiKey().get(), kStored);
    EXPECT_FALSE(model->keyErrorLine()) << "the refusal was of a text no longer shown";
    EXPECT_TRUE(model->isValid());

    // What the keyring says is no refusal of a text: it stays.
    const auto locked = ServiceError::keychainError(accounts::KeychainError::error(accounts::keychain_status::locked));
    service->keyError().set(locked);
    model->appear();
    EXPECT_EQ(model->keyErrorLine(), locked);
}

TEST_F(KeyTabModelTest, EmptyingTheFieldDeletesTheKeyAtOnceWithoutReport) {
    auto model = make();
    model->appear();
    service->answer(kStored);
    model->edit("");
    EXPECT_EQ(service->calls.back(), "delete");
    EXPECT_FALSE(model->isLoading().get()) << "a deletion shows no busy glow";
    // The empty text still counts as success: the fake's deletion looks just at whether there is a
    // value, and nullopt would be the failure.
    service->answer("");
    EXPECT_FALSE(service->key().get());
    EXPECT_EQ(model->apiKey().get(), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(KeyTabModelTest, AFailedDeletionShowsItsError) {
    auto model = make();
    model->appear();
    service->answer(kStored);
    model->edit("");
    service->answer(std::nullopt);
    ASSERT_TRUE(model->keyErrorLine());
    EXPECT_TRUE(model->keyErrorLine()->is(ServiceError::Kind::keychainError));
    // The field stays empty as the person left it, although the deletion failed.
    EXPECT_EQ(model->apiKey().get(), "");
}

// Whatever the person leaves in the field while work runs is taken up when it ends.
TEST_F(KeyTabModelTest, TheLatestTextWins) {
    struct Case {
        const char* what;
        std::vector<std::string> typedDuringCheck;
        bool checkAccepted;
        std::vector<std::string> callsAfter;  // after the running check ended
        std::optional<std::string> keyAtEnd;  // once every answer was released (all accepted)
    };
    // When the check of kNew ends, the model compares the field with the key then held. An empty
    // field leads to a deletion and another plausible key to a new check, even if the first was
    // refused. If kOther was typed and then kNew again, the text equals the accepted key and
    // nothing follows. A wrong shape starts nothing either, so kNew stays in use while the field
    // keeps "AIza-short".
    const Case cases[] = {
        {"cleared while checking", {""}, true, {"delete"}, std::nullopt},
        {"cleared then retyped", {"", kOther}, true, {"validate " + kOther}, kOther},
        {"another key typed", {kOther}, false, {"validate " + kOther}, kOther},
        {"back to the text checked", {kOther, kNew}, true, {}, kNew},
        {"a wrong shape left", {"AIza-short"}, true, {}, kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = make();
        model->appear();
        service->answer(kStored);
        model->edit(kNew);
        for (const std::string& text : c.typedDuringCheck) model->edit(text);
        // The two calls are the load and the check of kNew.
        EXPECT_EQ(service->calls.size(), 2U) << "nothing starts while the check runs";
        service->answer(c.checkAccepted ? std::optional<std::string>(kNew) : std::nullopt);
        const std::vector<std::string> after(service->calls.begin() + 2, service->calls.end());
        EXPECT_EQ(after, c.callsAfter);
        while (!service->pending.empty()) service->answer("ok");
        // The "ok" released above means success and nothing more: the fake's validate passes back
        // the key it was asked about, so kOther ends up stored, not "ok".
        EXPECT_EQ(service->key().get(), c.keyAtEnd);
        EXPECT_EQ(model->apiKey().get(), c.typedDuringCheck.back());
    }
}

TEST_F(KeyTabModelTest, TextTypedWhileTheStoredKeyLoadsIsNeitherOverwrittenNorLost) {
    auto model = make();
    model->appear();
    model->edit(kNew);
    EXPECT_EQ(service->calls, (std::vector<std::string>{"load"}));
    // The loaded key becomes the held key but does not replace the typed text. That text differs
    // from it, so its check starts now.
    service->answer(kStored);
    EXPECT_EQ(model->apiKey().get(), kNew);
    EXPECT_EQ(service->calls.back(), "validate " + kNew);
}

TEST_F(KeyTabModelTest, AFigureServiceLoadsItsFiguresAndANewKeyDropsTheFiguresOfTheOldOne) {
    auto model = make(true);
    model->appear();
    // With an account, the model asks for the figures and not for the key. The fake's figures
    // answer also sets the key if none is held.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"figures"}));
    EXPECT_TRUE(model->fieldIsLoading()) << "no key held yet";
    service->answer(kStored);
    EXPECT_EQ(model->apiKey().get(), kStored);
    ASSERT_TRUE(service->accountInfo()->get());
    EXPECT_EQ(service->accountInfo()->get()->tier, kStored);

    model->edit(kNew);
    EXPECT_FALSE(model->fieldIsLoading()) << "a replaced key keeps its colour while the new one is checked";
    // This answer ends the check, and the model then asks for figures again. The fake returns
    // figures it still holds at once, so a request is left waiting here just because the model
    // dropped those of kStored first.
    service->answer(kNew);
    EXPECT_TRUE(model->isLoading().get()) << "the figures are still on their way";
    service->answer(kNew);
    EXPECT_FALSE(model->isLoading().get());
    ASSERT_TRUE(service->accountInfo()->get());
    EXPECT_EQ(service->accountInfo()->get()->tier, kNew);
}

TEST_F(KeyTabModelTest, WorkRunningWhenTheTabGoesAwayStillUpdatesTheService) {
    auto model = make();
    model->appear();
    service->answer(std::nullopt);
    model->edit(kNew);
    // The check is still outstanding when the model is destroyed. Its callback must not depend on
    // the model, yet still has to store the key and send the report.
    model.reset();
    service->answer(kNew);
    EXPECT_EQ(service->key().get(), kNew);
    EXPECT_EQ(reports.size(), 1U);
}

// Counting bytes or code points would give other numbers: the flag is eight bytes and two code
// points but counts as one character, and the e with its combining accent is three bytes and two
// code points.
TEST(PerceivedLength, CountsCharactersAsAPersonSeesThem) {
    EXPECT_EQ(perceivedLength("abc"), 3U);
    EXPECT_EQ(perceivedLength("\xC3\xA9t\xC3\xA9"), 3U);                 // été: two bytes each for é
    EXPECT_EQ(perceivedLength("e\xCC\x81"), 1U);                         // e + combining acute
    EXPECT_EQ(perceivedLength("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1U);  // one flag, two code points
    EXPECT_EQ(perceivedLength(""), 0U);
}

}  // namespace
}  // namespace tamsel::ui
