// The GPT Image models: the generation body, the prices by quality and the usage estimate.

#include "tolms/models/gpt_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolms/models/golden_request.hpp"
#include "tolms/models/gpt_chat.hpp"
#include "tolms/models/model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;
using Quality = GPTImageParameters::ImageQuality;

// The first body is built with an input image and the second without one, both without parameters.
// The third sets the parameters, with a compression of 0 that would vanish if zero were taken for
// unset.
TEST(GPTImageTest, GoldenRequests) {
    GPTImageParameters everything;
    everything.size = "1024x1536";
    everything.quality = Quality::high;
    everything.outputFormat = ImageFormat::webp;
    everything.compression = 0;
    everything.count = 4;
    everything.moderation = "low";

    // No parameters: model, prompt and one image only; input images stay out of the body.
    expectGoldenRequest(GPTImage1(), ProviderType::openai, {.texts = {"A red fox"}, .images = {pngImage()}}, {},
                        "gpt-image-1", "gpt-image-1.openai");
    expectGoldenRequest(GPTImage1_5(), ProviderType::openai, {.texts = {"A red fox"}}, {}, "gpt-image-1.5",
                        "gpt-image-1.5.openai");
    // All six parameters, a compression of 0 kept.
    expectGoldenRequest(GPTImage1_5(), ProviderType::openai, {.texts = {"A red fox"}}, withParameters(everything),
                        "gpt-image-1.5", "gpt-image-1.5.openai.parameters");
}

