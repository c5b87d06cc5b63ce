#include "platform/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tamsel::platform {
namespace {

// Formats a finite, non-zero value in the files' number form. std::to_chars gives
// the same shortest, closest digits (Ryu); only the choice between plain and exponent form and
// the ".0" of whole numbers differ, and those follow the files' form: plain notation unless the
// leading digit sits below 10^-4 or the magnitude exceeds the largest exactly counted integer.
template <class Float>
std::string formatFinite(Float value, Float largestPlain) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    if (error != std::errc{}) {
        return std::string(scientific);  // unreachable: the buffer fits every float and double
    }

    const std::size_t ePosition = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + ePosition + 1 + (scientific[ePosition + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);
    if (exponent < -4 || std::fabs(value) > largestPlain) {
        return std::string(scientific);  // "1e+16", "1.25e-05": already the platform's spelling
    }

    const bool negative = scientific.front() == '-';
    std::string digits;
    for (const char c : scientific.substr(0, ePosition)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }

    std::string text = negative ? "-" : "";
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
        return text;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
        text += ".0";
    } else {
        text += digits.substr(0, integerDigits);
        text += '.';
        text += digits.substr(integerDigits);
    }
    return text;
}

template <class Float>
std::string swiftText(Float value, Float largestPlain) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    return formatFinite(value, largestPlain);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string swiftDouble(double value) {
    return swiftText(value, 0x1p53);
}

std::string swiftFloat(float value) {
    return swiftText(value, 0x1p24f);
}

std::string jsonNumber(double value) {
    std::string text = swiftDouble(value);
    if (text.ends_with(".0")) {
        text.resize(text.size() - 2);
    }
    return text;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !isDigit(text.front())) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maximum + 1) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > maximum) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseDouble(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign; only a digit or a point may lead.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace tamsel::platform
