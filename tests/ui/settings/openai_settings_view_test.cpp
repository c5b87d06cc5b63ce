/*
 * Runs the OpenAI settings page in a window against a fake key service that the test answers by
 * hand. The consent comes first, then a key is typed and refused, and account errors and figures
 * are fed in through the service's observable values. After each change the main loop is settled
 * before the page is read, and the visible messages are compared as one list, so order, names and
 * placement are checked together.
 */
#include "ui/settings/openai_settings_view.hpp"

#include <gtest/gtest.h>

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
using Type = SettingsMessage::MessageType;

class OpenAIPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    // The messages under the field, in their order: name, text, and whether a card holds them.
    static std::vector<std::string> messages(Gtk::Widget& root) {
        std::vector<std::string> found;
        for (SettingsMessage* message : testing::shownWidgets<SettingsMessage>(root)) {
            // Only the direct parent counts, so a message nested deeper inside a card would be
            // listed as standing free.
            const bool inCard = dynamic_cast<SettingsSection*>(message->get_parent()) != nullptr;
            // Unnamed widgets carry their type's name.
            std::string name = message->get_name();
            // Drops the type name of an unnamed message, so the permission note reads as "[card]:
            // " followed by its text.
            if (!name.starts_with("settings.")) name.clear();
            found.push_back(name + (inCard ? "[card]: " : ": ") + message->message());
        }
        return found;
    }

    tamsel::testing::TempDir folder;
    // Keeps the consent in the temporary folder, so each test starts without it.
    platform::SettingsStore store{folder.path() / "defaults.json"};
    AIFeaturesConsentState consent{store};
    std::shared_ptr<FakeKeyService> service = std::make_shared<FakeKeyService>(true);
};

// The account's error comes before the key's; a missing usage permission shows the note in a card;
// the figures' card follows.
TEST_F(OpenAIPageTest, ThePageShowsTheAccountErrorTheKeyErrorAndTheFigures) {
    Gtk::Window window;
    OpenAISettingsView page(consent, service, {});
    uitest::show(window, page);
    EXPECT_TRUE(page.showsConsent());
    consent.setDidConsent(true);
    uitest::click(page.consentView().acknowledgeButton());
    // Fatal, because everything below types into the key field, which the consent page would still
    // be covering.
    ASSERT_FALSE(page.showsConsent());
    EXPECT_EQ(page.field().entry().get_name(), "settings.openai.keyInput");
    while (!service->pending.empty()) service->answer(std::nullopt);
    uitest::settle();

    service->accountInfoError()->set(ServiceError::pipelineError("You lack the scope api.usage.read"));
    // 3 + 17 = 20 characters, the shortest plausible key. The first 19 are typed before the whole,
    // to catch the limit from both sides.
    const std::string typed = "sk-" + std::string(17, 'k');
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), typed.substr(0, 19).c_str());
    uitest::settle();
    // rfind from position 0 matches only at the start, so npos means that the latest call was no
    // validation.
    EXPECT_EQ(service->calls.back().rfind("validate", 0), std::string::npos) << "19 characters are not checked";
    gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), typed.c_str());
    uitest::settle();
    ASSERT_EQ(service->calls.back(), "validate " + typed);
    // An empty answer means the service does not know the key, which produces the second message
    // below. The account error was set before and stays, so both are listed, the account's first.
    service->answer(std::nullopt);
    uitest::settle();
    EXPECT_EQ(messages(page), (std::vector<std::string>{"[card]: " + std::string(OpenAISettings::kUsagePermissionNote),
                                                        "settings.openai.error: Key not found by the service"}));

    tolms::AccountInfo info;
    info.creditBalance = 12.5;
    info.tier = "Tier 1";
    // Clearing the account error removes the note only. The key's own error stays beside the new
    // figures, as the two are independent.
    service->accountInfoError()->set(std::nullopt);
    service->accountInfo()->set(info);
    uitest::settle();
    EXPECT_EQ(messages(page), (std::vector<std::string>{"settings.openai.error: Key not found by the service"}));
    const auto details = testing::shownWidgets<AccountDetailsView>(page);
    ASSERT_EQ(details.size(), 1u);
    // The expected value comes from the same function the page uses, so this checks that the
    // information arrives. The formatting has its own test.
    EXPECT_EQ(details[0]->figures(), OpenAISettingsDetailsView::figures(info));
    EXPECT_NE(dynamic_cast<SettingsSection*>(details[0]->get_parent()), nullptr);
    // The page is a local object destroyed before the window, so it is taken out of the window
    // first.
    window.unset_child();
}

}  // namespace
}  // namespace tamsel::ui
