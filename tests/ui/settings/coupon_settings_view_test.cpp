/*
 * Takes the coupon page from a typed or linked code to the pass it shows, with a real coupon
 * service that sends its requests to a scripted local server. The fixture builds that service
 * afresh for both tests. A test first registers the server's answers, then builds the page, shows
 * it in a window and enters a code. Lookups finish later on the main loop, so a test runs the loop
 * until the page shows the outcome, for at most five seconds, before it reads the widgets.
 */
#include "ui/settings/coupon_settings_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "accounts/keychain_test_support.hpp"
#include "accounts/scripted_path_monitors.hpp"
#include "accounts/service_test_support.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "ui/settings/settings_test_support.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {
namespace {

using namespace std::chrono_literals;
namespace uitest = platform::ui::testing;
using platform::MainThread;
using platform::Uuid;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

// The value and the change go in without quotes, so callers must pass text that is a JSON number,
// such as "25" and "-5". The name is not escaped. The id is new on every call.
std::string couponJson(std::string_view name, std::string_view value, std::string_view change) {
    return R"({"id":")" + Uuid::random().text() + R"(","name":")" + std::string(name) + R"(","value":)" +
           std::string(value) + R"(,"valueChange":)" + std::string(change) + R"(,"availableServices":["OpenAI"]})";
}

class CouponPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    CouponSettingsModel::Dependencies dependencies() { return {*service, consent.consent, analytics.client}; }
    // Writes to the entry itself rather than through the field's setText, because the field
    // reports changes to its entry as edits and keeps quiet about the program's own writes.
    void type(CouponSettingsView& page, const std::string& text) {
        gtk_editable_set_text(GTK_EDITABLE(page.field().entry().gobj()), text.c_str());
    }
    // A line that exists but is not mapped counts as no error, so a message left in a hidden line
    // does not fail a test.
    std::string errorText(CouponSettingsView& page) {
        auto* line = dynamic_cast<SettingsMessage*>(uitest::findByName(page, CouponSettingsModel::kErrorIdentifier));
        return line != nullptr && line->get_mapped() ? line->message() : "";
    }

    // The order of these members matters: they are built from top to bottom, and the service takes
    // the keychain, the device ids, the loader and the server's address from those above it.
    accounts::testing::IsolatedKeychain keychain;
    accounts::DeviceIdService deviceIds{keychain.provider};
    FakeHttpServer server;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    std::shared_ptr<accounts::CouponService> service =
        accounts::CouponService::make({keychain.provider, deviceIds, loader, server.baseUrl() + "/api",
                                       std::make_shared<accounts::testing::ScriptedPathMonitors>()});
    testing::ConsentFixture consent{false};
    testing::CapturedAnalytics analytics;
};

// The consent first; then a typed code is looked up a second later and its pass shown, a wrong one
// shows the service's error and keeps the pass, and an emptied field removes it.
TEST_F(CouponPageTest, TheConsentThenTheCodeItsErrorAndThePass) {
    server.answer("GET", "/api/coupon/find/SPRING-PASS-2025",
                  Answer::rawJson(200, couponJson("SPRING-PASS-2025", "25", "-5")));
    server.answer("GET", "/api/coupon/find/WRONG", Answer::rawJson(404, "{}"));
    Gtk::Window window;
    CouponSettingsView page(dependencies(), std::nullopt);
    uitest::show(window, page);
    EXPECT_TRUE(page.showsConsent());
    EXPECT_EQ(page.consentView().acknowledgeButton().get_label(), "Acknowledge & Enter Vantapass");
    // The page loads while the consent still shows. Waiting for that load to end means the checks
    // after the click see its outcome.
    ASSERT_TRUE(MainThread::runUntil([&] { return !page.model().isLoading().get(); }, 5s));
    consent.consent.setDidConsent(true);
    uitest::click(page.consentView().acknowledgeButton());
    ASSERT_FALSE(page.showsConsent());
    EXPECT_EQ(page.field().entry().get_name(), CouponSettingsModel::kCodeInputIdentifier);
    EXPECT_EQ(errorText(page), "") << "no pass stored is no error to show";
    EXPECT_EQ(page.details(), nullptr);

    type(page, "SPRING-PASS-2025");
    ASSERT_TRUE(MainThread::runUntil([&] { return page.details() != nullptr; }, 5s));
    uitest::settle();
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::green);
    const auto details = testing::shownWidgets<CouponSettingsDetailsView>(page);
    ASSERT_EQ(details.size(), 1u);
    // The value 25 and the change -5 leave 20.
    EXPECT_DOUBLE_EQ(details[0]->figures().remaining, 20);

    type(page, "WRONG");
    // The pass stays on the page throughout this lookup, so the error line is the sign that it has
    // ended.
    ASSERT_TRUE(MainThread::runUntil([&] { return !errorText(page).empty(); }, 5s));
    EXPECT_EQ(errorText(page), service->error().get()->message());
    EXPECT_NE(page.details(), nullptr) << "a failed lookup keeps the pass";
    EXPECT_EQ(page.field().text(), "WRONG");

    type(page, "");
    ASSERT_TRUE(MainThread::runUntil([&] { return page.details() == nullptr; }, 5s));
    uitest::settle();
    EXPECT_EQ(errorText(page), "");
    EXPECT_EQ(page.field().glow(), KeyInputView::Glow::clear);
    // Three edits give two events: the found code and the refused one are reported, the emptied
    // field is not.
    EXPECT_EQ(analytics.events(),
              nlohmann::json::array({testing::keyInputEvent("coupon", true), testing::keyInputEvent("coupon", false)}));
    // The page is declared after the window and so is destroyed first; it is taken out here while
    // both still exist.
    window.unset_child();
}

// A settings link's code fills the field after the pass was fetched, and is looked up a second later.
TEST_F(CouponPageTest, ALinksCodeFillsTheFieldAndIsLookedUp) {
    // Consent is given before the page is built, so this test has no consent view to click
    // through.
    consent.consent.acknowledge();
    server.answer("GET", "/api/coupon/find/LINK-PASS-0002",
                  Answer::rawJson(200, couponJson("LINK-PASS-0002", "10", "-9")));
    Gtk::Window window;
    CouponSettingsView page(dependencies(), "LINK-PASS-0002");
    uitest::show(window, page);
    ASSERT_TRUE(MainThread::runUntil([&] { return page.field().text() == "LINK-PASS-0002"; }, 5s));
    ASSERT_TRUE(MainThread::runUntil([&] { return page.details() != nullptr; }, 5s));
    const auto details = testing::shownWidgets<CouponSettingsDetailsView>(page);
    ASSERT_EQ(details.size(), 1u);
    // The value 10 and the change -9 leave 1, a tenth of the pass, which is shown in pink.
    EXPECT_EQ(details[0]->figures().barColor, CouponFigures::BarColor::pink);
    // The total is the pass's full value of 10, not the 1 that is left.
    EXPECT_EQ(CouponSettingsDetailsView::totalValueText(details[0]->figures(), "en_US"), "Total Value: $10.00");
    window.unset_child();
}

}  // namespace
}  // namespace tamsel::ui
