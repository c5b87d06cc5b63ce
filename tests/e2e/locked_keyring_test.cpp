// Started in a session whose keyring is locked and asks for its password on a display no one looks
// at, so that it never answers: the window waits for no keyring. The onboarding shows; once it is
// done the controls take input, the settings open on the Google page by themselves (no key is
// known), and a key typed there is checked but cannot be stored: the field says that the keyring
// did not answer. Quitting still ends at once, though keychain calls still wait for the password.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> lockedKeyringSession() {
    return {std::string(TAMSEL_SOURCE_DIR) + "/scripts/with-session.sh", "--locked-keyring", "--keep-data"};
}

bool sensitive(const std::optional<json>& read) {
    return shown(read) && read->value("sensitive", false);
}

TEST(LockedKeyringEndToEnd, TheOnboardingShowsThoughTheKeyringNeverAnswers) {
    TempDir home;
    AppDriver app({home.path(), {}, true, lockedKeyringSession()});
    EXPECT_EQ(app.waitForEvent("credentialsLoaded", 90s), "false") << "the launch waited for the keyring";
    ASSERT_TRUE(sensitive(waitForWidget(app, "onboarding.legalCheckbox", sensitive)));
    std::string error;
    ASSERT_TRUE(app.click("onboarding.legalCheckbox", 10s, &error)) << error;
    EXPECT_TRUE(sensitive(waitForWidget(app, "onboarding.continueButton", sensitive)));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "locked-keyring-onboarding"), 10s));
    EXPECT_EQ(app.quit(30s), 0);
}

TEST(LockedKeyringEndToEnd, TheWindowTakesInputAndTheKeyFieldSaysTheKeyringDidNotAnswer) {
    FakeHttpServer gemini;
    gemini.answer(Route::exact("GET", "/v1beta/models"),
                  Answer::json(200, {{"models", json::array({{{"name", "models/gemini-2.5-flash"}}})}}));
    TempDir home;
    AppDriver app(
        {home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}, false, lockedKeyringSession()});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    EXPECT_EQ(app.waitForEvent("credentialsLoaded", 90s), "false") << "the launch waited for the keyring";
    EXPECT_TRUE(sensitive(waitForWidget(app, "toolbar.zoomIn", sensitive))) << "the controls stayed disabled";

    const auto onGoogle = [](const json& state) {
        return state.value("open", false) && state.value("tab", "") == "google";
    };
    ASSERT_TRUE(onGoogle(settingsOnceItIs(app, onGoogle, 30s))) << "with no key known the settings did not open";
    std::string error;
    ASSERT_TRUE(app.click("settings.aiConsent.checkbox", 10s, &error)) << error;
    ASSERT_TRUE(app.click("settings.aiConsent.acknowledgeButton", 10s, &error)) << error;
    // Reads of keys that were never stored may end before anything asks for the password; a key
    // the provider accepts must be stored, which waits for it.
    waitForWidget(app, "settings.google.keyInput", shown);
    ASSERT_TRUE(app.type("settings.google.keyInput", "AIzaSyE2eLockedKeyring-" + std::string(18, 'k'), 10s, &error))
        << error;
    const auto said = waitForWidget(app, "settings.google.error", [](const std::optional<json>& read) {
        return shown(read) && read->at("text").get<std::string>().find("did not answer") != std::string::npos;
    });
    ASSERT_TRUE(shown(said));
    EXPECT_EQ(said->at("text"),
              "Keychain error - The keyring did not answer. It may be locked and waiting for its password.");
    EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "locked-keyring-google-page"), 10s));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "locked-keyring-window"), 10s));
    EXPECT_EQ(app.quit(30s), 0) << "the keychain call waiting for the password held the quit";
}

}  // namespace
}  // namespace tamsel::testing
