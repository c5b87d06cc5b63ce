/*
 * Checks that keyInput turns the result of a key check into one analytics event and returns that
 * result unchanged. A coupon result and plain string results both pass through it, and the
 * captured events are compared as one array, so their order and number count too.
 */
#include "ui/settings/key_input_event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "accounts/coupon.hpp"
#include "ui/settings/settings_test_support.hpp"

namespace tamsel::ui {
namespace {

using accounts::ServiceError;
using testing::keyInputEvent;

// Each checked entry is reported by kind and outcome only (never the code, nor the error), and the
// caller goes on with exactly the result it handed in.
TEST(KeyInputEventTest, ReportsKindAndOutcomeAndHandsTheResultBack) {
    platform::MainThread::initialize();
    testing::CapturedAnalytics analytics;

    accounts::Coupon pass;
    pass.name = "SPRING-PASS-2025";
    pass.value = accounts::Decimal(25);
    const std::expected<accounts::Coupon, ServiceError> found = pass;
    EXPECT_EQ(keyInput(KeyType::coupon, found, analytics.client), found);

    const std::expected<std::string, ServiceError> refused = std::unexpected(ServiceError::notFound());
    EXPECT_EQ(keyInput(KeyType::openai, refused, analytics.client), refused);

    const std::expected<std::string, ServiceError> accepted = std::string("sk-secret-key-never-sent");
    // Together with the coupon and openai calls above, these make five events, one for each call.
    for (const KeyType type : {KeyType::google, KeyType::runway, KeyType::wavespeed}) {
        EXPECT_EQ(keyInput(type, accepted, analytics.client), accepted);
    }

    const nlohmann::json events = analytics.events();
    EXPECT_EQ(events, nlohmann::json::array({keyInputEvent("coupon", true), keyInputEvent("openai", false),
                                             keyInputEvent("google", true), keyInputEvent("runway", true),
                                             keyInputEvent("wavespeed", true)}));
    // The search runs over the whole serialized text, so a key or code would be found in whichever
    // field it had slipped into.
    EXPECT_EQ(events.dump().find("sk-secret"), std::string::npos);
    EXPECT_EQ(events.dump().find("SPRING"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::ui
