// Seedance 1.5 Pro: start images and frames on both providers, prices by resolution and sound,
// the usage estimate and the inputs the model accepts.

#include "tolms/models/seedance1_5_pro.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

constexpr auto with = withParameters<Seedance1_5ProParameters>;

const Seedance1_5Pro kModel;

TEST(Seedance1_5ProTest, RequestsOnBothProvidersMatchTheGoldenBodies) {
    const PipelineInput first = imageAt("https://cdn.example.com/first.png");
    const PipelineInput last = imageAt("https://cdn.example.com/last.png");
    const PipelineInput plain = imageAt("https://cdn.example.com/plain.png");
    const InputBundle prompt{.texts = {"a fox in the snow"}};
    const InputBundle frames{
        .texts = {"the fox runs", "then stops"},
        .positionedImages = {PositionedImageReference(first, 0.0), PositionedImageReference(last, 1.0)}};
    const InputBundle startImage{.images = {plain}};
    const InputBundle lastOnly{.texts = {"the fox sits"}, .positionedImages = {PositionedImageReference(last, 1.0)}};
    const InputBundle inlineImage{.texts = {"the fox"}, .images = {PipelineInput::imageData("p", ImageFormat::png)}};
    // Every parameter set, false and 0 where a field takes them.
    const GenerationOptions everySet = with({.aspectRatio = AspectRatio(21, 9),
                                             .durationSeconds = 7.9,
                                             .resolution = "1080p",
                                             .generateAudio = false,
                                             .cameraFixed = true,
                                             .seed = 0});
    struct Case {
        ProviderType provider;
        InputBundle input;
        GenerationOptions options;
        std::string endpoint;
        std::string golden;
    };
    const Case cases[] = {
        {ProviderType::wavespeed,
         prompt,
         {},
         "bytedance/seedance-v1.5-pro/text-to-video",
         "seedance-1.5-pro.wavespeed"},
        {ProviderType::freepik, prompt, {}, "v1/ai/video/seedance-1-5-pro-720p", "seedance-1.5-pro.freepik"},
        // First and last frames: both to Wavespeed, neither to Freepik.
        {ProviderType::wavespeed, frames, everySet, "bytedance/seedance-v1.5-pro/image-to-video",
         "seedance-1.5-pro.wavespeed.frames"},
        {ProviderType::freepik, frames, everySet, "v1/ai/video/seedance-1-5-pro-1080p",
         "seedance-1.5-pro.freepik.frames"},
        // A start image without a prompt: Freepik asks for an animation, Wavespeed gets it empty.
        {ProviderType::wavespeed,
         startImage,
         {},
         "bytedance/seedance-v1.5-pro/image-to-video",
         "seedance-1.5-pro.wavespeed.image"},
        {ProviderType::freepik, startImage, {}, "v1/ai/video/seedance-1-5-pro-720p", "seedance-1.5-pro.freepik.image"},
        // Only a last frame: no start image, so the text route, with the last frame.
        {ProviderType::wavespeed,
         lastOnly,
         {},
         "bytedance/seedance-v1.5-pro/text-to-video",
         "seedance-1.5-pro.wavespeed.last-frame"},
        // An inline start image: the image route, but nothing to send in the body.
        {ProviderType::wavespeed,
         inlineImage,
         {},
         "bytedance/seedance-v1.5-pro/image-to-video",
         "seedance-1.5-pro.wavespeed.inline-image"},
    };
    for (const Case& c : cases) {
        expectGoldenRequest(kModel, c.provider, c.input, c.options, c.endpoint, c.golden);
    }
}

TEST(Seedance1_5ProTest, FramesComeFromExactPositionsElseThePlainImage) {
    const PipelineInput a = imageAt("https://cdn.example.com/a.png");
    const PipelineInput b = imageAt("https://cdn.example.com/b.png");
    const PipelineInput c = imageAt("https://cdn.example.com/c.png");
    struct Case {
        const char* what;
        InputBundle input;
        std::optional<PipelineInput> image;
        std::optional<PipelineInput> lastImage;
    };
    const Case cases[] = {
        {"no images", {}, std::nullopt, std::nullopt},
        {"a plain image", {.images = {a}}, a, std::nullopt},
        {"a frame in between is ignored",
         {.images = {a}, .positionedImages = {PositionedImageReference(b, 0.5)}},
         a,
         std::nullopt},
        {"frames win over the plain image",
         {.images = {a}, .positionedImages = {PositionedImageReference(c, 1.0), PositionedImageReference(b, 0.0)}},
         b,
         c},
        {"the first of two at one position",
         {.positionedImages = {PositionedImageReference(a, 0.0), PositionedImageReference(b, 0.0)}},
         a,
         std::nullopt},
        {"a last frame alone",
         {.images = {a}, .positionedImages = {PositionedImageReference(c, 1.0)}},
         std::nullopt,
         c},
    };
    for (const Case& test : cases) {
        const Seedance1_5ProRequest request = Seedance1_5ProRequest::fromBundle(test.input, {});
        EXPECT_EQ(request.image, test.image) << test.what;
        EXPECT_EQ(request.lastImage, test.lastImage) << test.what;
    }
}

