// The Flux models (Flux 2 Pro, Turbo, Klein, Kontext Pro) and Seedream: what they accept and
// produce, the requests they build for Freepik and Wavespeed (held byte for byte against
// committed bodies), their rate cards and usage estimates, and the bundles validation refuses.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "tolms/models/flux2.hpp"
#include "tolms/models/flux_kontext_pro.hpp"
#include "tolms/models/golden_request.hpp"
#include "tolms/models/seedream.hpp"

namespace tolms {
namespace {

using P = ProviderType;
using tamsel::testing::expectGoldenRequest;

URL url(const char* text) {
    return *URL::parse(text);
}

const PipelineInput kPng = PipelineInput::imageData(std::string("\x89PNG\r\n", 6), ImageFormat::png);  // iVBORw0K
const PipelineInput kWebp = PipelineInput::imageData("RIFF", ImageFormat::webp);
const PipelineInput kGif = PipelineInput::imageData("GIF8", ImageFormat::gif);
const PipelineInput kUrl = PipelineInput::imageURL(url("https://example.com/ref.jpg"));

InputBundle prompt(std::vector<PipelineInput> images = {}) {
    return {.texts = {"a lighthouse at dusk"}, .images = std::move(images)};
}

GenerationOptions with(AnySendable parameters) {
    GenerationOptions options;
    options.modelParameters = std::move(parameters);
    return options;
}

const AspectRatio k9x16(9, 16);
const AspectRatio k16x9(16, 9);

struct Golden {
    std::shared_ptr<const Model> model;
    P provider;
    InputBundle input;
    GenerationOptions options;
    std::string endpoint;
    std::string name;
};

// One request per model and provider without parameters, and one per branch of the builders:
// images inline or by URL (and a URL first, which Freepik's Flux 2 bodies skip), parameters set
// with 0 and false, a lone width that Flux 2 Turbo cannot send.
TEST(FluxSeedreamRequestTest, RequestsMatchTheirGoldenBodies) {
    const auto pro = std::make_shared<const Flux2Pro>();
    const auto turbo = std::make_shared<const Flux2Turbo>();
    const auto klein = std::make_shared<const Flux2Klein>();
    const auto kontext = std::make_shared<const FluxKontextPro>();
    const auto seedream = std::make_shared<const Seedream>();
    const Flux2ProParameters proParameters{.width = 1024, .height = 768, .seed = 0, .promptUpsampling = false};
    const Flux2KleinParameters kleinParameters{
        .aspectRatio = k9x16, .resolution = "2k", .seed = 0, .outputFormat = "jpeg"};
    const FluxKontextProParameters kontextParameters{
        .aspectRatio = k16x9, .seed = 7, .guidance = 3.5, .steps = 30, .outputFormat = "png"};

    const Golden cases[] = {
        {pro, P::freepik, prompt(), {}, "v1/ai/text-to-image/flux-2-pro", "flux-2-pro.freepik"},
        {pro, P::freepik, prompt({kPng, kUrl}), with(proParameters), "v1/ai/text-to-image/flux-2-pro",
         "flux-2-pro.freepik.inline-image-and-parameters"},
        {pro, P::freepik, prompt({kUrl, kPng}), {}, "v1/ai/text-to-image/flux-2-pro", "flux-2-pro.freepik.url-first"},
        {pro, P::wavespeed, prompt(), with(proParameters), "wavespeed-ai/flux-2-pro/text-to-image",
         "flux-2-pro.wavespeed"},
        {pro, P::wavespeed, prompt({kUrl, kPng}), with(proParameters), "wavespeed-ai/flux-2-pro/edit",
         "flux-2-pro.wavespeed.images"},

        {turbo, P::freepik, prompt(), {}, "v1/ai/text-to-image/flux-2-turbo", "flux-2-turbo.freepik"},
        {turbo, P::freepik, prompt(),
         with(Flux2TurboParameters{
             .width = 1024, .height = 768, .guidanceScale = 3.5, .seed = 42, .outputFormat = "jpeg"}),
         "v1/ai/text-to-image/flux-2-turbo", "flux-2-turbo.freepik.parameters"},
        {turbo, P::freepik, prompt(), with(Flux2TurboParameters{.width = 1024, .guidanceScale = 1.0}),
         "v1/ai/text-to-image/flux-2-turbo", "flux-2-turbo.freepik.width-only"},
        {turbo, P::wavespeed, prompt(), with(Flux2TurboParameters{.width = 1024, .height = 768, .seed = 42}),
         "wavespeed-ai/flux-2-turbo/text-to-image", "flux-2-turbo.wavespeed"},

        {klein, P::freepik, prompt(), {}, "v1/ai/text-to-image/flux-2-klein", "flux-2-klein.freepik"},
        {klein, P::freepik, prompt({kPng}), with(kleinParameters), "v1/ai/text-to-image/flux-2-klein",
         "flux-2-klein.freepik.inline-image-and-parameters"},
        {klein, P::wavespeed, prompt(), {}, "wavespeed-ai/flux-2-klein-4b/text-to-image", "flux-2-klein.wavespeed"},
        {klein, P::wavespeed, prompt({kUrl, kPng}), with(kleinParameters), "wavespeed-ai/flux-2-klein-4b/edit",
         "flux-2-klein.wavespeed.images-and-parameters"},

        {kontext, P::freepik, prompt(), {}, "v1/ai/text-to-image/flux-kontext-pro", "flux-kontext-pro.freepik"},
        {kontext, P::freepik, prompt({kPng}), with(kontextParameters), "v1/ai/text-to-image/flux-kontext-pro",
         "flux-kontext-pro.freepik.inline-image-and-parameters"},
        {kontext,
         P::freepik,
         prompt({kUrl}),
         {},
         "v1/ai/text-to-image/flux-kontext-pro",
         "flux-kontext-pro.freepik.url"},
        {kontext,
         P::wavespeed,
         prompt(),
         {},
         "wavespeed-ai/flux-kontext-pro/text-to-image",
         "flux-kontext-pro.wavespeed"},
        {kontext, P::wavespeed, prompt({kPng}), with(kontextParameters), "wavespeed-ai/flux-kontext-pro",
         "flux-kontext-pro.wavespeed.inline-image-and-parameters"},
        {kontext, P::wavespeed, prompt({kUrl}), {}, "wavespeed-ai/flux-kontext-pro", "flux-kontext-pro.wavespeed.url"},

        {seedream, P::freepik, prompt(), {}, "v1/ai/text-to-image/seedream-v4-5", "seedream.freepik"},
        {seedream, P::freepik, prompt(), with(SeedreamParameters{.aspectRatio = k9x16, .seed = 0}),
         "v1/ai/text-to-image/seedream-v4-5", "seedream.freepik.parameters"},
        {seedream, P::wavespeed, prompt(), {}, "bytedance/seedream-v4.5", "seedream.wavespeed"},
        {seedream, P::wavespeed, prompt(), with(SeedreamParameters{.aspectRatio = k9x16, .seed = 42}),
         "bytedance/seedream-v4.5", "seedream.wavespeed.parameters"},
    };
    for (const Golden& c : cases) {
        expectGoldenRequest(*c.model, c.provider, c.input, c.options, c.endpoint, c.name);
    }
}

template <class Body>
Body built(const Model& model, P provider, const InputBundle& input, const GenerationOptions& options) {
    const auto config = dynamic_cast<const ProviderConfigurableModel&>(model).providerConfig(provider);
    const std::optional<Body> body = config->buildRequestBody<Body>(input, options);
    EXPECT_TRUE(body.has_value()) << "the body lost its type on the way";
    return body.value_or(Body{});
}

struct RatioCase {
    AspectRatio ratio;
    FreepikAspectRatio kleinFreepik;
    FreepikAspectRatio freepik;
    std::string wavespeed;
};

// The ratio parameter reaches each provider under the name it takes. Freepik's Klein route has no
// 21:9 and gets 16:9 for it; Kontext and Seedream keep 21:9.
TEST(FluxSeedreamRequestTest, RatioParametersReachEachProviderUnderItsOwnName) {
    using F = FreepikAspectRatio;
    const RatioCase cases[] = {
        {AspectRatio(2, 1), F::widescreen16x9, F::widescreen16x9, "3:2"},
        {AspectRatio(9, 16), F::socialStory9x16, F::socialStory9x16, "2:3"},
        {AspectRatio(21, 9), F::widescreen16x9, F::cinematic21x9, "3:2"},
        {AspectRatio(3, 4), F::traditional3x4, F::traditional3x4, "3:4"},
        {AspectRatio(1, 1), F::square1x1, F::square1x1, "3:2"},
        {AspectRatio::unreduced(0, 0), F::square1x1, F::square1x1, "3:2"},
    };
    const InputBundle input = prompt();
    for (const RatioCase& c : cases) {
        SCOPED_TRACE(c.ratio.description());
        const auto klein = with(Flux2KleinParameters{.aspectRatio = c.ratio});
        EXPECT_EQ(built<FreepikFlux2KleinRequest>(Flux2Klein(), P::freepik, input, klein).aspectRatio, c.kleinFreepik);
        EXPECT_EQ(built<WavespeedImageRequest>(Flux2Klein(), P::wavespeed, input, klein).aspectRatio, c.wavespeed);

        const auto kontext = with(FluxKontextProParameters{.aspectRatio = c.ratio});
        EXPECT_EQ(built<FreepikFluxKontextProRequest>(FluxKontextPro(), P::freepik, input, kontext).aspectRatio,
                  c.freepik);
        EXPECT_EQ(built<WavespeedKontextRequest>(FluxKontextPro(), P::wavespeed, input, kontext).aspectRatio,
                  c.wavespeed);

        const auto seedream = with(SeedreamParameters{.aspectRatio = c.ratio});
        EXPECT_EQ(built<FreepikSeedreamRequest>(Seedream(), P::freepik, input, seedream).aspectRatio, c.freepik);
        EXPECT_EQ(built<WavespeedImageRequest>(Seedream(), P::wavespeed, input, seedream).aspectRatio, c.wavespeed);
    }
}

// Parameters of another model's type count as none; every text joins the prompt, untrimmed.
TEST(FluxSeedreamRequestTest, ForeignParametersCountAsNoneAndAllTextsJoinThePrompt) {
    const GenerationOptions foreign = with(SeedreamParameters{.aspectRatio = k9x16, .seed = 3});
    const InputBundle none{};
    EXPECT_EQ(built<FreepikFlux2KleinRequest>(Flux2Klein(), P::freepik, none, foreign), FreepikFlux2KleinRequest{});
    EXPECT_EQ(built<FreepikFlux2ProRequest>(Flux2Pro(), P::freepik, none, with(std::string("x"))),
              FreepikFlux2ProRequest{});

    const InputBundle three{.texts = {" a", "b ", ""}};
    EXPECT_EQ(built<FreepikSeedreamRequest>(Seedream(), P::freepik, three, {}).prompt, " a\nb \n");
    EXPECT_EQ(built<WavespeedKontextRequest>(FluxKontextPro(), P::wavespeed, three, {}).prompt, " a\nb \n");
}

// A first entry that is no image picks Kontext's editing route on Wavespeed but sends no image.
TEST(FluxSeedreamRequestTest, KontextWithAVideoInItsImageListSendsNoImage) {
    const InputBundle input = prompt({PipelineInput::videoURL(url("https://example.com/clip.mp4"))});
    const auto config = FluxKontextPro().providerConfig(P::wavespeed);
    const AnyProviderRequest request = config->buildRequest(input, {});
    EXPECT_EQ(request.endpoint, "wavespeed-ai/flux-kontext-pro");
    ASSERT_NE(request.body.get<WavespeedKontextRequest>(), nullptr);
    EXPECT_FALSE(request.body.get<WavespeedKontextRequest>()->image);
    EXPECT_FALSE(built<FreepikFluxKontextProRequest>(FluxKontextPro(), P::freepik, input, {}).inputImage);
}

struct PriceCase {
    std::shared_ptr<const PriceEstimatingModel> model;
    AnySendable parameters;
    double freepikCredits;
    double wavespeedDollars;
};

// One output image each, whatever the parameters and however many reference images.
TEST(FluxSeedreamPriceTest, EachProviderPricesOneOutputImage) {
    const PriceCase cases[] = {
        {std::make_shared<const Flux2Pro>(), Flux2ProParameters{.width = 1440, .height = 1440}, 1.0, 0.03},
        {std::make_shared<const Flux2Turbo>(), Flux2TurboParameters{.seed = 1}, 0.5, 0.01},
        {std::make_shared<const Flux2Klein>(), Flux2KleinParameters{.resolution = "2k"}, 0.3, 0.008},
        {std::make_shared<const FluxKontextPro>(), FluxKontextProParameters{.steps = 50}, 1.0, 0.04},
        {std::make_shared<const Seedream>(), SeedreamParameters{.aspectRatio = k16x9}, 1.0, 0.04},
    };
    // 19 and 7 characters: 4 + 1 estimated tokens.
    const InputBundle input{.texts = {"a lighthouse at dus", "at dawn"},
                            .images = {kPng, kUrl, kPng, kWebp},
                            .videos = {PipelineInput::videoURL(url("https://example.com/v.mp4"))},
                            .positionedImages = {PositionedImageReference(kPng, 0.0)}};
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.model->id());
        for (const GenerationOptions& options : {GenerationOptions{}, with(c.parameters)}) {
            const PriceUsage usage = c.model->estimatedUsage(input, options);
            PriceUsage expected;
            expected.inputTokens = 5;
            expected.inputImages = 4;
            expected.inputVideos = 1;
            expected.inputAudios = 0;
            expected.outputImages = 1;
            EXPECT_EQ(usage, expected);

            const auto freepik = c.model->rateCard(P::freepik, options);
            ASSERT_TRUE(freepik);
            EXPECT_EQ(*freepik,
                      (PriceQuote::RateCard{"credits",
                                            {PriceQuote::Rate(PriceQuote::Unit::outputImages, c.freepikCredits, 1)}}));
            const auto wavespeed = c.model->rateCard(P::wavespeed, options);
            ASSERT_TRUE(wavespeed);
            EXPECT_EQ(*wavespeed,
                      (PriceQuote::RateCard{
                          "USD", {PriceQuote::Rate(PriceQuote::Unit::outputImages, c.wavespeedDollars, 1)}}));
            const PriceQuote quote =
                PriceQuote::quote(PriceQuote::Kind::estimate, P::wavespeed, c.model->id(), *wavespeed, usage);
            EXPECT_EQ(quote.total, c.wavespeedDollars);

            for (P other : {P::gemini, P::vertex, P::openai, P::runway}) {
                EXPECT_FALSE(c.model->rateCard(other, options));
            }
        }
    }
}

