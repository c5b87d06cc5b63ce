#include "records/tolm_meta.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::records {
namespace {

// Each case runs through every reader of its kind with the value under that reader's own key, and
// once with the value under another key, which must read as missing.
struct Reader {
    const char* key;
    const char* otherKey;
};

StringMap metaWith(const char* key, const std::optional<std::string>& text) {
    StringMap meta{{metaKey::kModel, "unrelated"}};
    if (text) meta[key] = *text;
    return meta;
}

template <class Value>
void expectReads(const std::vector<std::pair<Reader, std::function<Value(const StringMap&)>>>& readers,
                 const std::vector<std::pair<std::optional<std::string>, Value>>& cases, Value missing) {
    for (const auto& [reader, read] : readers) {
        for (const auto& [text, expected] : cases) {
            const std::string label = std::string(reader.key) + " = " + (text ? "\"" + *text + "\"" : "(missing)");
            EXPECT_EQ(read(metaWith(reader.key, text)), expected) << label;
            EXPECT_EQ(read(metaWith(reader.otherKey, text)), missing) << label << " under " << reader.otherKey;
        }
    }
}

using Decimal = std::optional<double>;

TEST(TolmMetaTest, TransformNumbersAllowSpaceAndAPlus) {
    const std::vector<std::pair<Reader, std::function<Decimal(const StringMap&)>>> readers{
        {{metaKey::kRotation, metaKey::kX}, metaKey::rotation},
        {{metaKey::kCropTopLeftX, metaKey::kCropTopLeftY}, metaKey::cropTopLeftX},
        {{metaKey::kCropTopLeftY, metaKey::kCropTopLeftX}, metaKey::cropTopLeftY},
        {{metaKey::kCropBottomRightX, metaKey::kCropBottomRightY}, metaKey::cropBottomRightX},
        {{metaKey::kCropBottomRightY, metaKey::kCropBottomRightX}, metaKey::cropBottomRightY},
    };
    expectReads<Decimal>(readers,
                         {{"0.785398", 0.785398},
                          {"-1.5", -1.5},
                          {" \t0.25\n", 0.25},
                          {"+2", 2.0},
                          {".5", 0.5},
                          {"1e-3", 0.001},
                          {std::nullopt, std::nullopt},
                          {"", std::nullopt},
                          {"   ", std::nullopt},
                          {"abc", std::nullopt},
                          {"1.5px", std::nullopt},
                          {"1,5", std::nullopt},
                          {"++2", std::nullopt},
                          {"nan", std::nullopt},
                          {"inf", std::nullopt},
                          {"-inf", std::nullopt},
                          {"1e999", std::nullopt},
                          {"0x10", std::nullopt},
                          {std::string("1\0", 2), std::nullopt}},
                         std::nullopt);
}

TEST(TolmMetaTest, SizesAreWholeTextsAboveZero) {
    const std::vector<std::pair<Reader, std::function<Decimal(const StringMap&)>>> readers{
        {{metaKey::kWidth, metaKey::kHeight}, metaKey::width},
        {{metaKey::kHeight, metaKey::kWidth}, metaKey::height},
    };
    expectReads<Decimal>(readers,
                         {{"768", 768.0},
                          {"640.5", 640.5},
                          {".5", 0.5},
                          {"1e3", 1000.0},
                          {std::nullopt, std::nullopt},
                          {"", std::nullopt},
                          {"0", std::nullopt},
                          {"-0", std::nullopt},
                          {"-5", std::nullopt},
                          {"+640", std::nullopt},
                          {" 640", std::nullopt},
                          {"640 ", std::nullopt},
                          {"640px", std::nullopt},
                          {"inf", std::nullopt},
                          {"nan", std::nullopt},
                          {"1e999", std::nullopt},
                          {"abc", std::nullopt}},
                         std::nullopt);
}

TEST(TolmMetaTest, PixelSizesAreWholeNumbersOfAnySign) {
    using Whole = std::optional<std::int64_t>;
    const std::vector<std::pair<Reader, std::function<Whole(const StringMap&)>>> readers{
        {{metaKey::kPixelWidth, metaKey::kWidth}, metaKey::pixelWidth},
        {{metaKey::kPixelHeight, metaKey::kHeight}, metaKey::pixelHeight},
    };
    expectReads<Whole>(readers,
                       {{"1024", 1024},
                        {"-3", -3},
                        {"+7", 7},
                        {"0", 0},
                        {"9223372036854775807", INT64_MAX},
                        {std::nullopt, std::nullopt},
                        {"", std::nullopt},
                        {"1024.0", std::nullopt},
                        {" 1024", std::nullopt},
                        {"1024 ", std::nullopt},
                        {"1e3", std::nullopt},
                        {"9223372036854775808", std::nullopt},
                        {"abc", std::nullopt}},
                       std::nullopt);
}

TEST(TolmMetaTest, FlipsAreTrueOnlyForTrueInAnyCase) {
    const std::vector<std::pair<Reader, std::function<bool(const StringMap&)>>> readers{
        {{metaKey::kFlipX, metaKey::kFlipY}, metaKey::flipX},
        {{metaKey::kFlipY, metaKey::kFlipX}, metaKey::flipY},
    };
    expectReads<bool>(readers,
                      {{"true", true},
                       {"TRUE", true},
                       {"True", true},
                       {std::nullopt, false},
                       {"false", false},
                       {"", false},
                       {"1", false},
                       {"yes", false},
                       {" true", false},
                       {"true ", false}},
                      false);
}

}  // namespace
}  // namespace tamsel::records
