/*
 * Checks the rules behind the Runway settings page without a window: the shape of a key, the
 * choice of the one error line, and the conversion of credits into whole numbers. The conversion
 * is tried at the limits of a 64-bit integer, where a careless cast from double would be
 * undefined.
 */
#include "ui/settings/runway_settings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {
namespace {

using accounts::ServiceError;

TEST(RunwaySettingsTest, TheKeyShape) {
    struct Case {
        std::string text;
        bool plausible;
    };
    // A key needs the exact prefix key_ and at least 50 characters, prefix included. Characters
    // are counted and not bytes: the last row has 4 + 40 + 5 = 49 of them in 54 bytes and is
    // refused.
    const Case cases[] = {
        {"key_" + std::string(45, 'x'), false},  // 49 characters
        {"key_" + std::string(46, 'x'), true},   // 50
        {"Key_" + std::string(60, 'x'), false},  // the prefix in another case
        {"KEY_" + std::string(60, 'x'), false},
        {"key-" + std::string(60, 'x'), false},
        {"key_" + std::string(40, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},  // 49 in 54 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(RunwaySettings::isPlausible(c.text), c.plausible) << c.text;
}

TEST(RunwaySettingsTest, OneErrorLineTheKeysFirst) {
    const auto network = ServiceError::networkError();
    const auto refused = ServiceError::notFound();
    const auto notSet = ServiceError::notSet();
    struct Case {
        std::optional<ServiceError> keyError;
        std::optional<ServiceError> accountError;
        std::optional<ServiceError> shown;
    };
    // The key's error wins over the account's. A missing key silences both, so even a network
    // error of the credit lookup stays hidden in {notSet, network}.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {refused, network, refused},
        {std::nullopt, network, network},
        // No key stored: neither the key's notSet nor the same failure of the credit lookup shows.
        {notSet, notSet, std::nullopt},
        {notSet, network, std::nullopt},
        {std::nullopt, notSet, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunwaySettings::errorLine(c.keyError, c.accountError), c.shown)
            << (c.keyError ? c.keyError->message() : "-") << " / "
            << (c.accountError ? c.accountError->message() : "-");
    }
}

TEST(RunwaySettingsTest, CreditsAreWholeNumbers) {
    tolms::AccountInfo full;
    full.creditBalance = 1234.9;
    full.creditLimit = 2500.5;
    full.tier = "Build";
    full.creditUnit = "EUR";  // never shown: credits are no money
    using Figures = AccountFigures;
    // Fractions are cut off, not rounded: 1234.9 gives 1234 and 2500.5 gives 2,500. The balance
    // carries no currency even though a unit is set.
    EXPECT_EQ(RunwaySettingsDetailsView::figures(full, "en_US"),
              (Figures{Figures::Usage{"Remaining Credits", 1234, std::nullopt},
                       {{"Monthly Credit Limit", "2,500", 12}, {"Tier", "Build", 4}}}));
    EXPECT_EQ(RunwaySettingsDetailsView::figures(full, "de_DE").rows.at(0).value, "2.500");

    tolms::AccountInfo odd;
    // Cutting -0.5 toward zero gives 0, which is shown. An infinite limit has no whole number, so
    // its row is left out.
    odd.creditBalance = -0.5;
    odd.creditLimit = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RunwaySettingsDetailsView::figures(odd, "en_US"),
              (Figures{Figures::Usage{"Remaining Credits", 0, std::nullopt}, {}}));
    tolms::AccountInfo tierOnly;
    tierOnly.tier = "free";
    EXPECT_EQ(RunwaySettingsDetailsView::figures(tierOnly), (Figures{std::nullopt, {{"Tier", "free", 4}}}));
    EXPECT_EQ(RunwaySettingsDetailsView::figures(tolms::AccountInfo{}), Figures{});

    // 9223372036854775808.0 is 2^63, one more than the largest 64-bit integer. That largest
    // integer itself turns into 2^63 as a double, so an upper check has to exclude equality.
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), 1e19, -1e19, 9223372036854775808.0}) {
        EXPECT_EQ(RunwaySettingsDetailsView::wholeCredits(value), std::nullopt) << value;
    }
    // The lower end differs: -2^63 is exactly the smallest 64-bit integer and has to be accepted.
    EXPECT_EQ(RunwaySettingsDetailsView::wholeCredits(-9223372036854775808.0),
              std::numeric_limits<std::int64_t>::min());
    // Negative values are cut toward zero as well; rounding down would give -8.
    EXPECT_EQ(RunwaySettingsDetailsView::wholeCredits(-7.9), -7);
}

}  // namespace
}  // namespace tamsel::ui
