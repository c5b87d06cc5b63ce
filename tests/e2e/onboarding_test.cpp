// The first start on a fresh home walks through the onboarding over the main window: the legal
// screen (continue only once the checkbox is ticked), the welcome screen, and "Enter API Keys",
// which opens the settings on the Google page. The next start shows no onboarding.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/app_driver.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The widget's state once `ready` holds for it, else the last one seen.
template <class Ready>
json widgetOnceItIs(AppDriver& app, const std::string& name, Ready ready) {
    json state;
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        std::string error;
        const auto answer = app.widgetState(name, 10s, &error);
        if (!answer) return json{{"error", error}};
        state = json::parse(*answer);
        if (ready(state)) break;
        std::this_thread::sleep_for(100ms);
    }
    return state;
}

bool found(const json& state) {
    return state.value("found", false);
}

TEST(OnboardingEndToEnd, AFreshHomeAgreesWelcomesAndOpensTheSettingsThenNeverAgain) {
    TempDir home;
    {
        AppDriver app({home.path(), {}, true});
        ASSERT_TRUE(app.waitForEvent("credentialsLoaded", 90s));
        ASSERT_TRUE(found(widgetOnceItIs(app, "onboarding.legalCheckbox", found)));
        // Continue waits for the checkbox.
        EXPECT_FALSE(widgetOnceItIs(app, "onboarding.continueButton", found).value("sensitive", true));
        std::string error;
        EXPECT_FALSE(app.click("onboarding.continueButton", 10s, &error));
        ASSERT_TRUE(app.click("onboarding.legalCheckbox", 10s, &error)) << error;
        const auto sensitive = [](const json& state) { return state.value("sensitive", false); };
        ASSERT_TRUE(sensitive(widgetOnceItIs(app, "onboarding.continueButton", sensitive)));
        ASSERT_TRUE(app.click("onboarding.continueButton", 10s, &error)) << error;

        ASSERT_TRUE(found(widgetOnceItIs(app, "onboarding.apiKeysButton", found)));
        EXPECT_TRUE(found(widgetOnceItIs(app, "onboarding.couponInput", found)));
        // The settings stay closed while the onboarding is shown.
        EXPECT_EQ(json::parse(app.settingsState(10s).value_or("{}")).value("open", true), false);
        ASSERT_TRUE(app.click("onboarding.apiKeysButton", 10s, &error)) << error;

        const auto gone = [](const json& state) { return !state.value("found", true); };
        EXPECT_TRUE(gone(widgetOnceItIs(app, "onboarding.overlay", gone)));
        json settings;
        for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            settings = json::parse(app.settingsState(10s).value_or("{}"));
            if (settings.value("open", false)) break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(settings.value("open", false), true);
        EXPECT_EQ(settings.value("tab", ""), "google");
        EXPECT_EQ(app.quit(20s), 0);
    }
    {
        AppDriver again({home.path(), {}, true});
        ASSERT_TRUE(again.waitForEvent("credentialsLoaded", 90s));
        // The launch check may open the settings by itself (no credential); the onboarding never shows.
        std::this_thread::sleep_for(2s);
        const auto answer = again.widgetState("onboarding.overlay", 10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(json::parse(*answer).value("found", true));
        EXPECT_EQ(again.quit(20s), 0);
    }
}

}  // namespace
}  // namespace tamsel::testing
