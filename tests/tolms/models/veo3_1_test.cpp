// Veo 3.1 and Veo 3.1 Fast: the request each provider gets (frames, reference image and
// parameters), prices, usage and validation.

#include "tolms/models/veo3_1.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;
using Person = Veo3_1Parameters::PersonGeneration;

constexpr auto with = withParameters<Veo3_1Parameters>;

const PipelineInput kPng = PipelineInput::imageData("\x89PNG", ImageFormat::png);
const PipelineInput kEndURL = imageAt("https://example.com/end.png");

const Veo3_1Parameters kEverything{
    .aspectRatio = AspectRatio::ratio9x16(),
    .durationSeconds = 6.9,
    .generateAudio = false,
    .negativePrompt = "no text",
    .seed = 0,
    .numberOfVideos = 2,
    .personGeneration = Person::allowAll,
};

TEST(Veo3_1Test, GoldenRequests) {
    const Tolms::Veo3_1 veo;
    const Tolms::Veo3_1Fast fast;
    const InputBundle text{.texts = {"A lighthouse at dusk"}};
    const InputBundle frames{
        .texts = {"The tide comes in"},
        .positionedImages = {PositionedImageReference(kPng, 0.0), PositionedImageReference(kEndURL, 1.0)}};
    const InputBundle reference{.texts = {"The tide comes in"}, .images = {kPng}};
    // An output folder that looks like a Cloud Storage location is still no place for the videos.
    GenerationOptions toStorage = with(kEverything);
    toStorage.outputDirectory = std::filesystem::path("gs://renders/veo");

    expectGoldenRequest(veo, ProviderType::gemini, text, {}, "veo-3.1-generate-preview", "veo-3.1.gemini");
    expectGoldenRequest(veo, ProviderType::gemini, frames, with(kEverything), "veo-3.1-generate-preview",
                        "veo-3.1.gemini.frames");
    expectGoldenRequest(veo, ProviderType::gemini, reference, {}, "veo-3.1-generate-preview",
                        "veo-3.1.gemini.reference");
    expectGoldenRequest(veo, ProviderType::vertex, reference, {}, "veo-3.1-generate-001", "veo-3.1.vertex");
    expectGoldenRequest(veo, ProviderType::vertex, frames, toStorage, "veo-3.1-generate-001",
                        "veo-3.1.vertex.parameters");
    expectGoldenRequest(veo, ProviderType::wavespeed, reference, {}, "google/veo3.1/text-to-video",
                        "veo-3.1.wavespeed");
    expectGoldenRequest(veo, ProviderType::wavespeed,
                        {.texts = {"The tide comes in"},
                         .positionedImages = {PositionedImageReference(imageAt("https://example.com/start.png"), 0.0),
                                              PositionedImageReference(kEndURL, 1.0)}},
                        with(kEverything), "google/veo3.1/image-to-video", "veo-3.1.wavespeed.frames");
    expectGoldenRequest(fast, ProviderType::gemini, frames, {}, "veo-3.1-fast-generate-preview", "veo-3.1-fast.gemini");
    expectGoldenRequest(fast, ProviderType::vertex, text, with({.seed = 42, .numberOfVideos = 1}),
                        "veo-3.1-fast-generate-001", "veo-3.1-fast.vertex");
    expectGoldenRequest(fast, ProviderType::wavespeed, frames, {}, "google/veo3.1-fast/image-to-video",
                        "veo-3.1-fast.wavespeed");
}

