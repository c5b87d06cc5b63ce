/*
 * Drives two settings pages with real GTK widgets against a fake key service whose replies the
 * test hands out itself. Showing a page makes it request the stored key, and editing the field
 * makes it request a validation or a deletion. The tests then call answer and let the main loop
 * settle before they read the glow, the text and the error line. Consent comes from a settings
 * store in a temporary folder, so no real settings are involved.
 */
#include "ui/settings/key_tab_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/settings_store.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/settings/fake_key_service.hpp"
#include "ui/settings/google_settings_view.hpp"
#include "ui/settings/settings_views.hpp"
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;
using testing::FakeKeyService;

class KeyPageTest : public ::testing::Test {
protected:
    // GTK has to run before a widget is built, and one start serves the whole suite.
    static void SetUpTestSuite() { uitest::startGtk(); }

    // The order of these members matters: the store takes its path from the folder, and the
    // consent state is built on the store.
    tamsel::testing::TempDir folder;
    platform::SettingsStore store{folder.path() / "defaults.json"};
    AIFeaturesConsentState consent{store};
    std::shared_ptr<FakeKeyService> service = std::make_shared<FakeKeyService>(false);
};

TEST_F(KeyPageTest, TheShapeChecksOfGoogleAndWaveSpeed) {
    struct Case {
        std::string text;
        bool google;
        bool waveSpeed;
    };
    // Google wants the exact prefix and 38 characters, so 4 + 34 passes and 4 + 33 does not.
    // WaveSpeed takes ten characters of whatever kind, counted as characters and not as bytes.
    const Case cases[] = {
        {"AIza" + std::string(33, 'x'), false, true},  // 37 characters
        {"AIza" + std::string(34, 'x'), true, true},   // 38
        {"aiza" + std::string(36, 'x'), false, true},  // the prefix in another case
        {"AIZA" + std::string(36, 'x'), false, true},
        {"123456789", false, false},                                 // 9
        {"12345 789!", false, true},                                 // 10 of any kind
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false, false},  // 5 characters in 10 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoogleSettingsView::isPlausible(c.text), c.google) << c.text;
        EXPECT_EQ(WaveSpeedSettingsView::isPlausible(c.text), c.waveSpeed) << c.text;
    }
}

TEST_F(KeyPageTest, TheGooglePageShowsTheConsentThenTheFieldAndTheServicesErrorUnderIt) {
    Gtk::Window window;
    GoogleSettingsView page(consent, service, {});
    uitest::show(window, page);
    // Shown: the stored key loads, also behind the consent.
    EXPECT_TRUE(page.showsConsent());
    EXPECT_FALSE(page.field().get_mapped());
    ASSERT_EQ(service->calls, (std::vector<std::string>{"load"}));
    service->answer(std::nullopt);
    uitest::settle();

    consent.setDidConsent(true);
    uitest::click(page.consentView().acknowledgeButton());
    EXPECT_FALSE(page.showsConsent());
    EXPECT_TRUE(page.field().get_mapped());
    EXPECT_EQ(page.field().entry().get_name(), "settings.google.keyInput");
    EXPECT_EQ(page.errorLine(), nullptr) << "no key stored is not shown as an error";

    // 4 + 36 = 40 characters, so the text passes the Google shape check.
    const std::string typed = "AIza" + std::string(36, 'k');
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), typed.c_str());
    uitest::settle();
    ASSERT_EQ(service->calls.back(), "validate " + typed);
    // Rainbow marks the time between the request and its answer.
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::rainbow);
    // The same empty answer that meant "no key stored" after a load means a refusal after a
    // validation.
    service->answer(std::nullopt);
    uitest::settle();
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::red);
    ASSERT_NE(page.errorLine(), nullptr);
    EXPECT_EQ(page.errorLine()->get_name(), "settings.google.error");
    EXPECT_EQ(dynamic_cast<SettingsMessage*>(page.errorLine())->message(), "Key not found by the service");
    EXPECT_EQ(page.field().text(), typed) << "the refused text stays";

    const std::string corrected = "AIza" + std::string(36, 'c');
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), corrected.c_str());
    uitest::settle();
    service->answer(corrected);
    uitest::settle();
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::green);
    EXPECT_EQ(page.errorLine(), nullptr);
    // The page is a local declared after the window and is destroyed before it, so it is detached
    // while both still exist.
    window.unset_child();
}

TEST_F(KeyPageTest, TheWaveSpeedPageNamesNeitherItsFieldNorItsErrorLine) {
    consent.acknowledge();
    Gtk::Window window;
    WaveSpeedSettingsView page(consent, service, {});
    uitest::show(window, page);
    service->answer("stored-wavespeed-key");
    uitest::settle();
    EXPECT_EQ(page.field().text(), "stored-wavespeed-key");
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::green);
    // Emptying the field asks for a deletion, not for the validation of an empty text.
    page.field().entry().set_text("");
    uitest::settle();
    ASSERT_EQ(service->calls.back(), "delete");
    service->answer(std::nullopt);
    uitest::settle();
    ASSERT_NE(page.errorLine(), nullptr) << "a failed deletion is shown";
    EXPECT_NE(page.errorLine()->get_name(), "settings.google.error");
    // GTK reports the type name for a widget that was given no name, so the check looks for the
    // prefix and not for an empty name.
    EXPECT_FALSE(std::string(page.field().entry().get_name()).starts_with("settings."));
    window.unset_child();
}

}  // namespace
}  // namespace tamsel::ui
