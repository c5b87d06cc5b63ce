/*
 * Pins down how coupon records are read from JSON, starting with the exact decimal numbers that
 * carry their amounts. The first tests feed Decimal number texts and sums and compare the printed
 * result, so rounding through binary floating point would show. The later ones pass whole JSON
 * texts to Coupon::fromJsonText and check either the decoded fields or that an error comes back
 * instead of a coupon.
 */
#include "accounts/coupon.hpp"

#include <gtest/gtest.h>

namespace tamsel::accounts {
namespace {

TEST(DecimalTest, ReadsJsonNumbersDigitForDigit) {
    // The second column is the canonical text, or nullopt for a refusal. The limit lies in
    // significant digits and in the exponent, not in the length of the text: the 1 with a long
    // tail of zeros passes, while a shorter run of nines is refused.
    const std::pair<std::string_view, std::optional<std::string_view>> rows[] = {
        {"0", "0"},
        {"-0", "0"},
        {"0.1", "0.1"},
        {"12.50", "12.5"},
        {"-3", "-3"},
        {"1e2", "100"},
        {"1E+2", "100"},
        {"25e-4", "0.0025"},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
        {"0.000000000000000000000000000000000001", "0.000000000000000000000000000000000001"},
        {"100000000000000000000000000000000000000000", "100000000000000000000000000000000000000000"},
        {"999999999999999999999999999999999999999", std::nullopt},
        {"1e128", std::nullopt},
        {"1e-129", std::nullopt},
        {"1e400", std::nullopt},
        {"1e9999999999", std::nullopt},
        {"01", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"+1", std::nullopt},
        {"1e", std::nullopt},
        {"1e+-2", std::nullopt},
        {"NaN", std::nullopt},
        {"", std::nullopt},
        {"1 ", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        const auto parsed = Decimal::parse(text);
        EXPECT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed && expected) {
            EXPECT_EQ(parsed->text(), *expected) << text;
        }
    }
    EXPECT_EQ(Decimal::parse("12.5"), Decimal::parse("12.50"));
    EXPECT_EQ(Decimal(-42).text(), "-42");
}

TEST(DecimalTest, SumsAreExact) {
    const auto sum = [](std::string_view a, std::string_view b) {
        // Both arguments must be valid numbers, since the parsed values are dereferenced
        // unchecked; plus itself answers with nothing when the exact sum does not fit.
        const auto total = Decimal::parse(a)->plus(*Decimal::parse(b));
        return total ? total->text() : std::string("out of range");
    };
    EXPECT_EQ(sum("0.1", "0.2"), "0.3");
    EXPECT_EQ(sum("25", "-7.35"), "17.65");
    EXPECT_EQ(sum("-7.35", "7.35"), "0");
    // Written out exactly, this sum needs 201 digits, from 10^100 down to 10^-100, so it is
    // refused rather than rounded to 1e100.
    EXPECT_EQ(sum("1e100", "1e-100"), "out of range");
    // The carry runs through all the nines and leaves a single significant digit, so the longer
    // result still fits.
    EXPECT_EQ(sum("99999999999999999999999999999999999999", "1"), "100000000000000000000000000000000000000");
    EXPECT_EQ(sum("-0.5", "0.25"), "-0.25");
}

constexpr std::string_view kFullCoupon = R"({
    "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
    "name": "SPRING-PASS-2025",
    "description": "Launch pass",
    "value": 25.00,
    "valueChange": -7.35,
    "createdSubjectType": "admin",
    "createdSubjectId": "0F4C6D62-5A1E-4B7A-9D55-8E1A4C2B3D4E",
    "createdAt": "2025-03-01T09:30:00Z",
    "lastUpdatedSubjectType": null,
    "lastUsedSubjectType": "device",
    "lastUsedAt": "2025-03-02T10:00:00+01:00",
    "availableServices": ["OpenAI", "Gemini"],
    "unknownKey": {"nested": [1, 2, 3]}
})";

TEST(CouponTest, DecodesTheMakersRecord) {
    const auto coupon = Coupon::fromJsonText(kFullCoupon);
    ASSERT_TRUE(coupon.has_value()) << coupon.error().message();
    EXPECT_EQ(coupon->id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(coupon->name, "SPRING-PASS-2025");
    EXPECT_EQ(coupon->description, "Launch pass");
    EXPECT_EQ(coupon->value.text(), "25");
    EXPECT_EQ(coupon->valueChange.text(), "-7.35");
    // valueChange is signed and added to value: 25 + (-7.35) = 17.65.
    EXPECT_EQ(coupon->remainingValue()->text(), "17.65");
    EXPECT_EQ(coupon->createdSubjectId->text(), "0F4C6D62-5A1E-4B7A-9D55-8E1A4C2B3D4E");
    EXPECT_EQ(coupon->createdAt, std::chrono::sys_seconds(std::chrono::seconds(1740821400)));
    // 10:00 at +01:00 is 09:00 UTC; an ignored offset would give a number 3600 larger.
    EXPECT_EQ(coupon->lastUsedAt, std::chrono::sys_seconds(std::chrono::seconds(1740906000)));
    // A null and a key left out both decode to an empty optional.
    EXPECT_EQ(coupon->lastUpdatedSubjectType, std::nullopt);
    EXPECT_EQ(coupon->lastUpdatedAt, std::nullopt);
    EXPECT_EQ(coupon->availableServices, (std::vector<std::string>{"OpenAI", "Gemini"}));
}

TEST(CouponTest, RefusesRecordsThatAreNotCoupons) {
    // This record must pass first, so that the rows built from it below are refused for their one
    // change and not for an optional key they lack.
    const std::string_view minimal =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":1,"valueChange":0,"availableServices":[]})";
    ASSERT_TRUE(Coupon::fromJsonText(minimal).has_value());
    // The row with \xFF is an ordinary literal, because a raw one would keep the escape as four
    // characters instead of the one byte that is invalid in UTF-8.
    const std::string_view broken[] = {
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":"25.00","valueChange":0,"availableServices":[]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":1,"valueChange":0})",
        R"({"id":"not-a-uuid","name":"P","value":1,"valueChange":0,"availableServices":[]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":1e400,"valueChange":0,"availableServices":[]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":1,"valueChange":0,"availableServices":[],"createdAt":1740821400})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":1,"valueChange":0,"availableServices":[],"createdAt":"2025-03-01T09:30:00.5Z"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P","value":{"v":1},"valueChange":0,"availableServices":[]})",
        R"([])",
        "",
        "{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"name\":\"\xFF\",\"value\":1,\"valueChange\":0,"
        "\"availableServices\":[]}",
    };
    for (const std::string_view text : broken) {
        EXPECT_FALSE(Coupon::fromJsonText(text).has_value()) << text;
    }
    // The key is unknown to the coupon, yet its value still has to be parsed: a reader that
    // recursed without a limit would run out of stack on 100000 open brackets.
    const std::string deep = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","x":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    EXPECT_FALSE(Coupon::fromJsonText(deep).has_value());

    // Half a character is refused for what it is, not for a depth it does not have.
    const auto halfCharacter = Coupon::fromJsonText(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"P\uD83D","value":1,"valueChange":0,)"
        R"("availableServices":[]})");
    ASSERT_FALSE(halfCharacter.has_value());
    const std::string message = halfCharacter.error().message();
    EXPECT_NE(message.find("surrogate"), std::string::npos) << message;
    EXPECT_EQ(message.find("nesting"), std::string::npos) << message;
}

}  // namespace
}  // namespace tamsel::accounts