TEST(Seedance1_5ProTest, RatiosResolutionsAndDurations) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Seedance1_5ProParameters parameters;
        std::string wavespeedRatio;
        std::int64_t wavespeedDuration;
        std::string freepikEndpoint;
        std::optional<std::int64_t> freepikDuration;
    };
    const Case cases[] = {
        {{.aspectRatio = AspectRatio(9, 16)}, "9:16", 5, "v1/ai/video/seedance-1-5-pro-720p", std::nullopt},
        {{.aspectRatio = AspectRatio(4, 3), .durationSeconds = 12}, "4:3", 12, "v1/ai/video/seedance-1-5-pro-720p", 12},
        {{.aspectRatio = AspectRatio(3, 4), .resolution = "480p"},
         "3:4",
         5,
         "v1/ai/video/seedance-1-5-pro-480p",
         std::nullopt},
        {{.aspectRatio = AspectRatio(1, 1), .durationSeconds = nan},
         "1:1",
         5,
         "v1/ai/video/seedance-1-5-pro-720p",
         std::nullopt},
        {{.aspectRatio = AspectRatio::unreduced(2520, 1080)},
         "21:9",
         5,
         "v1/ai/video/seedance-1-5-pro-720p",
         std::nullopt},
        {{.aspectRatio = AspectRatio(2, 1), .durationSeconds = 1e300},
         "16:9",
         std::numeric_limits<std::int64_t>::max(),
         "v1/ai/video/seedance-1-5-pro-720p",
         std::numeric_limits<std::int64_t>::max()},
        {{.aspectRatio = AspectRatio(9, 21), .resolution = "4k"},
         "16:9",
         5,
         "v1/ai/video/seedance-1-5-pro-4k",
         std::nullopt},
        // Free text stays inside the route's last segment.
        {{.resolution = "720p/../../v1/account?x=1#y"},
         "16:9",
         5,
         "v1/ai/video/seedance-1-5-pro-720p%2F..%2F..%2Fv1%2Faccount%3Fx%3D1%23y",
         std::nullopt},
        {{.resolution = "1080 p"}, "16:9", 5, "v1/ai/video/seedance-1-5-pro-1080%20p", std::nullopt},
    };
    const InputBundle input{.texts = {"a fox"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.resolution + " " + c.parameters.aspectRatio.description());
        const GenerationOptions options = with(c.parameters);
        const AnyProviderRequest wavespeed =
            kModel.providerConfig(ProviderType::wavespeed)->buildRequest(input, options);
        const AnyProviderRequest freepik = kModel.providerConfig(ProviderType::freepik)->buildRequest(input, options);
        const auto* wavespeedBody = wavespeed.body.get<WavespeedSeedanceVideoRequest>();
        const auto* freepikBody = freepik.body.get<FreepikSeedanceVideoRequest>();
        ASSERT_TRUE(wavespeedBody && freepikBody);
        EXPECT_EQ(wavespeedBody->aspectRatio, c.wavespeedRatio);
        EXPECT_EQ(wavespeedBody->duration, c.wavespeedDuration);
        EXPECT_EQ(wavespeedBody->resolution, c.parameters.resolution);
        EXPECT_EQ(freepik.endpoint, c.freepikEndpoint);
        EXPECT_EQ(freepikBody->duration, c.freepikDuration);
        EXPECT_EQ(freepikBody->aspectRatio, freepikSeedanceAspectRatio(c.parameters.aspectRatio));
    }
}

