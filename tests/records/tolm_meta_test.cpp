#include "records/tolm_meta.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::records {
namespace {

// Every reader of a kind reads each text under its own key; the same text under another key, a
// missing key, and every text of `unreadable` read as nothing.
template <class Value>
struct ReaderCases {
    std::vector<std::pair<MetaReader<Value>, const char*>> readers;  // with another reader's key
    std::vector<std::pair<std::string, Value>> readable;
    std::vector<std::string> unreadable;
    Value nothing;
};

template <class Value>
void expectReads(const ReaderCases<Value>& cases) {
    for (const auto& [read, otherKey] : cases.readers) {
        const StringMap unrelated{{metaKey::kModel, "unrelated"}};
        EXPECT_EQ(read(unrelated), cases.nothing) << read.key << " missing";
        for (const auto& [text, expected] : cases.readable) {
            EXPECT_EQ(read({{std::string(read.key), text}}), expected) << read.key << " = \"" << text << "\"";
            EXPECT_EQ(read({{otherKey, text}}), cases.nothing) << "\"" << text << "\" under " << otherKey;
        }
        for (const std::string& text : cases.unreadable) {
            EXPECT_EQ(read({{std::string(read.key), text}}), cases.nothing) << read.key << " = \"" << text << "\"";
        }
    }
}

using Decimal = std::optional<double>;

TEST(TolmMetaTest, TransformNumbersAllowSpaceAndAPlus) {
    expectReads<Decimal>({
        .readers = {{metaKey::rotation, metaKey::kX},
                    {metaKey::cropTopLeftX, metaKey::kCropTopLeftY},
                    {metaKey::cropTopLeftY, metaKey::kCropTopLeftX},
                    {metaKey::cropBottomRightX, metaKey::kCropBottomRightY},
                    {metaKey::cropBottomRightY, metaKey::kCropBottomRightX}},
        .readable =
            {{"0.785398", 0.785398}, {"-1.5", -1.5}, {" \t0.25\n", 0.25}, {"+2", 2.0}, {".5", 0.5}, {"1e-3", 0.001}},
        .unreadable = {"", "   ", "abc", "1.5px", "1,5", "++2", "nan", "inf", "-inf", "1e999", "0x10",
                       std::string("1\0", 2)},
        .nothing = std::nullopt,
    });
}

TEST(TolmMetaTest, SizesAreWholeTextsAboveZero) {
    expectReads<Decimal>({
        .readers = {{metaKey::width, metaKey::kHeight}, {metaKey::height, metaKey::kWidth}},
        .readable = {{"768", 768.0}, {"640.5", 640.5}, {".5", 0.5}, {"1e3", 1000.0}},
        .unreadable = {"", "0", "-0", "-5", "+640", " 640", "640 ", "640px", "inf", "nan", "1e999", "abc"},
        .nothing = std::nullopt,
    });
}

TEST(TolmMetaTest, PixelSizesAreWholeNumbersOfAnySign) {
    using Whole = std::optional<std::int64_t>;
    expectReads<Whole>({
        .readers = {{metaKey::pixelWidth, metaKey::kWidth}, {metaKey::pixelHeight, metaKey::kHeight}},
        .readable = {{"1024", 1024}, {"-3", -3}, {"+7", 7}, {"0", 0}, {"9223372036854775807", INT64_MAX}},
        .unreadable = {"", "1024.0", " 1024", "1024 ", "1e3", "9223372036854775808", "abc"},
        .nothing = std::nullopt,
    });
}

TEST(TolmMetaTest, FlipsAreTrueOnlyForTrueInAnyCase) {
    expectReads<bool>({
        .readers = {{metaKey::flipX, metaKey::kFlipY}, {metaKey::flipY, metaKey::kFlipX}},
        .readable = {{"true", true}, {"TRUE", true}, {"True", true}},
        .unreadable = {"false", "", "1", "yes", " true", "true "},
        .nothing = false,
    });
}

}  // namespace
}  // namespace tamsel::records
