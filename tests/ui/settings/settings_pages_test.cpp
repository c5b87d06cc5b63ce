/*
 * Stores a distinct key in four account services, opens a real settings window over them and
 * switches pages through the controller's link. The page widget is then fetched by tab, and its
 * field or service is compared with what the fixture owns.
 */
#include "ui/settings/settings_pages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_thread.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "ui/settings/coupon_settings_view.hpp"
#include "ui/settings/key_tab_view.hpp"
#include "ui/settings/settings_test_support.hpp"
#include "ui/settings/settings_window.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;

class SettingsPagesTest : public ::testing::Test, protected testing::SettingsWindowServices {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    SettingsController controller;
};

// Each key page shows the key of the service the window was handed, and the pass page works on the
// pass service it was handed.
TEST_F(SettingsPagesTest, ThePagesWorkOnTheServicesTheWindowIsHanded) {
    // The fixture starts without consent, and the Google page shows the consent while none is
    // given.
    consent.acknowledge();
    struct Case {
        SettingsTab tab;
        accounts::KeyService& service;
        std::string key;
    };
    // A different prefix or filler letter per key makes a page wired to the wrong service fail.
    const Case cases[] = {
        {SettingsTab::google, *own.gemini, "AIza" + std::string(36, 'g')},
        {SettingsTab::openai, *own.openAI, "sk-" + std::string(30, 'o')},
        {SettingsTab::runway, *own.runway, "key_" + std::string(60, 'r')},
        {SettingsTab::wavespeed, *own.waveSpeed, std::string(20, 'w')},
    };
    for (const Case& c : cases) c.service.key().set(c.key);
    SettingsWindow window(controller, context());
    window.present();
    for (const Case& c : cases) {
        controller.link().set(SettingsState{c.tab, std::nullopt});
        auto* page = dynamic_cast<KeyTabView*>(window.pageWidget(c.tab));
        ASSERT_NE(page, nullptr) << rawValue(c.tab);
        // The field may be filled only once the main loop runs, so the text is awaited for up to
        // ten seconds.
        EXPECT_TRUE(
            platform::MainThread::runUntil([&] { return page->field().text() == c.key; }, std::chrono::seconds(10)))
            << rawValue(c.tab);
    }
    controller.link().set(SettingsState{SettingsTab::coupon, std::nullopt});
    auto* coupon = dynamic_cast<CouponSettingsView*>(window.pageWidget(SettingsTab::coupon));
    ASSERT_NE(coupon, nullptr);
    // Compares addresses, so a second coupon service made by the page would fail.
    EXPECT_EQ(&coupon->model().service(), own.coupon.get());
    window.hide();
}

}  // namespace
}  // namespace tamsel::ui
