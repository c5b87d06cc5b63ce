// A settings link reaches the running application, as the desktop hands it over when a link is
// opened (a second start of the executable with the link passes it to the first): the settings
// window shows the page the link names, with a pass code when it brings one.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The settings window's state once it matches `expected`, else the last one seen.
json settingsOnceItIs(AppDriver& app, const json& expected) {
    return settingsOnceItIs(
        app, [&expected](const json& state) { return state == expected; }, 60s);
}

// The settings window open on the pass page with `code`, and the page's field holding it, as if
// typed.
void expectPassPageHolding(AppDriver& app, const std::string& code) {
    const json expected{{"open", true}, {"tab", "coupon"}, {"coupon", code}};
    EXPECT_EQ(settingsOnceItIs(app, expected), expected);
    const auto field = waitForWidget(
        app, "settings.coupon.codeInput",
        [&code](const std::optional<json>& read) { return read && read->value("text", "") == code; }, 20s);
    EXPECT_EQ(field ? field->value("text", "") : "", code);
}

TEST(DeepLink, ASecondStartHandsItsLinkToTheRunningApplication) {
    TempDir home;
    // An instance of its own, which a second start with the same name reaches.
    const std::string id = "com.tamsel.test.DeepLink" + std::to_string(getpid());
    AppDriver app({home.path(), {{"TAMSEL_AUTOMATION_APP_ID", id}}});
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", 90s));
    // Without any credential and with no onboarding to show, the settings open on the Google page.
    EXPECT_EQ(settingsOnceItIs(app, {{"open", true}, {"tab", "google"}, {"coupon", ""}}),
              (json{{"open", true}, {"tab", "google"}, {"coupon", ""}}));

    const std::string command = "TAMSEL_AUTOMATION=1 TAMSEL_AUTOMATION_APP_ID=" + id + " '" TAMSEL_EXECUTABLE "'" +
                                " 'tamsel://settings/coupon/AB%252DCD' </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    expectPassPageHolding(app, "AB-CD");

    // Links that are not the application's, or not settings links, change nothing.
    for (const char* link : {"TAMSEL://settings/runway", "https://settings/runway", "tamsel://account/runway",
                             "tamsel://settings/runway%00"}) {
        std::string error;
        ASSERT_TRUE(app.openLink(link, 10s, &error)) << error;
    }
    const json coupon{{"open", true}, {"tab", "coupon"}, {"coupon", "AB-CD"}};
    EXPECT_EQ(settingsOnceItIs(app, coupon), coupon);
    // Line breaks and a right-to-left override in the link's code are no part of it: the field
    // holds the code a person would have typed.
    std::string error;
    ASSERT_TRUE(app.openLink("tamsel://settings/coupon/%250DCO%250ADE%25E2%2580%25AE-2%250D%250A", 10s, &error))
        << error;
    expectPassPageHolding(app, "CODE-2");
    EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "deep-link-code-cleaned"), 10s));

    ASSERT_TRUE(app.openLink("kivo://Settings/openai/ignored", 10s, &error)) << error;
    const json openai{{"open", true}, {"tab", "openai"}, {"coupon", ""}};
    EXPECT_EQ(settingsOnceItIs(app, openai), openai);
    EXPECT_EQ(app.quit(20s), 0);
}

// A link that is not UTF-8 is no link of the application's: the second start refuses it with a
// line of its own and hands on the rest of its command line.
TEST(DeepLink, ASecondStartRefusesALinkThatIsNotUtf8AndPassesOnTheOthers) {
    TempDir home;
    const std::string id = "com.tamsel.test.DeepLinkBytes" + std::to_string(getpid());
    AppDriver app({home.path(), {{"TAMSEL_AUTOMATION_APP_ID", id}}});
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", 90s));
    const json google{{"open", true}, {"tab", "google"}, {"coupon", ""}};
    ASSERT_EQ(settingsOnceItIs(app, google), google);

    const std::filesystem::path log = home / "second-start.log";
    const std::string command = "TAMSEL_AUTOMATION=1 TAMSEL_AUTOMATION_APP_ID=" + id + " '" TAMSEL_EXECUTABLE "'" +
                                " 'tamsel://settings/runway\xff' 'tamsel://settings/openai' </dev/null >'" +
                                log.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string said = home.readFile(log);
    EXPECT_NE(said.find("Refused a link that is not UTF-8: tamsel://settings/runway\\377"), std::string::npos) << said;
    EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
    // The other link arrived.
    const json openai{{"open", true}, {"tab", "openai"}, {"coupon", ""}};
    EXPECT_EQ(settingsOnceItIs(app, openai), openai);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
