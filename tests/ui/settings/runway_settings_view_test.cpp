/*
 * Runs the Runway settings page in a window with a fake key service answered by the test. It goes
 * from the consent through a missing key, a key one character short and an accepted key to a
 * failed credit lookup and finally the credits. The page has a single error line, so the steps
 * show which of the two errors fills it and when it disappears. The main loop is settled after
 * each change, before the widgets are read.
 */
#include "ui/settings/runway_settings_view.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/settings/fake_key_service.hpp"
#include "ui/settings/settings_test_support.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;
using accounts::ServiceError;
using testing::FakeKeyService;

class RunwayPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    tamsel::testing::TempDir folder;
    // The consent is read from this store, so the temporary folder makes the page start with the
    // consent showing.
    platform::SettingsStore store{folder.path() / "defaults.json"};
    AIFeaturesConsentState consent{store};
    std::shared_ptr<FakeKeyService> service = std::make_shared<FakeKeyService>(true);
};

// Before the consent only the consent shows; then the field, one error line (the key's before the
// credit lookup's, none for "no key stored"), the credits' card and the credit line.
TEST_F(RunwayPageTest, ThePageShowsOneErrorLineTheCreditsAndTheCreditLine) {
    Gtk::Window window;
    RunwaySettingsView page(consent, service, {});
    uitest::show(window, page);
    EXPECT_TRUE(page.showsConsent());
    // The credit line is already in the widget tree and can be found by name; it is only not
    // mapped while the consent shows.
    EXPECT_EQ(uitest::findByName(page, "settings.runway.credit")->get_mapped(), false);
    consent.setDidConsent(true);
    uitest::click(page.consentView().acknowledgeButton());
    ASSERT_FALSE(page.showsConsent());
    while (!service->pending.empty()) service->answer(std::nullopt);
    // Both errors say that no key is stored, which the page treats as no error at all. The error
    // widget is then absent from the tree and not merely hidden.
    service->keyError().set(ServiceError::notSet());
    service->accountInfoError()->set(ServiceError::notSet());
    uitest::settle();
    EXPECT_EQ(page.field().entry().get_name(), "settings.runway.keyInput");
    EXPECT_EQ(uitest::findByName(page, "settings.runway.error"), nullptr);
    Gtk::Widget* credit = uitest::findByName(page, "settings.runway.credit");
    ASSERT_NE(credit, nullptr);
    EXPECT_TRUE(credit->get_mapped());
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(credit)->get_text(), "Powered by Runway");

    // 4 + 46 = 50 characters, the shortest plausible key. Its first 49 must not reach the service.
    const std::string key = "key_" + std::string(46, 'r');
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), key.substr(0, 49).c_str());
    uitest::settle();
    EXPECT_EQ(service->calls.back().rfind("validate", 0), std::string::npos) << "49 characters are not checked";
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), key.c_str());
    uitest::settle();
    ASSERT_EQ(service->calls.back(), "validate " + key);
    // Answering with the key itself accepts it, whereas nullopt would report it as not found.
    service->answer(key);
    uitest::settle();
    // The key was accepted; its credits could not be read.
    service->accountInfoError()->set(ServiceError::networkError());
    uitest::settle();
    auto* line = dynamic_cast<SettingsMessage*>(uitest::findByName(page, "settings.runway.error"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->message(), "Network error occurred");

    tolms::AccountInfo info;
    info.creditBalance = 1234.9;
    info.creditLimit = 2500.5;
    // The old error is cleared along with the new figures, since the error line would otherwise
    // stay.
    service->accountInfoError()->set(std::nullopt);
    service->accountInfo()->set(info);
    uitest::settle();
    EXPECT_EQ(uitest::findByName(page, "settings.runway.error"), nullptr);
    const auto details = testing::shownWidgets<AccountDetailsView>(page);
    ASSERT_EQ(details.size(), 1u);
    // Checks that the information reaches the card. The cutting of 1234.9 and 2500.5 to whole
    // credits is tested with the figures function.
    EXPECT_EQ(details[0]->figures(), RunwaySettingsDetailsView::figures(info));
    // The card comes before the credit line.
    EXPECT_EQ(details[0]->get_parent()->get_next_sibling(), uitest::findByName(page, "settings.runway.credit"));
    // Detaches the page, a local object that goes before the window does.
    window.unset_child();
}

}  // namespace
}  // namespace tamsel::ui
