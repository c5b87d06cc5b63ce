// Nano Banana and Nano Banana Pro: the Gemini-format body both Google providers take, the
// Wavespeed request, prices, usage and validation.

#include "tolms/models/nano_banana.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;
using Size = NanoBananaParameters::ImageSize;

// Points to the helper's instantiation for NanoBananaParameters. With the parameter type fixed, a
// call can pass a bare braced list such as with({.imageSize = Size::twoK}); the template itself
// could not deduce its type from such a list.
constexpr auto with = withParameters<NanoBananaParameters>;

// One image is inline and one is given by URL, so a single bundle exercises both ways of carrying
// an image, and the two texts show how prompts are combined. The golden requests, the usage
// estimates and the comparison of the two models' Wavespeed bodies all draw on it, so a change
// here reaches each of them.
const InputBundle kTwoImages{
    .texts = {"Put the cat", "on the sofa"},
    .images = {PipelineInput::imageData("\x89PNG", ImageFormat::png), imageAt("https://example.com/sofa.jpg")},
};

// On Wavespeed the input decides the route: text alone goes to the text-to-image endpoint, while a
// bundle with images goes to the edit endpoint. The Google providers keep one model id for both
// kinds of input, which is why their calls differ only in the body.
TEST(NanoBananaTest, GoldenRequests) {
    const NanoBanana flash;
    const NanoBananaPro pro;
    expectGoldenRequest(flash, ProviderType::gemini, kTwoImages, {}, "gemini-2.5-flash-image", "nano-banana.gemini");
    expectGoldenRequest(flash, ProviderType::gemini, {.texts = {"A wide harbour"}},
                        with({.aspectRatio = AspectRatio(21, 9), .imageSize = Size::fourK, .numberOfImages = 3}),
                        "gemini-2.5-flash-image", "nano-banana.gemini.parameters");
    expectGoldenRequest(flash, ProviderType::vertex, kTwoImages, with({.aspectRatio = AspectRatio::ratio16x9()}),
                        "gemini-2.5-flash-image-001", "nano-banana.vertex");
    expectGoldenRequest(flash, ProviderType::wavespeed, {.texts = {"A wide harbour"}}, {},
                        "google/gemini-2.5-flash-image/text-to-image", "nano-banana.wavespeed");
    expectGoldenRequest(flash, ProviderType::wavespeed, kTwoImages,
                        with({.aspectRatio = AspectRatio::ratio9x16(), .imageSize = Size::twoK, .numberOfImages = 1}),
                        "google/gemini-2.5-flash-image/edit", "nano-banana.wavespeed.edit");
    expectGoldenRequest(pro, ProviderType::gemini, kTwoImages, with({.imageSize = Size::twoK}),
                        "gemini-3-pro-image-preview", "nano-banana-pro.gemini");
    expectGoldenRequest(pro, ProviderType::vertex, {.texts = {""}}, {}, "gemini-3-pro-image-001",
                        "nano-banana-pro.vertex");
    expectGoldenRequest(pro, ProviderType::wavespeed, kTwoImages,
                        with({.aspectRatio = AspectRatio::ratio1x1(), .imageSize = Size::fourK}),
                        "google/nano-banana-pro/edit", "nano-banana-pro.wavespeed");
}

