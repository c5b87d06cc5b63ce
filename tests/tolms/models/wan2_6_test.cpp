// Wan 2.6 on Wavespeed and Freepik: modes, frame sizes and routes, prices by resolution, the
// usage estimate and the inputs the model accepts.

#include "tolms/models/wan2_6.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

constexpr auto with = withParameters<Wan2_6Parameters>;

const Wan2_6 kModel;

TEST(Wan2_6Test, RequestsOnBothProvidersMatchTheGoldenBodies) {
    const InputBundle prompt{.texts = {"a koi pond at dusk"}};
    const InputBundle withImage{.texts = {"the koi circle", "and dive"},
                                .images = {imageAt("https://cdn.example.com/koi.webp")}};
    const InputBundle inlineImage{.texts = {"the koi circle"},
                                  .images = {PipelineInput::imageData("p", ImageFormat::png)}};
    // Every parameter set, prompt expansion false and seed 0.
    const GenerationOptions everySet = with({.aspectRatio = AspectRatio(9, 16),
                                             .durationSeconds = 7.9,
                                             .audio = "https://cdn.example.com/music.mp3",
                                             .resolution = "1080p",
                                             .negativePrompt = "blur",
                                             .shotType = "multi",
                                             .enablePromptExpansion = false,
                                             .seed = 0});
    struct Case {
        ProviderType provider;
        InputBundle input;
        GenerationOptions options;
        std::string endpoint;
        std::string golden;
    };
    const Case cases[] = {
        {ProviderType::wavespeed, prompt, {}, "alibaba/wan-2.6/text-to-video", "wan-2.6.wavespeed"},
        {ProviderType::freepik, prompt, {}, "v1/ai/text-to-video/wan-v2-6-720p", "wan-2.6.freepik"},
        {ProviderType::wavespeed, withImage, everySet, "alibaba/wan-2.6/image-to-video", "wan-2.6.wavespeed.image"},
        {ProviderType::freepik, withImage, everySet, "v1/ai/image-to-video/wan-v2-6-1080p", "wan-2.6.freepik.image"},
        // Inline bytes reach neither provider, so the text routes are used.
        {ProviderType::wavespeed, inlineImage, {}, "alibaba/wan-2.6/text-to-video", "wan-2.6.wavespeed.inline-image"},
        {ProviderType::freepik, inlineImage, {}, "v1/ai/text-to-video/wan-v2-6-720p", "wan-2.6.freepik.inline-image"},
    };
    for (const Case& c : cases) {
        expectGoldenRequest(kModel, c.provider, c.input, c.options, c.endpoint, c.golden);
    }
}

TEST(Wan2_6Test, FrameSizesRoutesAndDurations) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Wan2_6Parameters parameters;
        std::string size;
        std::string freepikEndpoint;
        std::int64_t wavespeedDuration;
        std::optional<std::string> freepikDuration;
    };
    const Case cases[] = {
        {{.resolution = "1080p"}, "1920*1080", "v1/ai/text-to-video/wan-v2-6-1080p", 5, std::nullopt},
        {{.aspectRatio = AspectRatio(9, 16), .resolution = "1080p"},
         "1080*1920",
         "v1/ai/text-to-video/wan-v2-6-1080p",
         5,
         std::nullopt},
        {{.aspectRatio = AspectRatio(1, 1), .resolution = "1080p"},
         "1920*1080",
         "v1/ai/text-to-video/wan-v2-6-1080p",
         5,
         std::nullopt},
        {{.aspectRatio = AspectRatio(4, 3), .durationSeconds = 15, .resolution = "1080p"},
         "1920*1080",
         "v1/ai/text-to-video/wan-v2-6-1080p",
         15,
         "15"},
        {{.aspectRatio = AspectRatio(3, 4), .durationSeconds = 7.9},
         "720*1280",
         "v1/ai/text-to-video/wan-v2-6-720p",
         7,
         "7"},
        {{.durationSeconds = nan}, "1280*720", "v1/ai/text-to-video/wan-v2-6-720p", 5, std::nullopt},
        {{.durationSeconds = 1e300, .resolution = "480p"},
         "1280*720",
         "v1/ai/text-to-video/wan-v2-6-480p",
         std::numeric_limits<std::int64_t>::max(),
         "9223372036854775807"},
        {{.aspectRatio = AspectRatio(0, 0), .resolution = "1080P"},
         "1280*720",
         "v1/ai/text-to-video/wan-v2-6-1080P",
         5,
         std::nullopt},
        // Free text stays inside the route's last segment.
        {{.resolution = "720p/../../v2/x?y"},
         "1280*720",
         "v1/ai/text-to-video/wan-v2-6-720p%2F..%2F..%2Fv2%2Fx%3Fy",
         5,
         std::nullopt},
    };
    const InputBundle input{.texts = {"koi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.resolution + " " + c.parameters.aspectRatio.description());
        const GenerationOptions options = with(c.parameters);
        EXPECT_EQ(Wan2_6::frameSize(c.parameters), c.size);
        const AnyProviderRequest wavespeed =
            kModel.providerConfig(ProviderType::wavespeed)->buildRequest(input, options);
        const AnyProviderRequest freepik = kModel.providerConfig(ProviderType::freepik)->buildRequest(input, options);
        const auto* wavespeedBody = wavespeed.body.get<WavespeedWanVideoRequest>();
        const auto* freepikBody = freepik.body.get<FreepikWanVideoRequest>();
        ASSERT_TRUE(wavespeedBody && freepikBody);
        EXPECT_EQ(wavespeedBody->size, c.size);
        EXPECT_EQ(freepikBody->size, c.size);
        EXPECT_EQ(wavespeedBody->duration, c.wavespeedDuration);
        EXPECT_EQ(freepik.endpoint, c.freepikEndpoint);
        EXPECT_EQ(freepikBody->duration, c.freepikDuration);
    }
}