TEST(Veo3_1Test, FramesAndReferenceImage) {
    const PipelineInput a = imageAt("https://example.com/a.png");
    const PipelineInput b = imageAt("https://example.com/b.png");
    const PipelineInput c = imageAt("https://example.com/c.png");
    struct Case {
        const char* name;
        InputBundle input;
        std::optional<PipelineInput> reference;
        std::optional<PipelineInput> first;
        std::optional<PipelineInput> last;
        std::string wavespeedRoute;
    };
    const Case cases[] = {
        {"both frames", {.positionedImages = {{b, 1.0}, {a, 0.0}}}, std::nullopt, a, b, "google/veo3.1/image-to-video"},
        {"the last frame alone",
         {.positionedImages = {{b, 1.0}}},
         std::nullopt,
         std::nullopt,
         b,
         "google/veo3.1/image-to-video"},
        {"a position between the ends is no frame",
         {.positionedImages = {{a, 0.5}}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "google/veo3.1/text-to-video"},
        {"without a frame the first plain image is the reference",
         {.images = {c, a}, .positionedImages = {{b, 0.5}}},
         c,
         std::nullopt,
         std::nullopt,
         "google/veo3.1/text-to-video"},
        {"a second image at the same position is ignored",
         {.positionedImages = {{a, 0.0}, {b, 0.0}}},
         std::nullopt,
         a,
         std::nullopt,
         "google/veo3.1/image-to-video"},
        {"with a frame the plain images are not read",
         {.images = {c}, .positionedImages = {{a, 0.0}}},
         std::nullopt,
         a,
         std::nullopt,
         "google/veo3.1/image-to-video"},
        {"an inline frame still makes the route image-to-video",
         {.positionedImages = {{kPng, 0.0}}},
         std::nullopt,
         kPng,
         std::nullopt,
         "google/veo3.1/image-to-video"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Veo3_1Request request(test.input, {});
        EXPECT_EQ(request.referenceImage, test.reference);
        EXPECT_EQ(request.firstFrameImage, test.first);
        EXPECT_EQ(request.lastFrameImage, test.last);

        const GeminiVeo3Request gemini = Veo3_1Family::geminiRequest(test.input, {});
        EXPECT_EQ(gemini.instances.at(0).image, veoImage(test.first ? test.first : test.reference));
        EXPECT_EQ(gemini.instances.at(0).lastFrame, veoImage(test.last));

        // Vertex AI reads the frames under the same keys.
        const VertexVeo3Request vertex = Veo3_1Family::vertexRequest(test.input, {});
        const auto sameImage = [](const std::optional<VertexVeo3Request::Instance::Image>& sent,
                                  const std::optional<PipelineInput>& input) {
            const auto expected = veoImage(input);
            EXPECT_EQ(sent.has_value(), expected.has_value());
            if (sent && expected) {
                EXPECT_EQ(sent->bytesBase64Encoded, expected->bytesBase64Encoded);
                EXPECT_EQ(sent->mimeType, expected->mimeType);
                EXPECT_EQ(sent->gcsUri, expected->gcsUri);
            }
        };
        sameImage(vertex.instances.at(0).image, test.first ? test.first : test.reference);
        sameImage(vertex.instances.at(0).lastFrame, test.last);

        const auto wavespeed = Tolms::Veo3_1::Wavespeed::makeRequest(test.input, {});
        EXPECT_EQ(wavespeed.endpoint, test.wavespeedRoute);
        EXPECT_FALSE(wavespeed.body.image.has_value());
        EXPECT_EQ(wavespeed.body.firstFrameImage, test.first ? test.first->urlString() : std::nullopt);
        EXPECT_EQ(wavespeed.body.lastFrameImage, test.last ? test.last->urlString() : std::nullopt);
    }

    EXPECT_EQ(veoImage(PipelineInput::videoData("v", VideoFormat::mp4)), std::nullopt);
    EXPECT_EQ(veoImage(PipelineInput::imageData("ab", ImageFormat::webp)),
              (GeminiVeo3Request::Instance::Image{.bytesBase64Encoded = "YWI=", .mimeType = "image/webp"}));
}

TEST(Veo3_1Test, RatiosDurationsAndStorage) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        Veo3_1Parameters parameters;
        std::string googleRatio;
        std::string wavespeedRatio;
        std::optional<double> geminiSeconds;
        std::optional<std::int64_t> vertexSeconds;
        std::int64_t wavespeedSeconds;
    };
    const Case cases[] = {
        {"defaults", {}, "16:9", "16:9", std::nullopt, std::nullopt, 8},
        {"4:3", {.aspectRatio = AspectRatio(4, 3), .durationSeconds = 6.9}, "4:3", "16:9", 6.9, 6, 6},
        {"3:4", {.aspectRatio = AspectRatio(3, 4), .durationSeconds = 4}, "3:4", "9:16", 4.0, 4, 4},
        {"1:1", {.aspectRatio = AspectRatio(1080, 1080)}, "1:1", "1:1", std::nullopt, std::nullopt, 8},
        {"21:9", {.aspectRatio = AspectRatio(21, 9)}, "21:9", "16:9", std::nullopt, std::nullopt, 8},
        {"0:0 is passed on as it is", {.aspectRatio = AspectRatio(0, 0)}, "0:0", "16:9", std::nullopt, std::nullopt, 8},
        {"a negative duration truncates toward zero", {.durationSeconds = -3.5}, "16:9", "16:9", -3.5, -3, -3},
        {"NaN counts as no duration", {.durationSeconds = nan}, "16:9", "16:9", std::nullopt, std::nullopt, 8},
        {"infinity stops at the integer range",
         {.durationSeconds = infinity},
         "16:9",
         "16:9",
         std::nullopt,
         most,
         most},
        {"a huge duration stops at the integer range", {.durationSeconds = 1e300}, "16:9", "16:9", 1e300, most, most},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const GenerationOptions options = with(test.parameters);
        const GeminiVeo3Request gemini = Veo3_1Family::geminiRequest({.texts = {"x"}}, options);
        EXPECT_EQ(gemini.parameters.aspectRatio, test.googleRatio);
        EXPECT_EQ(gemini.parameters.durationSeconds, test.geminiSeconds);
        const VertexVeo3Request vertex = Veo3_1Family::vertexRequest({.texts = {"x"}}, options);
        EXPECT_EQ(vertex.parameters.aspectRatio, test.googleRatio);
        EXPECT_EQ(vertex.parameters.durationSeconds, test.vertexSeconds);
        const WavespeedVideoRequest wavespeed = Veo3_1Family::wavespeedRequest({.texts = {"x"}}, options).body;
        EXPECT_EQ(wavespeed.aspectRatio, test.wavespeedRatio);
        EXPECT_EQ(wavespeed.duration, test.wavespeedSeconds);
        // Every body encodes: nothing non-finite reaches the JSON writer.
        EXPECT_TRUE(HTTP::encodeJSON(gemini).has_value());
        EXPECT_TRUE(HTTP::encodeJSON(vertex).has_value());
        EXPECT_TRUE(HTTP::encodeJSON(wavespeed).has_value());
    }

    // The output folder never names the storage location, whatever it looks like.
    for (const std::string folder : {"/home/me/Videos", "relative/gs://bucket", "gs://bucket/renders"}) {
        GenerationOptions options;
        options.outputDirectory = std::filesystem::path(folder);
        EXPECT_EQ(Veo3_1Family::vertexRequest({.texts = {"x"}}, options).parameters.storageUri, std::nullopt) << folder;
    }
}