struct ValidationCase {
    std::shared_ptr<const Model> model;
    InputBundle input;
    std::optional<std::string> error;  // nothing: accepted unchanged
};

TEST(FluxSeedreamValidationTest, BundlesOutsideWhatAModelTakesGetTheirError) {
    const auto pro = std::make_shared<const Flux2Pro>();
    const auto turbo = std::make_shared<const Flux2Turbo>();
    const auto klein = std::make_shared<const Flux2Klein>();
    const auto kontext = std::make_shared<const FluxKontextPro>();
    const auto seedream = std::make_shared<const Seedream>();
    const std::string fluxChoices = "expected (1) 1 text or (2) 1 text, 1-4 images, but received ";
    const InputBundle longFluxPrompt{.texts = {std::string(32004, 'x')}};        // 8001 tokens
    const InputBundle longSeedreamPrompt{.texts = {std::string(16387, 'x')}};    // 4096 tokens
    const InputBundle longerSeedreamPrompt{.texts = {std::string(16388, 'x')}};  // 4097 tokens

    const ValidationCase cases[] = {
        {pro, prompt(), std::nullopt},
        {pro, prompt({kWebp, kPng, kUrl, kPng}), std::nullopt},
        {pro, prompt({kPng, kPng, kPng, kPng, kPng}),
         "Missing required input: Model 'Flux 2 Pro' " + fluxChoices + "1 text, 5 images"},
        {pro, {.images = {kPng}}, "Missing required input: Model 'Flux 2 Pro' " + fluxChoices + "1 image"},
        {pro, prompt({kGif}), "Invalid input format: expected jpeg, png, webp, received gif"},
        {pro, longFluxPrompt, "Token limit exceeded: 8001 tokens exceeds maximum of 8000"},
        {klein, prompt({kPng, kUrl}), std::nullopt},
        {klein, prompt({kPng, kWebp}), "Invalid input format: expected jpeg, png, received webp"},
        {klein, prompt({kPng, kPng, kPng, kPng, kPng}),
         "Missing required input: Model 'Flux 2 Klein' " + fluxChoices + "1 text, 5 images"},
        {turbo, prompt(), std::nullopt},
        {turbo, prompt({kPng}),
         "Missing required input: Model 'Flux 2 Turbo' expected 1 text, but received 1 text, 1 image"},
        {kontext, prompt({kWebp}), std::nullopt},
        {kontext, prompt({kPng, kPng}),
         "Missing required input: Model 'Flux Kontext Pro' expected (1) 1 text or (2) 1 text, 1 image, but received "
         "1 text, 2 images"},
        {kontext, prompt({kGif}), "Invalid input format: expected jpeg, png, webp, received gif"},
        {seedream, longSeedreamPrompt, std::nullopt},
        {seedream, longerSeedreamPrompt, "Token limit exceeded: 4097 tokens exceeds maximum of 4096"},
        {seedream, prompt({kUrl}),
         "Missing required input: Model 'Seedream v4.5' expected 1 text, but received 1 text, 1 image"},
        {seedream,
         {.texts = {"a", "b"}},
         "Missing required input: Model 'Seedream v4.5' expected 1 text, but received 2 texts"},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.model->id() + ": " + c.input.summary());
        const auto result = c.model->validate(c.input);
        if (!c.error) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, c.input);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), *c.error);
        }
    }
}

