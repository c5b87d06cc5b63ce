#pragma once

// A Vantapass: an access pass with a dollar value, issued by the application's maker and resolved
// from its code by the maker's API. The application only ever decodes it.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/decimal.hpp"
#include "platform/json.hpp"
#include "platform/uuid.hpp"

namespace tamsel::accounts {

struct Coupon {
    using Date = std::chrono::system_clock::time_point;

    platform::Uuid id;
    // The pass name; the pass settings compare it with the typed code.
    std::string name;
    std::optional<std::string> description;
    // US dollars, exact.
    Decimal value;
    // The signed change applied to the value; value + valueChange is what remains.
    Decimal valueChange;
    std::optional<std::string> createdSubjectType;
    std::optional<platform::Uuid> createdSubjectId;
    std::optional<Date> createdAt;
    std::optional<std::string> lastUpdatedSubjectType;
    std::optional<platform::Uuid> lastUpdatedSubjectId;
    std::optional<Date> lastUpdatedAt;
    std::optional<std::string> lastUsedSubjectType;
    std::optional<platform::Uuid> lastUsedSubjectId;
    std::optional<Date> lastUsedAt;
    // Display names of the services the pass covers, compared exactly: "OpenAI", "Gemini", "Runway".
    std::vector<std::string> availableServices;

    // What is left of the pass: value + valueChange (nothing if the sum leaves Decimal's range).
    std::optional<Decimal> remainingValue() const { return value.plus(valueChange); }

    // The maker's JSON: the keys are the field names; optional ones may be missing or null; dates
    // are ISO 8601 with whole seconds and a zone; "value" and "valueChange" must be JSON numbers and
    // are read digit for digit from the text. Other keys are ignored.
    [[nodiscard]] static std::expected<Coupon, platform::JsonError> fromJsonText(std::string_view text);

    friend bool operator==(const Coupon&, const Coupon&) = default;
};

// The code that is looked up for a text that came from outside, a settings link or the pass field:
// without what no person sees of it or types into a one-line field (line and paragraph separators,
// spaces of every width, no-break ones among them, direction overrides and other format
// characters). Empty when nothing of it is left.
std::string couponCodeOf(std::string_view text);

}  // namespace tamsel::accounts
