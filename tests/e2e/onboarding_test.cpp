// The first start on a fresh home walks through the onboarding over the main window: the legal
// screen (continue only once the checkbox is ticked), the welcome screen, and "Enter API Keys",
// which opens the settings on the Google page. The next start shows no onboarding.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/fake_http_server.hpp"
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
        const json settings = settingsOnceItIs(
            app, [](const json& state) { return state.value("open", false); }, 20s);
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

bool hasClass(const json& state, const char* key, const char* name) {
    return state.contains(key) && std::ranges::find(state.at(key), json(name)) != state.at(key).end();
}

TEST(OnboardingEndToEnd, ThePassCodeIsTypedIntoTheKeyFieldAndSpacesAreLookedUpAsTheEmptyCode) {
    // No lookup may leave the machine.
    FakeHttpServer coupons;
    TempDir home;
    AppDriver app({home.path(), {{"TAMSEL_COUPON_BASE_URL", coupons.baseUrl()}}, true});
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", 90s));
    std::string error;
    ASSERT_TRUE(found(widgetOnceItIs(app, "onboarding.legalCheckbox", found)));
    ASSERT_TRUE(app.click("onboarding.legalCheckbox", 10s, &error)) << error;
    const auto sensitive = [](const json& state) { return state.value("sensitive", false); };
    ASSERT_TRUE(sensitive(widgetOnceItIs(app, "onboarding.continueButton", sensitive)));
    ASSERT_TRUE(app.click("onboarding.continueButton", 10s, &error)) << error;

    // The key field: a masked line in the capsule, with the button that reveals it.
    const json field = widgetOnceItIs(app, "onboarding.couponInput", found);
    ASSERT_TRUE(found(field));
    EXPECT_TRUE(hasClass(field, "parentClasses", "tamsel-key-capsule")) << field.dump();
    const json toggle = widgetOnceItIs(app, "settings.openai.keyToggle", found);
    EXPECT_EQ(toggle.value("mapped", false), true);
    EXPECT_EQ(toggle.at("icons"), json::array({"view-conceal-symbolic"}));
    EXPECT_EQ(toggle.at("missingIcons"), json::array());

    // Spaces are a code: the empty one that remains is looked up, and its failure shown.
    ASSERT_TRUE(app.type("onboarding.couponInput", "   ", 10s, &error)) << error;
    const json refused = widgetOnceItIs(app, "onboarding.couponError", found);
    ASSERT_TRUE(found(refused)) << "the blank code was not looked up";
    EXPECT_FALSE(refused.value("text", "").empty());
    EXPECT_EQ(refused.at("missingIcons"), json::array());
    const auto red = [](const json& state) { return hasClass(state, "parentClasses", "glow-red"); };
    EXPECT_TRUE(red(widgetOnceItIs(app, "onboarding.couponInput", red)));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "onboarding-pass-code-refused"), 30s));
    EXPECT_TRUE(coupons.requests().empty()) << "the empty code went out";
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
