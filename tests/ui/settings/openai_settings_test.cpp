/*
 * Checks the rules behind the OpenAI settings page as plain function calls: which texts look like
 * a key, how an account error becomes a message line, and how account information becomes labelled
 * figures. No window or service is involved.
 */
#include "ui/settings/openai_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {
namespace {

using accounts::ServiceError;
using Type = SettingsMessage::MessageType;

TEST(OpenAISettingsTest, TheKeyShape) {
    // Three emoji of 4 bytes joined by two joiners of 3 bytes make 18 bytes and five code points,
    // yet one visible character. It exposes a length check that counts anything else.
    const std::string emoji =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    struct Case {
        std::string text;
        bool plausible;
    };
    // A key needs the lower-case prefix sk- at its very start and at least 20 characters, prefix
    // included. The last row has 3 + 15 + 1 = 19 characters, and would pass if its 36 bytes or 23
    // code points were counted.
    const Case cases[] = {
        {"sk-" + std::string(16, 'x'), false},  // 19 characters
        {"sk-" + std::string(17, 'x'), true},   // 20
        {"SK-" + std::string(40, 'x'), false},  // the prefix in another case
        {"Sk-" + std::string(40, 'x'), false},         {"xsk-" + std::string(40, 'x'), false},
        {"sk-" + std::string(16, 'x') + emoji, true},   // 20 characters in more bytes
        {"sk-" + std::string(15, 'x') + emoji, false},  // 19 characters in 36 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(OpenAISettings::isPlausible(c.text), c.plausible) << c.text;
}

TEST(OpenAISettingsTest, AccountErrorsAndThePermissionNote) {
    using Line = OpenAISettings::AccountErrorLine;
    const std::string note(OpenAISettings::kUsagePermissionNote);
    EXPECT_EQ(OpenAISettings::accountErrorLine(std::nullopt), std::nullopt);
    // The scope name inside the message turns the error into the permission note, shown as
    // information. The match is case-sensitive, so the capitals below remain an ordinary error
    // with their own text.
    EXPECT_EQ(OpenAISettings::accountErrorLine(ServiceError::pipelineError("missing scope api.usage.read for key")),
              (Line{note, Type::information, true}));
    EXPECT_EQ(OpenAISettings::accountErrorLine(ServiceError::pipelineError("missing scope API.USAGE.READ")),
              (Line{"missing scope API.USAGE.READ", Type::error, false}));
    // With no key stored the figures' lookup fails as the key did, and says so once.
    EXPECT_EQ(OpenAISettings::accountErrorLine(ServiceError::notSet()), (Line{"Key is not set", Type::error, false}));
}

TEST(OpenAISettingsTest, TheAccountFiguresInTheAccountsCurrencyOrInDollars) {
    tolms::AccountInfo full;
    full.creditBalance = 1234.5;
    full.creditLimit = 2000;
    full.tier = "Tier 3";
    // A copy that differs in the unit alone, so any difference in the figures comes from the
    // currency. Without a unit, as in full, dollars are used.
    tolms::AccountInfo euros = full;
    euros.creditUnit = "EUR";
    tolms::AccountInfo tierOnly;
    tierOnly.tier = "free";

    using Figures = AccountFigures;
    // The balance stays a number with a currency code, while the limit is already text in the
    // locale's form: 2000 becomes $2,000.00 here and 2.000,00 € in German.
    EXPECT_EQ(OpenAISettingsDetailsView::figures(full, "en_US"),
              (Figures{Figures::Usage{"Balance", 1234.5, "USD"},
                       {{"Credit Limit", "$2,000.00", 12}, {"Tier", "Tier 3", 4}}}));
    EXPECT_EQ(OpenAISettingsDetailsView::figures(euros, "en_US"),
              (Figures{Figures::Usage{"Balance", 1234.5, "EUR"},
                       {{"Credit Limit", "€2,000.00", 12}, {"Tier", "Tier 3", 4}}}));
    EXPECT_EQ(OpenAISettingsDetailsView::figures(euros, "de_DE").rows.at(0).value, "2.000,00\u00A0€");
    // An absent value leaves out its entry instead of showing a zero.
    EXPECT_EQ(OpenAISettingsDetailsView::figures(tierOnly), (Figures{std::nullopt, {{"Tier", "free", 4}}}));
    EXPECT_EQ(OpenAISettingsDetailsView::figures(tolms::AccountInfo{}), Figures{});
}

}  // namespace
}  // namespace tamsel::ui
