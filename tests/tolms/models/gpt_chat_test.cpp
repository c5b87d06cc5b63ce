// The GPT chat models: the chat body they build, their prices and usage estimate, and what they
// accept.

#include "tolms/models/gpt_chat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolms/models/golden_request.hpp"
#include "tolms/models/model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

// The three bodies cover both forms of message content, a plain string and a list of parts. The
// last one uses the smaller model, so its model id is held as well.
TEST(GPTChatTest, GoldenRequests) {
    // Several values are zero and one is negative, so a builder that sends only positive or
    // non-zero settings would no longer match the file. The stop list includes an empty string,
    // and the file fixes how that is written.
    GPTParameters everything;
    everything.temperature = 0;
    everything.maxTokens = 500;
    everything.topP = 1;
    everything.frequencyPenalty = 0;
    everything.presencePenalty = -0.5;
    everything.stopSequences = std::vector<std::string>{"END", ""};
    everything.responseFormat = GPTParameters::ResponseFormat::json;

    // One text alone: a plain string, and only the two keys.
    expectGoldenRequest(GPT4o(), ProviderType::openai, {.texts = {"Describe a lighthouse"}}, {}, "gpt-4o",
                        "gpt-4o.openai");
    // Text and an inline PNG: two parts; every parameter set, zeros kept.
    expectGoldenRequest(GPT4o(), ProviderType::openai, {.texts = {"What is shown?"}, .images = {pngImage()}},
                        withParameters(everything), "gpt-4o", "gpt-4o.openai.image-parameters");
    // An empty prompt leaves a lone image part, never a plain string.
    expectGoldenRequest(GPT4oMini(), ProviderType::openai,
                        {.texts = {""}, .images = {imageAt("https://example.com/a.jpg")}}, {}, "gpt-4o-mini",
                        "gpt-4o-mini.openai");
}

// The content of a message is either a JSON string or a list of parts, depending on what remains
// after empty texts and unusable inputs are dropped.
TEST(GPTChatTest, MessageContentForms) {
    struct Case {
        const char* name;
        InputBundle bundle;
        // Held as a JSON value so that one column can carry both forms.
        nlohmann::ordered_json content;
    };
    // Skipping comes before the choice of form: the video is dropped, only the text "x" remains,
    // and the content is a plain string. With no input left the content is an empty list, written
    // as array() because a default JSON value would be null.
    const Case cases[] = {
        {"two texts joined by a line feed", {.texts = {"a", "b"}}, "a\nb"},
        {"nothing gives an empty list", {.texts = {""}}, nlohmann::ordered_json::array()},
        {"a video in the image list is skipped",
         {.texts = {"x"}, .images = {PipelineInput::videoData("v", VideoFormat::mp4)}},
         "x"},
        {"a lone image is a list",
         {.images = {imageAt("https://example.com/i.png")}},
         nlohmann::ordered_json::parse(R"([{"type":"image_url","image_url":{"url":"https://example.com/i.png"}}])")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenAIGPTRequest body = GPT4o::OpenAI::makeRequestBody(c.bundle, {});
        // Checked first because the lines below index message 0.
        ASSERT_EQ(body.messages.size(), 1u);
        const nlohmann::ordered_json json = tamsel::platform::jsonValueOf(body);
        EXPECT_EQ(json["messages"][0]["role"], "user");
        EXPECT_EQ(json["messages"][0]["content"], c.content);
    }
}

// A string in place of GPTParameters must affect neither the body nor the estimate, although its
// words look like a setting.
TEST(GPTChatTest, ParametersOfAnotherTypeCountAsNone) {
    GenerationOptions options;
    options.modelParameters = std::string("temperature 2");
    const nlohmann::ordered_json json =
        tamsel::platform::jsonValueOf(GPT4o::OpenAI::makeRequestBody({.texts = {"hi"}}, options));
    EXPECT_EQ(json, nlohmann::ordered_json::parse(R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}]})"));
    // With no readable limit the estimate falls back to the model's maximum output, as it does
    // without parameters.
    EXPECT_EQ(GPT4o().estimatedUsage({.texts = {"hi"}}, options).outputTokens, 16384);
}

