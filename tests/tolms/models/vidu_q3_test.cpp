// Vidu Q3 on Wavespeed: text and image routes, prices by resolution, the usage estimate and the
// inputs the model accepts.

#include "tolms/models/vidu_q3.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

constexpr auto with = withParameters<ViduQ3Parameters>;

const ViduQ3 kModel;

TEST(ViduQ3Test, RequestsMatchTheGoldenBodies) {
    const InputBundle prompt{.texts = {"a lantern festival"}};
    const InputBundle withImage{.texts = {"lanterns rise", "into the night"},
                                .images = {imageAt("https://cdn.example.com/lanterns.jpg")}};
    const InputBundle inlineImage{.texts = {"lanterns rise"},
                                  .images = {PipelineInput::imageData("j", ImageFormat::jpeg)}};
    // Every parameter set, both switches off and seed 0.
    const ViduQ3Parameters everySet{.aspectRatio = AspectRatio(3, 4),
                                    .durationSeconds = 7.9,
                                    .resolution = "1080p",
                                    .style = "anime",
                                    .movementAmplitude = "large",
                                    .generateAudio = false,
                                    .bgm = false,
                                    .seed = 0};
    struct Case {
        InputBundle input;
        GenerationOptions options;
        std::string endpoint;
        std::string golden;
    };
    const Case cases[] = {
        {prompt, {}, "vidu/q3/text-to-video", "vidu-q3.wavespeed"},
        {prompt, with(everySet), "vidu/q3/text-to-video", "vidu-q3.wavespeed.parameters"},
        // From an image, style and ratio stay home.
        {withImage, with(everySet), "vidu/q3/image-to-video", "vidu-q3.wavespeed.image"},
        {inlineImage, {}, "vidu/q3/image-to-video", "vidu-q3.wavespeed.inline-image"},
    };
    for (const Case& c : cases) {
        expectGoldenRequest(kModel, ProviderType::wavespeed, c.input, c.options, c.endpoint, c.golden);
    }
}

TEST(ViduQ3Test, RatioTextAndDurations) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        AspectRatio ratio;
        std::optional<double> seconds;
        std::string text;
        std::int64_t duration;
    };
    const Case cases[] = {
        {AspectRatio(9, 16), std::nullopt, "9:16", 5},
        {AspectRatio(4, 3), 16, "4:3", 16},
        {AspectRatio(3, 4), 7.9, "3:4", 7},
        {AspectRatio(1, 1), nan, "1:1", 5},
        {AspectRatio::unreduced(1080, 1920), -std::numeric_limits<double>::infinity(), "9:16",
         std::numeric_limits<std::int64_t>::min()},
        {AspectRatio(21, 9), 1e19, "16:9", std::numeric_limits<std::int64_t>::max()},
        {AspectRatio(16, 9), 0.5, "16:9", 0},
    };
    const InputBundle input{.texts = {"lanterns"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio.description());
        EXPECT_EQ(ViduQ3::aspectRatioString(c.ratio), c.text);
        const auto body = kModel.providerConfig(ProviderType::wavespeed)
                              ->buildRequestBody<WavespeedViduVideoRequest>(
                                  input, with({.aspectRatio = c.ratio, .durationSeconds = c.seconds}));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->aspectRatio, c.text);
        EXPECT_EQ(body->duration, c.duration);
    }
}

TEST(ViduQ3Test, RateCardByResolution) {
    struct Case {
        std::optional<std::string> resolution;  // nothing: no parameters
        double usd;
    };
    const Case cases[] = {
        {std::nullopt, 0.15}, {"540p", 0.07}, {"720p", 0.15}, {"1080p", 0.16}, {"4k", 0.15}, {"540P", 0.15},
    };
    for (const Case& c : cases) {
        const GenerationOptions options = c.resolution ? with({.resolution = *c.resolution}) : GenerationOptions{};
        EXPECT_EQ(kModel.rateCard(ProviderType::wavespeed, options),
                  (PriceQuote::RateCard{"USD", {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, c.usd, 1)}}))
            << c.resolution.value_or("no parameters");
    }
    for (ProviderType provider : {ProviderType::gemini, ProviderType::vertex, ProviderType::openai,
                                  ProviderType::runway, ProviderType::freepik}) {
        EXPECT_FALSE(kModel.rateCard(provider, {}));
        EXPECT_FALSE(kModel.providerConfig(provider));
    }
}

TEST(ViduQ3Test, UsageEstimate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const InputBundle bundle{.texts = {"a lantern festival"},  // 18 characters: 4 tokens
                             .images = {imageAt("https://cdn.example.com/l.jpg")}};
    const auto usage = [](double seconds, bool audio) { return videoUsage(4, 1, seconds, audio); };
    struct Case {
        std::optional<ViduQ3Parameters> parameters;
        PriceUsage expected;
    };
    const Case cases[] = {
        {std::nullopt, usage(16, true)},
        {ViduQ3Parameters{.durationSeconds = 8, .generateAudio = false}, usage(8, false)},
        {ViduQ3Parameters{.durationSeconds = 7.9, .bgm = false}, usage(7.9, true)},
        {ViduQ3Parameters{.durationSeconds = nan}, usage(16, true)},
    };
    for (const Case& c : cases) {
        const GenerationOptions options = c.parameters ? with(*c.parameters) : GenerationOptions{};
        EXPECT_EQ(kModel.estimatedUsage(bundle, options), c.expected);
    }
}

TEST(ViduQ3Test, ValidationAcceptsATextAndAtMostOneImage) {
    const std::string expected =
        "Missing required input: Model 'Vidu Q3' expected (1) 1 text or (2) 1 text, 1 image, "
        "but received ";
    struct Case {
        InputBundle input;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{.texts = {"lanterns"}}, std::nullopt},
        {{.texts = {"lanterns"}, .images = {PipelineInput::imageData("w", ImageFormat::webp)}}, std::nullopt},
        {{.texts = {"lanterns"}, .images = {PipelineInput::imageData("h", ImageFormat::heic)}},
         "Invalid input format: expected jpeg, png, webp, received heic"},
        {{.texts = {"a", "b"}}, expected + "2 texts"},
        {{.texts = {"lanterns"}, .videos = {PipelineInput::videoURL(*URL::parse("https://a.example/v.mp4"))}},
         expected + "1 text, 1 video"},
    };
    for (const Case& c : cases) {
        expectValidation(kModel, c.input, c.error.value_or(""));
    }
}

}  // namespace
}  // namespace tolms