TEST(GPTImageTest, BodyFields) {
    // GIF is not among the output formats of the model, yet the builder doesn't filter it.
    GPTImageParameters gif;
    gif.quality = Quality::high;
    gif.outputFormat = ImageFormat::gif;
    // A count of 0 must stay apart from an unset count, which is sent as 1.
    GPTImageParameters none;
    none.count = 0;
    GenerationOptions chatParameters;
    // A parameter struct of another model, not just a string: the type held decides whether the
    // parameters are used, so the temperature in it has no effect.
    chatParameters.modelParameters = GPTParameters{.temperature = 1};

    struct Case {
        const char* name;
        InputBundle bundle;
        GenerationOptions options;
        const char* json;
    };
    // The keys model, prompt and n are present even without any input: a missing text gives an
    // empty prompt, and a missing count gives 1. Quality and format appear only when they are set.
    const Case cases[] = {
        {"two texts joined", {.texts = {"a", "b"}}, {}, R"({"model":"gpt-image-1","prompt":"a\nb","n":1})"},
        {"no text", {}, {}, R"({"model":"gpt-image-1","prompt":"","n":1})"},
        {"a format outside the outputs is passed on",
         {.texts = {"x"}},
         withParameters(gif),
         R"({"model":"gpt-image-1","prompt":"x","n":1,"quality":"high","output_format":"gif"})"},
        {"a count of 0 is sent unchanged",
         {.texts = {"x"}},
         withParameters(none),
         R"({"model":"gpt-image-1","prompt":"x","n":0})"},
        {"another model's parameters count as none",
         {.texts = {"x"}},
         chatParameters,
         R"({"model":"gpt-image-1","prompt":"x","n":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::ordered_json json =
            tamsel::platform::jsonValueOf(GPTImage1::OpenAI::makeRequestBody(c.bundle, c.options));
        // The expected text is parsed and dumped again, so its spacing doesn't matter. Comparing
        // the dumps still keeps key order and the difference between 1 and 1.0.
        EXPECT_EQ(json.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

TEST(GPTImageTest, RateCardsAndUsage) {
    // Only the image price varies between the cards. Input tokens stay at 5 USD per million, and
    // the image price covers a single image.
    const auto card = [](double imagePrice) {
        return PriceQuote::RateCard{
            "USD", {{PriceQuote::Unit::inputTokens, 5.0, 1000000}, {PriceQuote::Unit::outputImages, imagePrice, 1}}};
    };
    // An omitted count stays unset instead of becoming 0, so the model's own default applies.
    const auto quality = [](std::optional<Quality> q, std::optional<std::int64_t> count = std::nullopt) {
        GPTImageParameters parameters;
        parameters.quality = q;
        parameters.count = count;
        return withParameters(parameters);
    };
    const GPTImage1 one;
    const GPTImage1_5 oneFive;
    // 8 characters: 2 tokens; 1 image, 1 video, 1 audio.
    const InputBundle bundle{.texts = {"12345678"},
                             .images = {pngImage()},
                             .videos = {PipelineInput::videoData("v", VideoFormat::mp4)},
                             .audios = {PipelineInput::audioData("a", AudioFormat::mp3)}};
    // Videos and audios are left out although the bundle has one of each: this model's estimate
    // doesn't report them, while the one for 1.5 does.
    const PriceUsage oneUsage{.inputTokens = 2, .inputImages = 1, .outputImages = 1};

    struct Case {
        const char* name;
        const PriceEstimatingModel& model;
        GenerationOptions options;
        PriceQuote::RateCard card;
        PriceUsage usage;
        double total;
    };
    // The text costs 2 x 5 / 1000000 = 0.00001, so one medium image comes to 0.017 + 0.00001 =
    // 0.01701 and four come to 4 x 0.017 + 0.00001 = 0.06801. Unset quality is priced as medium
    // for the first model and as high for 1.5. A count of 4 raises the estimate of 1.5 only; the
    // first model still estimates one image.
    const Case cases[] = {
        {"1: unset is medium", one, {}, card(0.017), oneUsage, 0.01701},
        {"1: low", one, quality(Quality::low), card(0.011), oneUsage, 0.01101},
        {"1: high, count ignored", one, quality(Quality::high, 4), card(0.034), oneUsage, 0.03401},
        {"1.5: unset is high",
         oneFive,
         {},
         card(0.034),
         {.inputTokens = 2, .inputImages = 1, .inputVideos = 1, .inputAudios = 1, .outputImages = 1},
         0.03401},
        {"1.5: medium, four images",
         oneFive,
         quality(Quality::medium, 4),
         card(0.017),
         {.inputTokens = 2, .inputImages = 1, .inputVideos = 1, .inputAudios = 1, .outputImages = 4},
         0.06801},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bundle serves the whole table, so differences between the rows come from the
        // model and its parameters alone.
        expectEstimate(c.model, ProviderType::openai, bundle, c.options, c.card, c.usage, c.total);
    }
}

// The two models have separate limits, so the table mixes them and stores the model with each
// case.
TEST(GPTImageTest, Validation) {
    struct Case {
        const char* name;
        const Model& model;
        InputBundle bundle;
        std::string error;  // empty: accepted
    };
    const GPTImage1 one;
    const GPTImage1_5 oneFive;
    // Sixteen images pass and seventeen fail for the first model, which fixes its limit from both
    // sides. For 1.5 the limit is ten. The GIF has an accepted count and is refused for its format
    // alone, with a message that doesn't name the model.
    const Case cases[] = {
        {"1: a prompt alone", one, {.texts = {"x"}}, ""},
        {"1: sixteen images", one, {.texts = {"x"}, .images = std::vector<PipelineInput>(16, pngImage())}, ""},
        {"1: seventeen images",
         one,
         {.texts = {"x"}, .images = std::vector<PipelineInput>(17, pngImage())},
         "Missing required input: Model 'GPT Image 1' expected (1) 1 text or (2) 1 text, 1-16 images, but received "
         "1 text, 17 images"},
        {"1.5: eleven images",
         oneFive,
         {.texts = {"x"}, .images = std::vector<PipelineInput>(11, pngImage())},
         "Missing required input: Model 'GPT Image 1.5' expected (1) 1 text or (2) 1 text, 1-10 images, but "
         "received 1 text, 11 images"},
        {"1.5: a GIF",
         oneFive,
         {.texts = {"x"}, .images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectValidation(c.model, c.bundle, c.error);
    }
}

}  // namespace
}  // namespace tolms