TEST(GPTChatTest, RateCardsAndUsage) {
    const PriceQuote::RateCard gpt4o{
        "USD", {{PriceQuote::Unit::inputTokens, 2.5, 1000000}, {PriceQuote::Unit::outputTokens, 10.0, 1000000}}};
    const PriceQuote::RateCard mini{
        "USD", {{PriceQuote::Unit::inputTokens, 0.15, 1000000}, {PriceQuote::Unit::outputTokens, 0.6, 1000000}}};
    GPTParameters limited;
    limited.maxTokens = 500;
    // A limit of 0 is a set value. It has to stay 0 in the estimate and not fall back to 16384 as
    // an unset one does.
    GPTParameters zero;
    zero.maxTokens = 0;

    struct Case {
        const char* name;
        // A reference keeps the derived model's behaviour and avoids a copy. The models it refers
        // to must outlive the table, so they are declared before it.
        const PriceEstimatingModel& model;
        PriceQuote::RateCard card;
        InputBundle bundle;
        GenerationOptions options;
        PriceUsage usage;
        double total;
    };
    const GPT4o big;
    const GPT4oMini small;
    const InputBundle prompt{.texts = {"12345678"}, .images = {pngImage()}};  // 2 tokens, 1 image
    // The first total is 2 x 2.5 / 1000000 = 0.000005 for input plus 16384 x 10 / 1000000 =
    // 0.16384 for output, together 0.163845. The second is 0.0000003 + 500 x 0.6 / 1000000 =
    // 0.0003003. The image is counted in the usage, but the card has no rate for it, so it adds
    // nothing. "abc" is shorter than four characters and counts as 0 tokens.
    const Case cases[] = {
        {"no parameters: the output limit",
         big,
         gpt4o,
         prompt,
         {},
         {.inputTokens = 2, .outputTokens = 16384, .inputImages = 1, .inputVideos = 0, .inputAudios = 0},
         0.163845},
        {"max tokens priced",
         small,
         mini,
         prompt,
         withParameters(limited),
         {.inputTokens = 2, .outputTokens = 500, .inputImages = 1, .inputVideos = 0, .inputAudios = 0},
         0.0003003},
        {"a zero max tokens is kept",
         big,
         gpt4o,
         {.texts = {"abc"}},
         withParameters(zero),
         {.inputTokens = 0, .outputTokens = 0, .inputImages = 0, .inputVideos = 0, .inputAudios = 0},
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEstimate(c.model, ProviderType::openai, c.bundle, c.options, c.card, c.usage, c.total);
    }
}

TEST(GPTChatTest, Validation) {
    const GPT4o model;
    // One more than the ten images the model accepts.
    std::vector<PipelineInput> eleven(11, pngImage());
    struct Case {
        const char* name;
        InputBundle bundle;
        std::string error;  // empty: accepted
    };
    // The long prompt has 512004 characters, and 512004 / 4 = 128001 tokens is one over the limit.
    // The counts of inputs are checked against two forms, so an image without a text fits neither.
    const Case cases[] = {
        {"a prompt alone", {.texts = {"hi"}}, ""},
        {"a prompt with ten GIFs",
         {.texts = {"hi"}, .images = std::vector<PipelineInput>(10, PipelineInput::imageData("g", ImageFormat::gif))},
         ""},
        {"eleven images",
         {.texts = {"hi"}, .images = eleven},
         "Missing required input: Model 'GPT-4o' expected (1) 1 text or (2) 1 text, 1-10 images, but received 1 "
         "text, 11 images"},
        {"an image without a prompt",
         {.images = {pngImage()}},
         "Missing required input: Model 'GPT-4o' expected (1) 1 text or (2) 1 text, 1-10 images, but received 1 "
         "image"},
        {"a BMP",
         {.texts = {"hi"}, .images = {PipelineInput::imageData("b", ImageFormat::bmp)}},
         "Invalid input format: expected jpeg, png, webp, gif, received bmp"},
        {"a prompt over 128000 tokens",
         {.texts = {std::string(512004, 'a')}},
         "Token limit exceeded: 128001 tokens exceeds maximum of 128000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectValidation(model, c.bundle, c.error);
    }
    // The cases above run on the larger model only. Equal constraints carry their results over to
    // the smaller one, so if the two are ever meant to differ, the smaller model needs cases of
    // its own.
    EXPECT_EQ(GPT4oMini().inputConstraints(), model.inputConstraints());
    EXPECT_EQ(GPT4oMini().outputConstraints(), model.outputConstraints());
}

}  // namespace
}  // namespace tolms