// Runs the same parameters through both body builders, because they write them differently. The
// Google body names the ratio itself, while the Wavespeed request keeps 4:3 and 3:4 and turns the
// other ratios here into 3:2 or 2:3: 16:9 becomes 3:2 and 9:16 becomes 2:3. A ratio given in
// pixels is reduced first, so 1080 by 1440 is divided by 360 and becomes 3:4.
TEST(NanoBananaTest, RatioAndSizeTexts) {
    struct Case {
        NanoBananaParameters parameters;
        std::string imageConfig;  // as the Google body writes it; "" when absent
        // An empty text here or in the size below means that the optional field is unset; the
        // checks turn an unset field into "" before comparing.
        std::string wavespeedRatio;
        std::string wavespeedSize;
    };
    const Case cases[] = {
        {{}, "", "", ""},
        {{.aspectRatio = AspectRatio::ratio16x9()}, R"({"aspectRatio":"16:9"})", "3:2", ""},
        {{.aspectRatio = AspectRatio::ratio9x16()}, R"({"aspectRatio":"9:16"})", "2:3", ""},
        {{.aspectRatio = AspectRatio::ratio1x1()}, R"({"aspectRatio":"1:1"})", "3:2", ""},
        {{.aspectRatio = AspectRatio(4, 3)}, R"({"aspectRatio":"4:3"})", "4:3", ""},
        {{.aspectRatio = AspectRatio(1080, 1440)}, R"({"aspectRatio":"3:4"})", "3:4", ""},
        // Stored reduced as 7:3, named as the services know it.
        {{.aspectRatio = AspectRatio(21, 9)}, R"({"aspectRatio":"21:9"})", "3:2", ""},
        {{.aspectRatio = AspectRatio(0, 0)}, R"({"aspectRatio":"0:0"})", "3:2", ""},
        {{.imageSize = Size::oneK}, R"({"imageSize":"1K"})", "", "1024x1024"},
        {{.imageSize = Size::fourK}, R"({"imageSize":"4K"})", "", "4096x4096"},
        {{.aspectRatio = AspectRatio::ratio16x9(), .imageSize = Size::twoK},
         R"({"aspectRatio":"16:9","imageSize":"2K"})",
         "3:2",
         "2048x2048"},
    };
    for (const Case& test : cases) {
        // The cases have no names, so the expected texts identify the one that failed.
        SCOPED_TRACE(test.imageConfig + " " + test.wavespeedRatio + " " + test.wavespeedSize);
        const GenerationOptions options = with(test.parameters);
        // The request is turned into JSON before it is inspected, so the checks see the key names
        // and the order of keys as they are written, not just the fields of the C++ struct.
        const nlohmann::ordered_json google =
            tamsel::platform::jsonValueOf(NanoBananaFamily::geminiRequest({.texts = {"x"}}, options));
        const nlohmann::ordered_json& config = google["generationConfig"];
        EXPECT_EQ(config["responseModalities"], nlohmann::ordered_json::array({"IMAGE"}));
        // The config is const, and the const operator[] of nlohmann::json must not be given a
        // missing key, so contains has to be asked first. The ordered type keeps insertion order,
        // so the dump matches only if aspectRatio comes before imageSize.
        EXPECT_EQ(config.contains("imageConfig") ? config["imageConfig"].dump() : "", test.imageConfig);
        const WavespeedImageRequest wavespeed = NanoBananaFamily::wavespeedBody({.texts = {"x"}}, options);
        EXPECT_EQ(wavespeed.aspectRatio.value_or(""), test.wavespeedRatio);
        EXPECT_EQ(wavespeed.size.value_or(""), test.wavespeedSize);
    }
}