TEST(Veo3_1Test, RateCardsAndUsage) {
    using Unit = PriceQuote::Unit;
    const Tolms::Veo3_1 veo;
    const Tolms::Veo3_1Fast fast;
    const auto card = [](std::vector<PriceQuote::Rate> rates) {
        return PriceQuote::RateCard{.currency = "USD", .rates = std::move(rates)};
    };
    const GenerationOptions silent = with({.generateAudio = false});
    GenerationOptions otherType;
    otherType.modelParameters = false;
    struct Case {
        const PriceEstimatingModel* model;
        ProviderType provider;
        GenerationOptions options;
        PriceQuote::RateCard expected;
    };
    const Case cases[] = {
        {&veo, ProviderType::gemini, silent, card({{Unit::outputVideoSeconds, 0.4, 1}})},
        {&veo, ProviderType::vertex, silent,
         card({{Unit::outputVideoSeconds, 0.2, 1}, {Unit::outputAudioSeconds, 0.2, 1}})},
        {&veo, ProviderType::wavespeed, {}, card({{Unit::outputVideoSeconds, 0.4, 1}})},
        {&veo, ProviderType::wavespeed, otherType, card({{Unit::outputVideoSeconds, 0.4, 1}})},
        {&veo, ProviderType::wavespeed, silent, card({{Unit::outputVideoSeconds, 0.2, 1}})},
        {&fast, ProviderType::gemini, {}, card({{Unit::outputVideoSeconds, 0.15, 1}})},
        {&fast,
         ProviderType::vertex,
         {},
         card({{Unit::outputVideoSeconds, 0.1, 1}, {Unit::outputAudioSeconds, 0.05, 1}})},
        {&fast, ProviderType::wavespeed, {}, card({{Unit::outputVideos, 1.2, 1}})},
        {&fast, ProviderType::wavespeed, silent, card({{Unit::outputVideos, 0.8, 1}})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.model->id() + " on " + std::string(rawValue(test.provider)));
        EXPECT_EQ(test.model->rateCard(test.provider, test.options), test.expected);
    }

    const InputBundle input{
        .texts = {"12345678"}, .images = {kPng}, .positionedImages = {PositionedImageReference(kEndURL, 1.0)}};
    struct UsageCase {
        const char* name;
        GenerationOptions options;
        std::int64_t videos;
        double seconds;
        bool audio;
    };
    const UsageCase usageCases[] = {
        {"defaults: one video of the longest duration, with audio", {}, 1, 8.0, true},
        {"two videos without a duration", with({.numberOfVideos = 2}), 2, 16.0, true},
        {"a fractional duration", with({.durationSeconds = 6.9, .numberOfVideos = 3}), 3, 3 * 6.9, true},
        {"no audio", silent, 1, 8.0, false},
        {"a NaN duration counts as none", with({.durationSeconds = std::nan("")}), 1, 8.0, true},
    };
    for (const UsageCase& test : usageCases) {
        SCOPED_TRACE(test.name);
        for (const PriceEstimatingModel* model :
             {static_cast<const PriceEstimatingModel*>(&veo), static_cast<const PriceEstimatingModel*>(&fast)}) {
            const PriceUsage usage = model->estimatedUsage(input, test.options);
            EXPECT_EQ(
                usage,
                (PriceUsage{.inputTokens = 2,
                            .inputImages = 1,
                            .inputVideos = 0,
                            .inputAudios = 0,
                            .outputVideos = test.videos,
                            .outputVideoSeconds = test.seconds,
                            .outputAudios = test.audio ? std::optional<std::int64_t>(test.videos) : std::nullopt,
                            .outputAudioSeconds = test.audio ? std::optional<double>(test.seconds) : std::nullopt}));
        }
    }

    // Eight seconds with audio on Vertex AI: 8 × 0.2 + 8 × 0.2.
    const PriceQuote quote =
        PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::vertex, "veo-3.1",
                          *veo.rateCard(ProviderType::vertex, {}), veo.estimatedUsage({.texts = {"x"}}, {}));
    EXPECT_EQ(quote.total, 3.2);
}

