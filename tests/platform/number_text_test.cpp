#include "platform/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tamsel::platform {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Expected texts are the number forms that existing collection files and manifests hold.
TEST(SwiftDoubleTest, PrintsLikeThePlatformDescription) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-0.1, "-0.1"},
        {2.5, "2.5"},
        {12.5, "12.5"},
        {30.0, "30.0"},
        {100.0, "100.0"},
        {-100.125, "-100.125"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.30000000000000004, "0.30000000000000004"},
        {3.141592653589793, "3.141592653589793"},
        // Plain notation down to a leading digit at 10^-4.
        {0.0001, "0.0001"},
        {0.000125, "0.000125"},
        {0.00001, "1e-05"},
        {0.0000125, "1.25e-05"},
        // Plain notation up to 2^53, the last integer of the exactly counted range.
        {1250000000000000.0, "1250000000000000.0"},
        {0x1p53, "9007199254740992.0"},
        {-0x1p53, "-9007199254740992.0"},
        {std::nextafter(0x1p53, kInfinity), "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {1.25e16, "1.25e+16"},
        {1.5e20, "1.5e+20"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {kInfinity, "inf"},
        {-kInfinity, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swiftDouble(c.value), c.text) << "for " << c.text;
    }
}

TEST(SwiftDoubleTest, EveryPowerOfTenPrintsOneDigit) {
    for (int power = -323; power <= 308; ++power) {
        std::string expected;
        if (power < -4 || power > 15) {
            expected = std::string("1e") + (power < 0 ? "-" : "+") + (std::abs(power) < 10 ? "0" : "") +
                       std::to_string(std::abs(power));
        } else if (power < 0) {
            expected = "0." + std::string(static_cast<std::size_t>(-power - 1), '0') + "1";
        } else {
            expected = "1" + std::string(static_cast<std::size_t>(power), '0') + ".0";
        }
        EXPECT_EQ(swiftDouble(*parseDouble(expected)), expected);
    }
}

TEST(SwiftFloatTest, PrintsWithTheFloatRanges) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.1f, "1.1"},
        {-100.125f, "-100.125"},
        {3.14159265f, "3.1415927"},
        {12500000.0f, "12500000.0"},
        {16777216.0f, "16777216.0"},
        {std::nextafter(16777216.0f, 1e30f), "1.6777218e+07"},
        {1.25e8f, "1.25e+08"},
        {0.000125f, "0.000125"},
        {0.0000125f, "1.25e-05"},
        {1.00000075e-36f, "1.00000075e-36"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swiftFloat(c.value), c.text) << "for " << c.text;
    }
}

TEST(JsonNumberTest, DropsOnlyATrailingPointZero) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {30.0, "30"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {0x1p53, "9007199254740992"},
        {1e16, "1e+16"},
        {0.00001, "1e-05"},
        {100.05, "100.05"},
        {1e15, "1000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonNumber(c.value), c.text) << "for " << c.text;
    }
}

TEST(ParseInt64Test, AcceptsOnlySignAndDigitsWithin64Bits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"1024", 1024},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1024.0", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInt64(c.text), c.value) << "for \"" << c.text << "\"";
    }
}

TEST(ParseDoubleTest, AcceptsFiniteDecimalTextOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"30", 30.0},
        {"2.5", 2.5},
        {"+30", 30.0},
        {"-1e3", -1000.0},
        {"1E2", 100.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"0.1", 0.1},
        {"", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"2,5", std::nullopt},
        {"1e", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e999", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDouble(c.text), c.value) << "for \"" << c.text << "\"";
    }
}

TEST(ParseDoubleTest, ReadsBackEveryPrintedValue) {
    const double values[] = {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 0x1p53 + 2, 123.456};
    for (const double value : values) {
        EXPECT_EQ(parseDouble(swiftDouble(value)), value) << swiftDouble(value);
        EXPECT_EQ(parseDouble(swiftDouble(-value)), -value) << swiftDouble(-value);
    }
}

}  // namespace
}  // namespace tamsel::platform
