#include "records/preprocessing.hpp"

#include <gtest/gtest.h>

#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using testing::decodeError;

std::expected<PreprocessingStage, JsonError> stageOf(std::string_view text) {
    auto document = platform::parseJson(text);
    EXPECT_TRUE(document) << text;
    return readPreprocessingStage(platform::JsonValue(*document));
}

TEST(PreprocessingStageTest, OneKnownKeyNamesTheStage) {
    struct Case {
        const char* json;
        std::optional<PreprocessingStage> stage;
        JsonError::Kind kind;
        const char* detailOrPath;
    };
    const Case cases[] = {
        {R"({"imageNormalize": {}})", PreprocessingStage::imageNormalize, {}, ""},
        {R"({"imageNormalize": {"anything": 1}})", PreprocessingStage::imageNormalize, {}, ""},
        {R"({"imageTransfigure": {}, "extra": 5})", PreprocessingStage::imageTransfigure, {}, ""},
        {R"({})", std::nullopt, JsonError::Kind::invalidValue, "Invalid number of keys found, expected one."},
        {R"({"extra": {}})", std::nullopt, JsonError::Kind::invalidValue,
         "Invalid number of keys found, expected one."},
        {R"({"imageTransfigure": {}, "imageNormalize": {}})", std::nullopt, JsonError::Kind::invalidValue,
         "Invalid number of keys found, expected one."},
        {R"({"imageTransfigure": 3})", std::nullopt, JsonError::Kind::wrongType, "imageTransfigure"},
        {R"({"imageTransfigure": null})", std::nullopt, JsonError::Kind::wrongType, "imageTransfigure"},
        {R"("imageTransfigure")", std::nullopt, JsonError::Kind::wrongType, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto stage = stageOf(c.json);
        if (c.stage) {
            ASSERT_TRUE(stage) << stage.error().message();
            EXPECT_EQ(*stage, *c.stage);
            continue;
        }
        ASSERT_FALSE(stage);
        EXPECT_EQ(stage.error().kind, c.kind);
        if (c.kind == JsonError::Kind::invalidValue) {
            EXPECT_EQ(stage.error().detail, c.detailOrPath);
        } else {
            EXPECT_EQ(stage.error().path, c.detailOrPath);
        }
    }
}

TEST(PreprocessingStepTest, JsonFormAndRoundTrip) {
    const PreprocessingStep step{PreprocessingStage::imageNormalize,
                                 {{"policy", "fit"}, {"preprocessing:normalized:width", "1024"}}};
    const std::string text = testing::encodeText(step, {.escapeSlashes = false});
    EXPECT_EQ(text,
              R"({"stage":{"imageNormalize":{}},"metadata":{"policy":"fit","preprocessing:normalized:width":"1024"}})");
    EXPECT_EQ(decodeJsonText<PreprocessingStep>(text), step);
}

TEST(PreprocessingStepTest, BadStepsFail) {
    struct Case {
        const char* json;
        JsonError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {R"({"stage":{"imageTransfigure":{}},"metadata":{"width":512}})", JsonError::Kind::wrongType, "metadata.width"},
        {R"({"stage":{"imageTransfigure":{}}})", JsonError::Kind::missing, "metadata"},
        {R"({"metadata":{}})", JsonError::Kind::missing, "stage"},
        {R"({"stage":{},"metadata":{}})", JsonError::Kind::invalidValue, "stage"},
        {R"({"stage":{"imageNormalize":[]},"metadata":{}})", JsonError::Kind::wrongType, "stage.imageNormalize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = decodeError<PreprocessingStep>(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
}

TEST(PreprocessingBackgroundModeTest, CasesAndNames) {
    const std::array modes{PreprocessingBackgroundMode::transparent, PreprocessingBackgroundMode::black,
                           PreprocessingBackgroundMode::white};
    EXPECT_EQ(allCases<PreprocessingBackgroundMode>(), modes);
    EXPECT_EQ(displayName(PreprocessingBackgroundMode::transparent), "Transparent");
    EXPECT_EQ(displayName(PreprocessingBackgroundMode::black), "Black");
    EXPECT_EQ(displayName(PreprocessingBackgroundMode::white), "White");
    EXPECT_EQ(fromRawValue<PreprocessingBackgroundMode>("transparent"), PreprocessingBackgroundMode::transparent);
    EXPECT_EQ(fromRawValue<PreprocessingBackgroundMode>("Transparent"), std::nullopt);
    EXPECT_EQ(decodeError<PreprocessingStep>(R"({"stage":{"imageNormalize":{}},"metadata":{}})"), std::nullopt);
}

TEST(PreprocessingNumberTextTest, SixDigitsThenTrimmed) {
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"},
        {2.0, "2"},
        {0.0, "0"},
        {100.0, "100"},
        {-3.25, "-3.25"},
        {0.1234567, "0.123457"},
        {0.0000001, "0"},
        {1234.5678904, "1234.56789"},
        {3.14159265358979, "3.141593"},
        {1e15, "1000000000000000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(preprocessingNumberText(value), text) << value;
    }
    EXPECT_EQ(preprocessingBoolText(true), "true");
    EXPECT_EQ(preprocessingBoolText(false), "false");
}

}  // namespace
}  // namespace tamsel::records