TEST(Seedance1_5ProTest, RateCardsByResolutionAndSound) {
    struct Case {
        std::optional<Seedance1_5ProParameters> parameters;
        double credits;
        double usd;
    };
    const Case cases[] = {
        {std::nullopt, 10, 0.052},
        {Seedance1_5ProParameters{.resolution = "480p"}, 5, 0.026},
        {Seedance1_5ProParameters{.resolution = "480p", .generateAudio = false}, 2.5, 0.012},
        {Seedance1_5ProParameters{.resolution = "720p", .generateAudio = false}, 5, 0.026},
        {Seedance1_5ProParameters{.resolution = "1080p"}, 20, 0.065},
        {Seedance1_5ProParameters{.resolution = "1080p", .generateAudio = false}, 10, 0.032},
        // Unknown text, and a known one in other letters, price as 720p.
        {Seedance1_5ProParameters{.resolution = "4k"}, 10, 0.052},
        {Seedance1_5ProParameters{.resolution = "1080P", .generateAudio = false}, 5, 0.026},
    };
    for (const Case& c : cases) {
        GenerationOptions options;
        if (c.parameters) {
            options.modelParameters = *c.parameters;
        }
        const auto rate = [](double price) {
            return std::vector{PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)};
        };
        SCOPED_TRACE(c.parameters ? c.parameters->resolution : "no parameters");
        EXPECT_EQ(kModel.rateCard(ProviderType::freepik, options), (PriceQuote::RateCard{"credits", rate(c.credits)}));
        EXPECT_EQ(kModel.rateCard(ProviderType::wavespeed, options), (PriceQuote::RateCard{"USD", rate(c.usd)}));
    }
    for (ProviderType provider :
         {ProviderType::gemini, ProviderType::vertex, ProviderType::openai, ProviderType::runway}) {
        EXPECT_FALSE(kModel.rateCard(provider, {}));
    }
}

TEST(Seedance1_5ProTest, UsageEstimate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const PipelineInput frame = imageAt("https://cdn.example.com/f.png");
    // 17 characters: 4 tokens; positioned images are not counted.
    const InputBundle bundle{.texts = {"a fox in the snow"},
                             .positionedImages = {PositionedImageReference(frame, 0.0)}};
    const auto usage = [](double seconds, bool audio) { return videoUsage(4, 0, seconds, audio); };
    struct Case {
        std::optional<Seedance1_5ProParameters> parameters;
        PriceUsage expected;
    };
    const Case cases[] = {
        {std::nullopt, usage(12, true)},
        {Seedance1_5ProParameters{.durationSeconds = 7.9}, usage(7.9, true)},
        {Seedance1_5ProParameters{.durationSeconds = 6, .generateAudio = false}, usage(6, false)},
        {Seedance1_5ProParameters{.durationSeconds = nan}, usage(12, true)},
    };
    for (const Case& c : cases) {
        GenerationOptions options;
        if (c.parameters) {
            options.modelParameters = *c.parameters;
        }
        EXPECT_EQ(kModel.estimatedUsage(bundle, options), c.expected);
    }
    GenerationOptions foreign;
    foreign.modelParameters = 3.5;
    EXPECT_EQ(kModel.estimatedUsage(bundle, foreign), usage(12, true));
    EXPECT_EQ(kModel.rateCard(ProviderType::freepik, foreign), kModel.rateCard(ProviderType::freepik, {}));
}

TEST(Seedance1_5ProTest, ValidationAcceptsATextWithAnImageOrUpToTwoFrames) {
    const PipelineInput url = imageAt("https://cdn.example.com/f.png");
    const std::string expected =
        "Model 'Seedance 1.5 Pro' expected (1) 1 text or (2) 1 text, 1 image or (3) 1 text, 1-2 positioned images, "
        "but received ";
    struct Case {
        InputBundle input;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{.texts = {"fox"}}, std::nullopt},
        {{.texts = {"fox"}, .images = {PipelineInput::imageData("w", ImageFormat::webp)}}, std::nullopt},
        {{.texts = {"fox"},
          .positionedImages = {PositionedImageReference(url, 0.0), PositionedImageReference(url, 1.0)}},
         std::nullopt},
        {{.texts = {"fox"}, .images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
        {{.texts = {"fox"},
          .positionedImages = {PositionedImageReference(PipelineInput::imageData("b", ImageFormat::bmp), 0.0)}},
         "Invalid input format: expected jpeg, png, webp, received bmp"},
        {{.texts = {"fox"},
          .positionedImages = {PositionedImageReference(url, 0.0), PositionedImageReference(url, 0.5),
                               PositionedImageReference(url, 1.0)}},
         "Missing required input: " + expected + "1 text, 3 positioned images"},
        {{.images = {url}}, "Missing required input: " + expected + "1 image"},
    };
    for (const Case& c : cases) {
        expectValidation(kModel, c.input, c.error.value_or(""));
    }
}

}  // namespace
}  // namespace tolms