TEST(Veo3_1Test, Validation) {
    const Tolms::Veo3_1Fast model;
    const PipelineInput a = imageAt("https://example.com/a.png");
    struct Case {
        const char* name;
        InputBundle input;
        std::optional<std::string> error;
    };
    const std::string expected =
        "Missing required input: Model 'Veo 3.1 Fast' expected (1) 1 text or (2) 1 text, 1 image or (3) 1 text, "
        "1-2 positioned images, but received ";
    const Case cases[] = {
        {"a prompt", {.texts = {"x"}}, std::nullopt},
        {"a reference image", {.texts = {"x"}, .images = {a}}, std::nullopt},
        {"two frames", {.texts = {"x"}, .positionedImages = {{a, 0.0}, {a, 1.0}}}, std::nullopt},
        {"two plain images", {.texts = {"x"}, .images = {a, a}}, expected + "1 text, 2 images"},
        {"three frames",
         {.texts = {"x"}, .positionedImages = {{a, 0.0}, {a, 0.5}, {a, 1.0}}},
         expected + "1 text, 3 positioned images"},
        {"an image and a frame",
         {.texts = {"x"}, .images = {a}, .positionedImages = {{a, 0.0}}},
         expected + "1 text, 1 image, 1 positioned image"},
        {"a frame in a format the model does not take",
         {.texts = {"x"}, .positionedImages = {{PipelineInput::imageData("g", ImageFormat::gif), 0.0}}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
        {"a prompt estimated at 4097 tokens",
         {.texts = {std::string(4 * 4097, 'a')}},
         "Token limit exceeded: 4097 tokens exceeds maximum of 4096"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectValidation(model, test.input, test.error.value_or(""));
    }
    EXPECT_EQ(model.capabilities(), (std::vector<std::string>{"image-to-video", "text-to-video"}));
}

}  // namespace
}  // namespace tolms