TEST(NanoBananaTest, InputsTheBodiesCannotCarry) {
    // An images list that holds only a video: the Google body keeps its text part alone; the
    // Wavespeed request still goes to the edit route, without images.
    const InputBundle input{.texts = {"a", "b"}, .images = {PipelineInput::videoData("v", VideoFormat::mp4)}};
    // Compares the whole serialized body, so a stray field or an empty image part would fail as
    // well as a wrong prompt. The two texts become one part, joined by a newline.
    EXPECT_EQ(tamsel::platform::jsonValueOf(NanoBananaFamily::geminiRequest(input, {})).dump(),
              R"({"contents":[{"parts":[{"text":"a\nb"}]}],"generationConfig":{"responseModalities":["IMAGE"]}})");
    const ProviderRequest<WavespeedImageRequest> wavespeed = NanoBanana::Wavespeed::makeRequest(input, {});
    EXPECT_EQ(wavespeed.endpoint, "google/gemini-2.5-flash-image/edit");
    // The list must be unset, not present and empty.
    EXPECT_FALSE(wavespeed.body.images.has_value());

    // Parameters of another type count as none; a count beyond the outputs' two is passed on.
    GenerationOptions other;
    // An int stands for any foreign type: the parameters can hold values other than the model's
    // own record, and the builders must then behave as if none were given.
    other.modelParameters = 3;
    // Comparing with a config that sets just the modality shows that neither an image config nor a
    // candidate count was filled in.
    EXPECT_EQ(NanoBananaFamily::geminiRequest(input, other).generationConfig,
              (GeminiImageRequest::GenerationConfig{.responseModalities = {"IMAGE"}}));
    EXPECT_EQ(NanoBananaFamily::geminiRequest(input, with({.numberOfImages = 3})).generationConfig.candidateCount, 3);
    EXPECT_EQ(NanoBananaFamily::wavespeedBody(input, with({.numberOfImages = 3})).numImages, 3);

    // The Pro model sends exactly Nano Banana's body, on its own route.
    const ProviderRequest<WavespeedImageRequest> pro = NanoBananaPro::Wavespeed::makeRequest(kTwoImages, {});
    EXPECT_EQ(pro.endpoint, "google/nano-banana-pro/edit");
    EXPECT_EQ(pro.body, NanoBanana::Wavespeed::makeRequest(kTwoImages, {}).body);
    EXPECT_EQ(NanoBananaPro::Wavespeed::makeRequest({.texts = {"x"}}, {}).endpoint,
              "google/nano-banana-pro/text-to-image");

    // Raw values match by exact text, including case, and an unknown text gives an empty optional
    // rather than a default size.
    EXPECT_EQ(tamsel::platform::fromRawValue<Size>("4K"), Size::fourK);
    EXPECT_EQ(tamsel::platform::fromRawValue<Size>("4k"), std::nullopt);
}

// Prices depend on model, provider and, for Pro on Wavespeed, the image size: no size and 2K cost
// 0.14 an image, 4K costs 0.24. Nano Banana stays at 0.038 on Wavespeed even when 4K is asked for.
TEST(NanoBananaTest, RateCardsAndUsage) {
    using Unit = PriceQuote::Unit;
    const NanoBanana flash;
    const NanoBananaPro pro;
    const auto card = [](std::vector<PriceQuote::Rate> rates) {
        return PriceQuote::RateCard{.currency = "USD", .rates = std::move(rates)};
    };
    // The text "4K" is not a NanoBananaParameters record, so it must not select the 4K price: Pro
    // on Wavespeed stays at 0.14, and the usage below stays at one image.
    GenerationOptions otherType;
    otherType.modelParameters = std::string("4K");
    struct Case {
        const PriceEstimatingModel* model;
        ProviderType provider;
        GenerationOptions options;
        PriceQuote::RateCard expected;
    };
    // The last number of a rate is the quantity its price covers, so {inputTokens, 0.3, 1000000}
    // means 0.3 for a million tokens, and an image rate with 1 is a price for each image.
    const Case cases[] = {
        {&flash, ProviderType::gemini, {}, card({{Unit::inputTokens, 0.3, 1000000}, {Unit::outputImages, 0.039, 1}})},
        {&flash, ProviderType::vertex, {}, card({{Unit::inputTokens, 0.3, 1000000}, {Unit::outputImages, 0.134, 1}})},
        {&flash, ProviderType::wavespeed, with({.imageSize = Size::fourK}), card({{Unit::outputImages, 0.038, 1}})},
        {&pro, ProviderType::gemini, {}, card({{Unit::inputTokens, 2.0, 1000000}, {Unit::outputImages, 0.134, 1}})},
        {&pro, ProviderType::vertex, {}, card({{Unit::inputTokens, 2.0, 1000000}, {Unit::outputImages, 0.134, 1}})},
        {&pro, ProviderType::wavespeed, {}, card({{Unit::outputImages, 0.14, 1}})},
        {&pro, ProviderType::wavespeed, otherType, card({{Unit::outputImages, 0.14, 1}})},
        {&pro, ProviderType::wavespeed, with({.imageSize = Size::twoK}), card({{Unit::outputImages, 0.14, 1}})},
        {&pro, ProviderType::wavespeed, with({.imageSize = Size::fourK}), card({{Unit::outputImages, 0.24, 1}})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.model->id() + " on " + std::string(rawValue(test.provider)));
        EXPECT_EQ(test.model->rateCard(test.provider, test.options), test.expected);
    }

    struct UsageCase {
        GenerationOptions options;
        std::int64_t outputImages;
    };
    for (const UsageCase& test :
         {UsageCase{{}, 1}, UsageCase{otherType, 1}, UsageCase{with({.numberOfImages = 3}), 3}}) {
        // The casts give both elements the same pointer type; without them the braced list would
        // mix two model types and the loop could not deduce one.
        for (const PriceEstimatingModel* model :
             {static_cast<const PriceEstimatingModel*>(&flash), static_cast<const PriceEstimatingModel*>(&pro)}) {
            // Tokens are estimated at four characters each, rounded down: 8 and 7 characters give
            // 3. Joining the texts with a newline first would make 16 characters and give 4. The
            // positioned image is not counted, so inputImages is 2, not 3.
            const PriceUsage usage = model->estimatedUsage(
                {.texts = {"12345678", "1234567"},
                 .images = kTwoImages.images,
                 .positionedImages = {PositionedImageReference(imageAt("https://e.com/p.png"), 0.0)}},
                test.options);
            EXPECT_EQ(usage, (PriceUsage{.inputTokens = 3,
                                         .inputImages = 2,
                                         .inputVideos = 0,
                                         .inputAudios = 0,
                                         .outputImages = test.outputImages}));
        }
    }

    // Three images on the Gemini API: 0.039 × 3, added up in decimal.
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, "nano-banana",
                                               *flash.rateCard(ProviderType::gemini, {}),
                                               flash.estimatedUsage({.texts = {""}}, with({.numberOfImages = 3})));
    // EXPECT_EQ allows no rounding tolerance, unlike the EXPECT_DOUBLE_EQ in the shared estimate
    // check, so the total has to be the very double nearest to 0.117.
    EXPECT_EQ(quote.total, 0.117);
}

