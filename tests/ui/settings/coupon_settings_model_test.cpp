#include "ui/settings/coupon_settings_model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/keychain_test_support.hpp"
#include "accounts/scripted_path_monitors.hpp"
#include "accounts/service_test_support.hpp"
#include "ui/settings/settings_test_support.hpp"

namespace tamsel::ui {
namespace {

using namespace std::chrono_literals;
using accounts::ServiceError;
using platform::MainThread;
using platform::Uuid;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::Route;
using testing::keyInputEvent;

std::string couponJson(std::string_view name, std::string_view value = "25.00", std::string_view change = "-5") {
    return R"({"id":")" + Uuid::random().text() + R"(","name":")" + std::string(name) + R"(","value":)" +
           std::string(value) + R"(,"valueChange":)" + std::string(change) + R"(,"availableServices":["OpenAI"]})";
}

void wait(std::chrono::milliseconds time) {
    MainThread::runUntil([] { return false; }, time);
}

class CouponSettingsModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::initialize(); }

    std::unique_ptr<CouponSettingsModel> makeModel(std::optional<std::string> initial = std::nullopt) {
        return std::make_unique<CouponSettingsModel>(
            CouponSettingsModel::Dependencies{*service, consent.consent, analytics.client}, std::move(initial));
    }
    std::vector<std::string> lookedUpPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) {
            if (request.path.starts_with("/api/coupon/find/")) paths.push_back(request.path);
        }
        return paths;
    }
    std::size_t lookups() const { return lookedUpPaths().size(); }
    void answerFind(std::string_view code, Answer answer) {
        server.answer("GET", "/api/coupon/find/" + std::string(code), std::move(answer));
    }
    // Looks a code up through the page and waits for the answer to be applied.
    void lookUp(CouponSettingsModel& model, const std::string& code) {
        const std::size_t before = lookups();
        model.setCouponName(code);
        ASSERT_TRUE(MainThread::runUntil([&] { return lookups() > before && !model.isLoading().get(); }, 5s));
    }

    std::shared_ptr<accounts::CouponService> makeService() {
        return accounts::CouponService::make({keychain.provider, deviceIds, loader, server.baseUrl() + "/api",
                                              std::make_shared<accounts::testing::ScriptedPathMonitors>()});
    }
    // A new pass service over a keychain that holds `stored` (the server's pass of that name) or
    // nothing; every code is found as `found`.
    void startOver(const std::optional<std::string>& stored, std::string_view found) {
        service = makeService();
        (void)keychain.provider.deleteItem(accounts::keychain_account::couponId);
        if (stored) {
            ASSERT_TRUE(keychain.provider.storeUUID(accounts::keychain_account::couponId, Uuid::random()));
            server.answer("GET", "/api/coupon/me", Answer::rawJson(200, couponJson(*stored)));
        }
        server.answer(Route::prefix("GET", "/api/coupon/find/"), Answer::rawJson(200, couponJson(found)));
    }

    accounts::testing::IsolatedKeychain keychain;
    accounts::DeviceIdService deviceIds{keychain.provider};
    FakeHttpServer server;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    std::shared_ptr<accounts::CouponService> service = makeService();
    testing::ConsentFixture consent{true};
    testing::CapturedAnalytics analytics;
};

// Typing starts nothing until the text has stayed the same for a second; then the code, without
// the white space around it, is looked up once, the pass becomes the held one and the lookup is
// reported.
TEST_F(CouponSettingsModelTest, ACodeIsLookedUpOnceASecondAfterTheTypingStopped) {
    answerFind("SPRING-PASS-2025", Answer::rawJson(200, couponJson("SPRING-PASS-2025")));
    auto model = makeModel();

    model->setCouponName("SPRING");
    wait(600ms);
    model->setCouponName(" SPRING-PASS-2025\t");
    wait(700ms);
    EXPECT_EQ(server.requestCount(), 0u);

    ASSERT_TRUE(MainThread::runUntil([&] { return model->heldCoupon().has_value(); }, 5s));
    ASSERT_EQ(lookups(), 1u);
    EXPECT_EQ(server.requests().at(0).path, "/api/coupon/find/SPRING-PASS-2025");
    EXPECT_EQ(model->heldCoupon()->name, "SPRING-PASS-2025");
    EXPECT_EQ(model->couponName().get(), " SPRING-PASS-2025\t");
    EXPECT_TRUE(model->fieldIsValid());
    EXPECT_FALSE(model->isLoading().get());
    EXPECT_EQ(model->shownError(), std::nullopt);
    EXPECT_TRUE(keychain.provider.readUUID(accounts::keychain_account::couponId).has_value());
    EXPECT_EQ(analytics.events(), nlohmann::json::array({keyInputEvent("coupon", true)}));
}

