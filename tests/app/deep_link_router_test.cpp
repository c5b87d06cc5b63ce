/*
 * Follows a deep link from raw text to effect: it is parsed into its host and decoded path parts,
 * the parts are offered to the routes in the order these were added, and the settings route turns
 * them into a requested page. Text the parser refuses gives nullopt and reaches no route, yet
 * handling it still activates the app.
 */
#include "app/deep_link_router.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"
#include "ui/settings/settings_controller.hpp"

namespace tamsel::app {
namespace {

using Parts = std::vector<std::string>;

TEST(DeepLinkRouterTest, LinksBecomeTheirHostAndDecodedPathComponents) {
    struct Case {
        std::string url;
        std::optional<Parts> expected;
    };
    // Splitting comes before decoding, so a%2Fb stays one part, a/b, while a part that is just a
    // slash is dropped like an empty one. Decoding runs once: 50%2525 gives 50%25. The scheme must
    // match in case, and user, port, query and fragment are discarded. The last case passes its
    // length, 25, because the zero byte would otherwise end the string after settings.
    const Case cases[] = {
        {"tamsel://settings", Parts{"settings"}},
        {"tamsel://settings/", Parts{"settings"}},
        {"kivo://settings/openai", Parts{"settings", "openai"}},
        {"tamsel://Settings/runway?tab=google#x", Parts{"Settings", "runway"}},
        {"tamsel://settings//coupon///AB%2DCD", Parts{"settings", "coupon", "AB-CD"}},
        {"tamsel://settings/coupon/50%2525", Parts{"settings", "coupon", "50%25"}},
        {"tamsel://settings/a%2Fb", Parts{"settings", "a/b"}},
        {"tamsel://settings/%2F/google", Parts{"settings", "google"}},
        {"tamsel://user@settings:80/google", Parts{"settings", "google"}},
        {"TAMSEL://settings", std::nullopt},
        {"https://settings/google", std::nullopt},
        {"tamsel:settings/google", std::nullopt},
        {"tamsel:///google", std::nullopt},
        {"tamsel://", std::nullopt},
        {"", std::nullopt},
        {"://settings", std::nullopt},
        {"tam sel://settings", std::nullopt},
        {"tamsel://settings/coupon/A%00B", std::nullopt},
        {"tamsel://settings/coupon/%C3%28", std::nullopt},
        {"tamsel://settings/coupon/" + std::string(20000, 'A'), std::nullopt},
        {std::string("tamsel://settings\0/google", 25), std::nullopt},
    };
    const std::vector<std::string> schemes{"tamsel", "kivo"};
    for (const Case& c : cases)
        EXPECT_EQ(DeepLinkRouter::components(c.url, schemes), c.expected) << c.url.substr(0, 60);
}

TEST(DeepLinkRouterTest, EveryLinkActivatesAndTheFirstTakingRouteEndsTheSearch) {
    int activations = 0;
    DeepLinkRouter router([&] { ++activations; });
    router.handle("tamsel://settings");  // no route yet: only the activation
    EXPECT_EQ(activations, 1);
    std::vector<std::string> calls;
    router.addRoute([&](const Parts& parts) {
        calls.push_back("first " + parts[0]);
        // Link a is taken here and never reaches the second route; link b is declined and goes on.
        return parts[0] == "a";
    });
    router.addRoute([&](const Parts& parts) {
        calls.push_back("second " + parts[0]);
        return true;
    });
    router.handle("tamsel://a");
    router.handle("kivo://b");
    // Refused for its scheme, so no route is called, but it is the fourth activation.
    router.handle("https://a");
    EXPECT_EQ(activations, 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"first a", "first b", "second b"}));
}

TEST(DeepLinkRouterTest, TheSettingsRouteAsksForThePageAndPresents) {
    platform::MainThread::initialize();
    struct Case {
        std::string url;
        std::optional<ui::SettingsState> link;
        int presents;
    };
    // The coupon code is decoded a second time: AB%252DCD arrives as AB%2DCD and becomes AB-CD.
    // AB%25 arrives as AB%, which cannot be decoded again, so the page opens without a code. An
    // unmatched page name, here Google with a capital, falls back to general and still presents.
    const Case cases[] = {
        {"tamsel://settings/google", ui::SettingsState{ui::SettingsTab::google, std::nullopt}, 1},
        {"tamsel://settings/Google", ui::SettingsState{ui::SettingsTab::general, std::nullopt}, 1},
        {"kivo://settings/coupon/AB%252DCD", ui::SettingsState{ui::SettingsTab::coupon, "AB-CD"}, 1},
        {"tamsel://settings/coupon/AB%25", ui::SettingsState{ui::SettingsTab::coupon, std::nullopt}, 1},
        {"tamsel://settings/coupon?code=AB", ui::SettingsState{ui::SettingsTab::coupon, std::nullopt}, 1},
        {"tamsel://settings/coupon/%252525", ui::SettingsState{ui::SettingsTab::coupon, "%25"}, 1},
        {"tamsel://account/x", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // A new controller for each case, so a link left by an earlier one cannot show up where
        // nullopt is expected.
        ui::SettingsController settings;
        int presents = 0;
        settings.setOpenSettingsAction([&] { ++presents; });
        DeepLinkRouter router([] {});
        router.addRoute(settingsRoute(settings));
        router.handle(c.url);
        EXPECT_EQ(settings.link().get(), c.link) << c.url;
        EXPECT_EQ(presents, c.presents) << c.url;
    }
}

}  // namespace
}  // namespace tamsel::app
