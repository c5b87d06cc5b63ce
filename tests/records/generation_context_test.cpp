#include "records/generation_context.hpp"

#include <gtest/gtest.h>

#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using testing::decodeError;
using testing::encodeText;

constexpr const char* kWithoutGeometry =
    R"({"interactionId":"6FA459EA-EE8A-3CA4-894E-DB77E160355E","provider":"compose","outputKind":"composite","inputTolmIDs":[]})";

TEST(GenerationContextJsonTest, GoldenFileRoundTrips) {
    const GenerationContext context = testing::expectGoldenRoundTrip<GenerationContext>("generation_context.json");
    EXPECT_EQ(context.provider, Ruck::Provider::screenshot);
    ASSERT_TRUE(context.selectionGeometry);
    EXPECT_EQ(context.selectionGeometry->centroid, (records::Point{60, 45}));
}

TEST(GenerationContextJsonTest, MissingOrNullGeometryStaysOut) {
    for (
        const char* json :
        {kWithoutGeometry,
         R"({"interactionId":"6fa459ea-ee8a-3ca4-894e-db77e160355e","provider":"compose","outputKind":"composite","inputTolmIDs":[],"selectionGeometry":null,"x":2})"}) {
        auto context = decodeJsonText<GenerationContext>(json);
        ASSERT_TRUE(context) << context.error().message();
        EXPECT_FALSE(context->selectionGeometry);
        EXPECT_EQ(encodeText(*context, {}), kWithoutGeometry);
    }
}

TEST(GenerationContextJsonTest, BadMembersFailTheWholeRecord) {
    struct Case {
        const char* key;
        nlohmann::json value;  // null erases the member
        JsonError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"provider", "Screenshot", JsonError::Kind::invalidValue, "provider"},
        {"outputKind", "shape", JsonError::Kind::invalidValue, "outputKind"},
        {"interactionId", "6FA459EA", JsonError::Kind::invalidValue, "interactionId"},
        {"inputTolmIDs", nullptr, JsonError::Kind::missing, "inputTolmIDs"},
        {"interactionId", nullptr, JsonError::Kind::missing, "interactionId"},
        {"selectionGeometry", nlohmann::json::array(), JsonError::Kind::wrongType, "selectionGeometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        nlohmann::json record = nlohmann::json::parse(kWithoutGeometry);
        if (c.value.is_null()) {
            record.erase(c.key);
        } else {
            record[c.key] = c.value;
        }
        const auto error = decodeError<GenerationContext>(record.dump());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
    for (const char* provider : {"screenshot", "compose", "waveSpeed"}) {
        nlohmann::json record = nlohmann::json::parse(kWithoutGeometry);
        record["provider"] = provider;
        EXPECT_FALSE(decodeError<GenerationContext>(record.dump())) << provider;
    }
}

TEST(GenerationContextTest, ForRuckCopiesTheJobAndNeedsAnInteractionId) {
    Ruck ruck;
    ruck.id = Uuid::random();
    ruck.provider = Ruck::Provider::gemini;
    ruck.outputKind = Ruck::OutputKind::video;
    ruck.inputTolmIDs = {Uuid::random(), Uuid::random()};
    ruck.selectionGeometry = records::SelectionGeometry{.bounds = {{1, 2}, {3, 4}}, .centroid = {2.5, 4}};
    EXPECT_FALSE(GenerationContext::forRuck(ruck));

    ruck.interactionId = Uuid::random();
    const auto context = GenerationContext::forRuck(ruck);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->interactionId, *ruck.interactionId);
    EXPECT_EQ(context->provider, Ruck::Provider::gemini);
    EXPECT_EQ(context->outputKind, Ruck::OutputKind::video);
    EXPECT_EQ(context->inputTolmIDs, ruck.inputTolmIDs);
    EXPECT_EQ(context->selectionGeometry, ruck.selectionGeometry);
}

}  // namespace
}  // namespace tamsel::records