TEST(NanoBananaTest, Validation) {
    const NanoBananaPro model;
    // Fourteen is the most images the model takes; the second list adds one more, so the pair
    // tests both sides of the limit.
    const std::vector<PipelineInput> fourteen(14, imageAt("https://example.com/a.png"));
    std::vector<PipelineInput> fifteen = fourteen;
    fifteen.push_back(imageAt("https://example.com/b.png"));
    struct Case {
        const char* name;
        InputBundle input;
        std::optional<std::string> error;
    };
    // The two long prompts sit on either side of the token limit. 32003 characters divided by four
    // and rounded down are 8000 tokens and pass; 32004 are 8001 and are refused.
    const Case cases[] = {
        {"a prompt alone", {.texts = {"x"}}, std::nullopt},
        {"fourteen images", {.texts = {"x"}, .images = fourteen}, std::nullopt},
        {"a prompt estimated at 8000 tokens", {.texts = {std::string(4 * 8000 + 3, 'a')}}, std::nullopt},
        {"a prompt estimated at 8001 tokens",
         {.texts = {std::string(4 * 8001, 'a')}},
         "Token limit exceeded: 8001 tokens exceeds maximum of 8000"},
        {"fifteen images",
         {.texts = {"x"}, .images = fifteen},
         "Missing required input: Model 'Nano Banana Pro' expected (1) 1 text or (2) 1 text, 1-14 images, but "
         "received 1 text, 15 images"},
        {"a gif",
         {.texts = {"x"}, .images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
        {"no text",
         {.images = {imageAt("https://example.com/a.png")}},
         "Missing required input: Model 'Nano Banana Pro' expected (1) 1 text or (2) 1 text, 1-14 images, but "
         "received 1 image"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // An absent error becomes the empty text, which the helper takes to mean that the input
        // must be accepted. A failed ASSERT inside the helper leaves only the helper, so the
        // remaining cases still run.
        expectValidation(model, test.input, test.error.value_or(""));
    }
    // Both models list text-to-image alone, although they accept input images too.
    EXPECT_EQ(model.capabilities(), std::vector<std::string>{"text-to-image"});
    EXPECT_EQ(NanoBanana().capabilities(), std::vector<std::string>{"text-to-image"});
}

}  // namespace
}  // namespace tolms