// A pasted code brings what the field does not show: the service is asked only for what a person
// sees of it, as for a settings link's code.
TEST_F(CouponSettingsModelTest, OnlyWhatAPersonSeesOfATypedCodeIsLookedUp) {
    answerFind("SPRING-PASS-2025", Answer::rawJson(200, couponJson("SPRING-PASS-2025")));
    auto model = makeModel();
    const char* typed[] = {
        "\u2028SPRING-PASS-2025\u2029",
        "\u00A0SPRING-PASS-2025\u202F",
        "SPRING-\u00A0PASS-2025\u2028\n",
    };
    for (const char* text : typed) {
        lookUp(*model, text);
        EXPECT_EQ(lookedUpPaths().back(), "/api/coupon/find/SPRING-PASS-2025") << text;
    }
    EXPECT_EQ(lookups(), std::size(typed));
}

// A failed lookup shows the service's error and keeps the pass held before; white space alone is
// no code and is never looked up; emptying the field removes the held pass without a report.
TEST_F(CouponSettingsModelTest, FailuresBlankCodesAndRemoval) {
    answerFind("SPRING-PASS-2025", Answer::rawJson(200, couponJson("SPRING-PASS-2025")));
    answerFind("WRONG-CODE", Answer::rawJson(404, R"({"error":"not found"})"));
    auto model = makeModel();
    lookUp(*model, "SPRING-PASS-2025");
    ASSERT_TRUE(model->heldCoupon().has_value());

    lookUp(*model, "WRONG-CODE");
    ASSERT_TRUE(model->shownError().has_value());
    EXPECT_EQ(model->shownError(), service->error().get());
    EXPECT_FALSE(model->shownError()->message().empty());
    ASSERT_TRUE(model->heldCoupon().has_value());
    EXPECT_EQ(model->heldCoupon()->name, "SPRING-PASS-2025");

    for (const char* blank : {" ", "\t \t", "\u00A0", "\u2028\u2029"}) {
        model->setCouponName(blank);
        wait(1300ms);
        EXPECT_EQ(lookups(), 2u) << blank;
        EXPECT_FALSE(model->isLoading().get()) << blank;
    }

    model->setCouponName("");
    ASSERT_TRUE(MainThread::runUntil([&] { return !model->heldCoupon().has_value(); }, 5s));
    EXPECT_EQ(model->shownError(), std::nullopt);
    EXPECT_FALSE(model->fieldIsValid());
    EXPECT_FALSE(keychain.provider.readUUID(accounts::keychain_account::couponId).has_value());
    EXPECT_EQ(lookups(), 2u);
    EXPECT_EQ(analytics.events(),
              nlohmann::json::array({keyInputEvent("coupon", true), keyInputEvent("coupon", false)}));
}

// Each showing fetches the held pass again and fills the field: with the link's code when one came,
// else with the pass's name, which is looked up again only when shorter than 12 characters. With
// nothing stored the field stays empty, and "Key is not set" is never shown.
TEST_F(CouponSettingsModelTest, ShowingThePageFillsTheFieldAndLooksUpOnlyWhatNeedsIt) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> link;
        std::string field;
        bool lookedUp;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, "", false},
        {"a long pass name", "STORED-PASS-0001", std::nullopt, "STORED-PASS-0001", false},
        {"a short pass name", "SHORT", std::nullopt, "SHORT", true},
        {"a link's code", "STORED-PASS-0001", "LINK-PASS-0002", "LINK-PASS-0002", true},
        {"an empty link code", "STORED-PASS-0001", "", "STORED-PASS-0001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        startOver(c.stored, "FOUND-PASS-0003");
        if (HasFatalFailure()) return;

        auto model = makeModel(c.link);
        model->appear();
        EXPECT_TRUE(model->isLoading().get());
        EXPECT_TRUE(model->fieldIsLoading());
        ASSERT_TRUE(MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s));
        EXPECT_EQ(model->couponName().get(), c.field);
        EXPECT_EQ(model->shownError(), std::nullopt);
        EXPECT_EQ(model->fieldIsValid(), c.stored.has_value());

        wait(1300ms);
        MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s);
        ASSERT_EQ(lookups(), c.lookedUp ? 1u : 0u);
        if (c.lookedUp) {
            EXPECT_EQ(lookedUpPaths().at(0), "/api/coupon/find/" + c.field);
        }
    }
}

// The fill waits for the refresh; a code the person typed before that answered is theirs and stays,
// whatever the fill would have put there.
TEST_F(CouponSettingsModelTest, ACodeTypedBeforeTheRefreshAnsweredIsNotOverwritten) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"a held pass", "STORED-PASS-0001", std::nullopt},
        {"a link's code", "STORED-PASS-0001", "LINK-PASS-0002"},
        {"nothing stored", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver(c.stored, "TYPED-PASS-0003");
        if (HasFatalFailure()) return;

        auto model = makeModel(c.link);
        model->appear();
        // Typed while the refresh is under way: its answer comes through the main loop only.
        model->setCouponName("TYPED-PASS-0003");
        ASSERT_TRUE(MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s));
        EXPECT_EQ(model->couponName().get(), "TYPED-PASS-0003");
        wait(1300ms);
        MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s);
        EXPECT_EQ(model->couponName().get(), "TYPED-PASS-0003");

        // Shown again without typing, the page fills the field as ever.
        model->appear();
        ASSERT_TRUE(MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s));
        EXPECT_EQ(model->couponName().get(), c.link                    ? *c.link
                                             : service->coupon().get() ? service->coupon().get()->name
                                                                       : "");
        MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s);
    }
}