TEST(Wan2_6Test, RateCardsByResolution) {
    struct Case {
        std::optional<std::string> resolution;  // nothing: no parameters
        double usd;
        double credits;
    };
    const Case cases[] = {
        {std::nullopt, 0.1, 10}, {"720p", 0.1, 10}, {"1080p", 0.15, 20}, {"480p", 0.1, 10}, {"1080P", 0.1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution.value_or("no parameters"));
        const GenerationOptions options = c.resolution ? with({.resolution = *c.resolution}) : GenerationOptions{};
        const auto rate = [](double price) {
            return std::vector{PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)};
        };
        EXPECT_EQ(kModel.rateCard(ProviderType::wavespeed, options), (PriceQuote::RateCard{"USD", rate(c.usd)}));
        EXPECT_EQ(kModel.rateCard(ProviderType::freepik, options), (PriceQuote::RateCard{"credits", rate(c.credits)}));
    }
    EXPECT_FALSE(kModel.rateCard(ProviderType::runway, {}));
    EXPECT_FALSE(kModel.providerConfig(ProviderType::runway));
}

TEST(Wan2_6Test, UsageEstimateHasNoAudio) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const InputBundle bundle{.texts = {"a koi pond at dusk"}};  // 18 characters: 4 tokens
    const auto usage = [](double seconds) { return videoUsage(4, 0, seconds, false); };
    struct Case {
        std::optional<Wan2_6Parameters> parameters;
        PriceUsage expected;
    };
    const Case cases[] = {
        {std::nullopt, usage(15)},
        {Wan2_6Parameters{.durationSeconds = 7.9, .audio = "https://a.example/s.mp3"}, usage(7.9)},
        {Wan2_6Parameters{.durationSeconds = nan}, usage(15)},
    };
    for (const Case& c : cases) {
        const GenerationOptions options = c.parameters ? with(*c.parameters) : GenerationOptions{};
        EXPECT_EQ(kModel.estimatedUsage(bundle, options), c.expected);
    }
    // 15 seconds at 0.1 USD, added up in decimal.
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::wavespeed, "wan-2.6",
                                               *kModel.rateCard(ProviderType::wavespeed, {}), usage(15));
    EXPECT_EQ(quote.total, 1.5);
}

TEST(Wan2_6Test, ValidationAcceptsATextAndAtMostOneImage) {
    const std::string expected =
        "Missing required input: Model 'Wan 2.6' expected (1) 1 text or (2) 1 text, 1 image, "
        "but received ";
    struct Case {
        InputBundle input;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{.texts = {"koi"}}, std::nullopt},
        {{.texts = {"koi"}, .images = {imageAt("https://cdn.example.com/koi.gif")}}, std::nullopt},
        {{.texts = {"koi"}, .images = {PipelineInput::imageData("t", ImageFormat::tiff)}},
         "Invalid input format: expected jpeg, png, webp, received tiff"},
        {{.texts = {"koi"}, .images = {imageAt("https://a.example/1.png"), imageAt("https://a.example/2.png")}},
         expected + "1 text, 2 images"},
        {{}, expected + "no inputs"},
    };
    for (const Case& c : cases) {
        expectValidation(kModel, c.input, c.error.value_or(""));
    }
}

}  // namespace
}  // namespace tolms
