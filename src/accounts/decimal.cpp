#include "accounts/decimal.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/number_text.hpp"

namespace tamsel::accounts {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// |a| compared with |b| for digit strings aligned to the same exponent (equal lengths).
int compareAligned(const std::string& a, const std::string& b) {
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string addDigits(const std::string& a, const std::string& b) {
    std::string sum(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t at = a.size() - 1 - i;
        const int digit = (a[at] - '0') + (b[at] - '0') + carry;
        sum[sum.size() - 1 - i] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    sum[0] = static_cast<char>('0' + carry);
    return sum;
}

// a - b for aligned digit strings with a >= b.
std::string subtractDigits(const std::string& a, const std::string& b) {
    std::string difference(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t at = a.size() - 1 - i;
        int digit = (a[at] - '0') - (b[at] - '0') - borrow;
        borrow = digit < 0 ? 1 : 0;
        difference[at] = static_cast<char>('0' + (digit + 10 * borrow));
    }
    return difference;
}

}  // namespace

Decimal::Decimal(std::int64_t value) {
    const std::string text = fmt::to_string(value);
    *this = *normalized(value < 0, value < 0 ? text.substr(1) : text, 0);
}

std::optional<Decimal> Decimal::normalized(bool negative, std::string digits, std::int64_t exponent) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return Decimal();
    }
    digits.erase(0, first);
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
    digits.erase(last + 1);
    if (digits.size() > static_cast<std::size_t>(kMaximumDigits) || exponent < kMinimumExponent ||
        exponent > kMaximumExponent) {
        return std::nullopt;
    }
    Decimal result;
    result.negative_ = negative;
    result.digits_ = std::move(digits);
    result.exponent_ = static_cast<int>(exponent);
    return result;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const std::size_t integerStart = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    const std::size_t integerLength = at - integerStart;
    if (integerLength == 0 || (integerLength > 1 && text[integerStart] == '0')) {
        return std::nullopt;
    }
    std::string digits(text.substr(integerStart, integerLength));
    std::int64_t exponent = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t fractionStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == fractionStart) return std::nullopt;
        digits.append(text.substr(fractionStart, at - fractionStart));
        exponent -= static_cast<std::int64_t>(at - fractionStart);
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool negativeExponent = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        const std::string_view exponentDigits = text.substr(at);
        // Nine digits reach far past the range; more are refused before they can overflow.
        if (exponentDigits.empty() || exponentDigits.size() > 9 ||
            !std::all_of(exponentDigits.begin(), exponentDigits.end(), isDigit)) {
            return std::nullopt;
        }
        const std::int64_t value = *platform::parseInt64(exponentDigits);
        exponent += negativeExponent ? -value : value;
        at = text.size();
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // Digits beyond what any amount in range can hold: refuse before normalising.
    if (digits.size() > 4096) {
        return std::nullopt;
    }
    return normalized(negative, std::move(digits), exponent);
}

std::string Decimal::text() const {
    if (digits_.empty()) {
        return "0";
    }
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits_;
        out.append(static_cast<std::size_t>(exponent_), '0');
        return out;
    }
    const auto fraction = static_cast<std::size_t>(-exponent_);
    if (digits_.size() > fraction) {
        out += digits_.substr(0, digits_.size() - fraction);
        out += '.';
        out += digits_.substr(digits_.size() - fraction);
    } else {
        out += "0.";
        out.append(fraction - digits_.size(), '0');
        out += digits_;
    }
    return out;
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const {
    if (digits_.empty()) return other;
    if (other.digits_.empty()) return *this;
    // Align both to the smaller exponent and to one length.
    const int exponent = std::min(exponent_, other.exponent_);
    std::string a = digits_ + std::string(static_cast<std::size_t>(exponent_ - exponent), '0');
    std::string b = other.digits_ + std::string(static_cast<std::size_t>(other.exponent_ - exponent), '0');
    const std::size_t width = std::max(a.size(), b.size());
    a.insert(0, width - a.size(), '0');
    b.insert(0, width - b.size(), '0');
    if (negative_ == other.negative_) {
        return normalized(negative_, addDigits(a, b), exponent);
    }
    const int order = compareAligned(a, b);
    if (order == 0) {
        return Decimal();
    }
    return order > 0 ? normalized(negative_, subtractDigits(a, b), exponent)
                     : normalized(other.negative_, subtractDigits(b, a), exponent);
}

}  // namespace tamsel::accounts