// A text that settles while a lookup is under way is dropped; the lookup that is under way still
// ends and is applied, also when the page has gone meanwhile.
TEST_F(CouponSettingsModelTest, ALookupUnderWayDropsNewTextAndOutlivesThePage) {
    answerFind("FIRST-PASS-0001", Answer::rawJson(200, couponJson("FIRST-PASS-0001")).after(1800ms));
    answerFind("SECOND-PASS-0002", Answer::rawJson(200, couponJson("SECOND-PASS-0002")));
    auto model = makeModel();
    model->setCouponName("FIRST-PASS-0001");
    ASSERT_TRUE(MainThread::runUntil([&] { return lookups() == 1; }, 5s));
    EXPECT_TRUE(model->isLoading().get());
    EXPECT_TRUE(model->fieldIsLoading());
    model->setCouponName("SECOND-PASS-0002");
    ASSERT_TRUE(MainThread::runUntil([&] { return !model->isLoading().get(); }, 5s));
    wait(300ms);
    EXPECT_EQ(lookups(), 1u);
    EXPECT_EQ(model->heldCoupon()->name, "FIRST-PASS-0001");

    model->setCouponName("FIRST-PASS-0001-AGAIN");
    answerFind("FIRST-PASS-0001-AGAIN", Answer::rawJson(200, couponJson("THIRD-PASS-0003")).after(500ms));
    ASSERT_TRUE(MainThread::runUntil([&] { return lookups() == 2; }, 5s));
    model.reset();
    ASSERT_TRUE(MainThread::runUntil([&] { return service->coupon().get()->name == "THIRD-PASS-0003"; }, 5s));
    EXPECT_EQ(analytics.events(),
              nlohmann::json::array({keyInputEvent("coupon", true), keyInputEvent("coupon", true)}));
}

// Behind the consent the page still fetches the pass and fills the field, but looks nothing up: the
// form starts with the filled text and looks it up only once it changes.
TEST_F(CouponSettingsModelTest, NothingIsLookedUpBehindTheConsent) {
    testing::ConsentFixture unconfirmed{false};
    server.answer(Route::prefix("GET", "/api/coupon/find/"), Answer::rawJson(200, couponJson("FOUND-PASS-0003")));
    CouponSettingsModel model({*service, unconfirmed.consent, analytics.client}, "LINK-PASS-0002");
    EXPECT_FALSE(model.showsForm());
    model.appear();
    ASSERT_TRUE(MainThread::runUntil([&] { return !model.isLoading().get(); }, 5s));
    EXPECT_EQ(model.couponName().get(), "LINK-PASS-0002");
    wait(1300ms);
    unconfirmed.consent.acknowledge();
    EXPECT_TRUE(model.showsForm());
    wait(1300ms);
    EXPECT_EQ(lookups(), 0u);

    model.setCouponName("LINK-PASS-0002 ");
    ASSERT_TRUE(MainThread::runUntil([&] { return model.heldCoupon().has_value(); }, 5s));
    EXPECT_EQ(lookedUpPaths(), (std::vector<std::string>{"/api/coupon/find/LINK-PASS-0002"}));
}

TEST(CouponFiguresTest, RemainingUsedShareAndBarColour) {
    struct Case {
        const char* value;
        const char* change;
        double remaining;
        std::optional<double> used;
        double bar;
        CouponFigures::BarColor color;
    };
    using enum CouponFigures::BarColor;
    const Case cases[] = {
        {"25.00", "-5", 20, 0.2, 0.2, green},
        {"25", "-20", 5, 0.8, 0.8, green},
        {"25", "-20.25", 4.75, 0.81, 0.81, pink},
        {"10", "-15", -5, 1.5, 1, pink},
        {"10", "0", 10, 0, 0, green},
        {"0", "0", 0, std::nullopt, 0, green},
        {"0", "-3", -3, std::nullopt, 0, green},
        {"-10", "2", -8, std::nullopt, 0, green},
        {"0.1", "0.2", 0.3, 2, 1, pink},
        // The sum leaves the exact range: nothing remains to be shown.
        {"1e100", "1", 0, 1e-100, 1e-100, green},
    };
    for (const Case& c : cases) {
        accounts::Coupon coupon;
        coupon.value = *accounts::Decimal::parse(c.value);
        coupon.valueChange = *accounts::Decimal::parse(c.change);
        const CouponFigures figures = CouponFigures::of(coupon);
        EXPECT_DOUBLE_EQ(figures.remaining, c.remaining) << c.value << " " << c.change;
        ASSERT_EQ(figures.usedFraction.has_value(), c.used.has_value()) << c.value << " " << c.change;
        if (c.used) {
            EXPECT_DOUBLE_EQ(*figures.usedFraction, *c.used) << c.value << " " << c.change;
        }
        EXPECT_DOUBLE_EQ(figures.barFraction, c.bar) << c.value << " " << c.change;
        EXPECT_EQ(figures.barColor, c.color) << c.value << " " << c.change;
    }
}

}  // namespace
}  // namespace tamsel::ui
