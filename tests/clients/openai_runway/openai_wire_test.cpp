/*
 * Checks how the OpenAI request, job and error types look outside the program: as JSON members, as
 * option texts and as messages. Requests are built, encoded and compared by their members, while
 * video jobs are decoded from text and encoded again, so reading and writing are checked against
 * each other. Replies with a missing or mistyped member must fail to decode. No test sends
 * anything or shares state with another.
 */
#include "clients/openai_runway/openai_wire.hpp"

#include <gtest/gtest.h>

#include "platform/json_record.hpp"
#include "tolms/core/http.hpp"

namespace tamsel::clients {
namespace {

// Returns an ordered document, so a later dump() lists members in the order they were written; the
// minimal video job below is compared as text and depends on that.
nlohmann::ordered_json encoded(const auto& value) {
    return platform::jsonValueOf(value);
}

// A set comparison catches both a missing and an extra member, but says nothing about their order.
std::set<std::string> keysOf(const nlohmann::ordered_json& json) {
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.insert(key);
    return keys;
}

TEST(OpenAIWireTest, ImageJobBodyHoldsExactlyItsSixMembers) {
    const auto json = encoded(makeGPTImage1Request("a red fox", OpenAIGPTImage1Size::portrait1024x1536));
    // Optional members that were not set must be absent altogether, not written as null, or their
    // keys would turn up here.
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"prompt", "model", "n", "quality", "size", "output_format"}));
    EXPECT_EQ(json["prompt"], "a red fox");
    EXPECT_EQ(json["model"], "gpt-image-1");
    EXPECT_TRUE(json["n"].is_number_integer());
    EXPECT_EQ(json["n"], 1);
    EXPECT_EQ(json["quality"], "medium");
    EXPECT_EQ(json["size"], "1024x1536");
    EXPECT_EQ(json["output_format"], "png");

    auto full = makeGPTImage1Request("p", OpenAIGPTImage1Size::automatic);
    full.background = std::string(platform::rawValue(OpenAIGPTImage1Background::transparent));
    full.moderation = std::string(platform::rawValue(OpenAIModeration::low));
    full.style = std::string(platform::rawValue(OpenAIImageStyle::natural));
    full.user = "u-1";
    // Zero is a value that was set, so it must still be written; an encoder that tested the number
    // for truth would drop the member.
    full.outputCompression = 0;
    EXPECT_EQ(keysOf(encoded(full)),
              (std::set<std::string>{"prompt", "model", "background", "moderation", "n", "quality", "size", "style",
                                     "user", "output_compression", "output_format"}));
    EXPECT_EQ(encoded(full)["output_compression"], 0);
}

TEST(OpenAIWireTest, OptionTextsAreExactRawValues) {
    EXPECT_EQ(platform::fromRawValue<OpenAIGPTImage1Size>("1536x1024"), OpenAIGPTImage1Size::landscape1536x1024);
    EXPECT_EQ(platform::fromRawValue<OpenAIGPTImage1Size>("auto"), OpenAIGPTImage1Size::automatic);
    EXPECT_EQ(platform::fromRawValue<OpenAIGPTImage1Quality>("auto"), OpenAIGPTImage1Quality::automatic);
    // Matching is by exact text: a wrong letter case, a capital X, an unknown size and an empty
    // text each give no value.
    for (const char* text : {"2048x2048", "Auto", "1024X1024", ""}) {
        EXPECT_FALSE(platform::fromRawValue<OpenAIGPTImage1Size>(text).has_value()) << text;
    }
    EXPECT_FALSE(platform::fromRawValue<OpenAIGPTImage1Quality>("Medium").has_value());
    EXPECT_EQ(pixelSize(OpenAIGPTImage1Size::portrait1024x1536), (std::pair{1024, 1536}));
    // The automatic size has no pixel dimensions to report, so callers must handle the empty
    // result.
    EXPECT_FALSE(pixelSize(OpenAIGPTImage1Size::automatic).has_value());
}

TEST(OpenAIWireTest, VideoJobWritesBackWhatItRead) {
    // The unknown member "extra" does not stop the decoding, and it is missing from what is
    // written back.
    const char* minimal = R"({"id":"video_1","object":"video","model":"sora-2","status":"queued","extra":1})";
    auto job = tolms::HTTP::decodeJSON<OpenAIVideoJob>(minimal);
    ASSERT_TRUE(job.has_value());
    EXPECT_FALSE(job->progressPercent || job->seconds || job->error);
    EXPECT_EQ(encoded(*job).dump(), R"({"id":"video_1","object":"video","model":"sora-2","status":"queued"})");

    const std::string full =
        R"({"id":"video_2","object":"video","model":"sora-2-pro","status":"failed","progress":40,)"
        R"("created_at":1700000000,"expires_at":1700003600,"seconds":"8","size":"1280x720","quality":"standard",)"
        R"("remixed_from_video_id":"video_0","error":{"message":"Blocked by moderation"}})";
    auto failed = tolms::HTTP::decodeJSON<OpenAIVideoJob>(full);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error, (OpenAIVideoJobError{"Blocked by moderation", std::nullopt, std::nullopt}));
    EXPECT_EQ(encoded(*failed), nlohmann::ordered_json::parse(full));
}

TEST(OpenAIWireTest, VideoJobOfTheWrongShapeIsRefusedWhole) {
    // Each row spoils one thing: no status, a number for seconds, a text for progress, and a
    // number for the message inside error.
    for (const char* text : {
             R"({"id":"v","object":"video","model":"sora-2"})",
             R"({"id":"v","status":"queued","seconds":8})",
             R"({"id":"v","status":"queued","progress":"40"})",
             R"({"id":"v","status":"queued","error":{"message":3}})",
         }) {
        EXPECT_FALSE(tolms::HTTP::decodeJSON<OpenAIVideoJob>(text).has_value()) << text;
    }
}

TEST(OpenAIWireTest, ValidationErrorsSayWhatWasRefused) {
    using E = OpenAIValidationError;
    // A whole temperature keeps one decimal, so 3 reads as 3.0.
    const std::pair<E::Value, std::string_view> rows[] = {
        {E::PromptTextTooLong{4001, 4000}, "Prompt text is too long (4001 characters). Maximum allowed: 4000"},
        {E::TooManyImages{17, 16}, "Too many images (17). Maximum allowed: 16"},
        {E::InvalidTemperature{2.5}, "Invalid temperature value (2.5). Must be between 0.0 and 2.0"},
        {E::InvalidTemperature{3}, "Invalid temperature value (3.0). Must be between 0.0 and 2.0"},
        {E::InvalidMaxTokens{-1}, "Invalid max tokens value (-1). Must be positive"},
        {E::InvalidCompressionLevel{101}, "Invalid compression level (101). Must be between 0 and 100"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(E(error).message(), text);
    }
}

}  // namespace
}  // namespace tamsel::clients