struct ConstraintCase {
    std::shared_ptr<const Model> model;
    InputConstraints inputs;
    std::unordered_set<AspectRatio> outputRatios;
};

TEST(FluxSeedreamConstraintsTest, EachModelTakesAPromptAndMakesOneJpegOrPngImage) {
    const TextConstraints fluxText{.maxTokens = 8000, .maxBytes = std::nullopt};
    const auto references = [](std::set<ImageFormat> formats) {
        ImageConstraints image;
        image.formats = std::move(formats);
        image.minWidth = 256;
        image.maxWidth = 7680;
        image.minHeight = 256;
        image.maxHeight = 7680;
        image.maxBytes = 20971520;
        image.matchOutputResolution = false;
        return image;
    };
    const std::set<ImageFormat> withWebp{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
    const std::unordered_set<AspectRatio> fluxRatios{AspectRatio(1, 1), AspectRatio(16, 9), AspectRatio(9, 16),
                                                     AspectRatio(4, 3), AspectRatio(3, 4)};
    std::unordered_set<AspectRatio> seedreamRatios = fluxRatios;
    seedreamRatios.insert(AspectRatio(21, 9));

    const ConstraintCase cases[] = {
        {std::make_shared<const Flux2Pro>(),
         {{InputElement::text(fluxText)},
          {InputElement::text(fluxText), InputElement::images(CountRange(1, 4), references(withWebp))}},
         fluxRatios},
        {std::make_shared<const Flux2Turbo>(), {{InputElement::text(fluxText)}}, fluxRatios},
        {std::make_shared<const Flux2Klein>(),
         {{InputElement::text(fluxText)},
          {InputElement::text(fluxText),
           InputElement::images(CountRange(1, 4), references({ImageFormat::jpeg, ImageFormat::png}))}},
         fluxRatios},
        {std::make_shared<const FluxKontextPro>(),
         {{InputElement::text(fluxText)}, {InputElement::text(fluxText), InputElement::image(references(withWebp))}},
         fluxRatios},
        {std::make_shared<const Seedream>(),
         {{InputElement::text({.maxTokens = 4096, .maxBytes = std::nullopt})}},
         seedreamRatios},
    };
    for (const ConstraintCase& c : cases) {
        SCOPED_TRACE(c.model->id());
        EXPECT_EQ(c.model->inputConstraints(), c.inputs);
        const OutputConstraints outputs{{OutputElement::image(
            {.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png}, .aspectRatios = c.outputRatios})}};
        EXPECT_EQ(c.model->outputConstraints(), outputs);
        EXPECT_EQ(c.model->capabilities(), std::vector<std::string>{"text-to-image"});
    }
}

}  // namespace
}  // namespace tolms
