#pragma once

// An exact decimal number for money: a sign, up to 38 significant digits and a power of ten from
// -128 to 127. Amounts read from JSON keep every digit they were written with ("0.1" is one
// tenth, not the nearest double), and sums are exact. Anything beyond that range is refused, so
// an outside text cannot make a value of unbounded size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::accounts {

class Decimal {
public:
    static constexpr int kMaximumDigits = 38;
    static constexpr int kMinimumExponent = -128;
    static constexpr int kMaximumExponent = 127;

    // Zero.
    Decimal() = default;
    explicit Decimal(std::int64_t value);

    // A JSON number: optional "-", digits without a superfluous leading zero, an optional fraction
    // and an optional exponent ("12.50", "-3", "1e-2"). Anything else, or a value outside the
    // range, gives nothing.
    static std::optional<Decimal> parse(std::string_view text);

    // Plain decimal notation without an exponent or superfluous zeros: "12.5", "-3", "0.01", "0".
    std::string text() const;

    // The exact sum; nothing when it leaves the range.
    std::optional<Decimal> plus(const Decimal& other) const;

    // Numeric: 12.5 equals 12.50.
    friend bool operator==(const Decimal& a, const Decimal& b) = default;

private:
    static std::optional<Decimal> normalized(bool negative, std::string digits, std::int64_t exponent);

    // Value = (negative ? -1 : 1) * digits * 10^exponent; digits without leading or trailing
    // zeros, empty for zero (which is never negative and has exponent 0).
    bool negative_ = false;
    std::string digits_;
    int exponent_ = 0;
};

}  // namespace tamsel::accounts
