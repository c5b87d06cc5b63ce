// Kling 3.0 and Kling 3.0 Pro: the requests both providers get, the prices, the usage estimate
// and the inputs the models accept.

#include "tolms/models/kling3_0.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "golden_request.hpp"
#include "model_test_support.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

// Naming the parameter type here allows calls such as with({.sound = true}), where the braces
// alone would not tell the compiler which struct is meant.
constexpr auto with = withParameters<Kling3_0Parameters>;

// Every parameter set, zero and false included where a field takes them.
const Kling3_0Parameters kEverySet{.aspectRatio = AspectRatio(3, 4),
                                   .durationSeconds = 7.9,
                                   .sound = true,
                                   .negativePrompt = "blurry, text",
                                   .cfgScale = 0.5,
                                   .seed = 0};

// Both models live as long as the program, so the case tables below can hold references to them.
// They are const and shared by the tests, so no test can leave a changed model behind for the
// next.
const Kling3_0 kStandard;
const Kling3_0Pro kPro;

// The endpoint is checked along with the body because the two providers choose it differently.
// Wavespeed has one route for text and one for images in each tier, while Freepik keeps a single
// route per tier whatever the input.
TEST(Kling3_0Test, RequestsOnBothProvidersMatchTheGoldenBodies) {
    const InputBundle prompt{.texts = {"a paper boat on a lake"}};
    // Two texts, so these bodies also show how several texts become one prompt.
    const InputBundle withImage{.texts = {"the boat drifts", "slowly"},
                                .images = {imageAt("https://cdn.example.com/boat.png")}};
    const InputBundle inlineImage{.texts = {"the boat drifts"},
                                  .images = {PipelineInput::imageData("png", ImageFormat::png)}};
    struct Case {
        const ProviderConfigurableModel& model;
        ProviderType provider;
        InputBundle input;
        GenerationOptions options;
        std::string endpoint;
        std::string golden;
    };
    // The image route depends on an image being in the input, not on whether it can be sent. That
    // is why the inline image still selects image-to-video on Wavespeed, while its Freepik
    // endpoint is the same as for text alone.
    const Case cases[] = {
        {kStandard, ProviderType::wavespeed, prompt, {}, "kwaivgi/kling-v3.0-std/text-to-video", "kling-3.0.wavespeed"},
        {kStandard, ProviderType::freepik, prompt, {}, "v1/ai/video/kling-v3-std", "kling-3.0.freepik"},
        {kPro, ProviderType::wavespeed, prompt, {}, "kwaivgi/kling-v3.0-pro/text-to-video", "kling-3.0-pro.wavespeed"},
        {kPro, ProviderType::freepik, prompt, {}, "v1/ai/video/kling-v3-pro", "kling-3.0-pro.freepik"},
        // A URL image with every parameter set: the image rides along, the seed only to Wavespeed.
        {kStandard, ProviderType::wavespeed, withImage, with(kEverySet), "kwaivgi/kling-v3.0-std/image-to-video",
         "kling-3.0.wavespeed.image"},
        {kStandard, ProviderType::freepik, withImage, with(kEverySet), "v1/ai/video/kling-v3-std",
         "kling-3.0.freepik.image"},
        // Inline bytes cannot travel in either body, yet Wavespeed's image route is chosen.
        {kPro,
         ProviderType::wavespeed,
         inlineImage,
         {},
         "kwaivgi/kling-v3.0-pro/image-to-video",
         "kling-3.0-pro.wavespeed.inline-image"},
        {kPro,
         ProviderType::freepik,
         inlineImage,
         {},
         "v1/ai/video/kling-v3-pro",
         "kling-3.0-pro.freepik.inline-image"},
    };
    for (const Case& c : cases) {
        // The helper traces the golden name itself, so no trace is set here. Its ASSERT checks
        // return from the helper only, and the loop goes on to the next case.
        expectGoldenRequest(c.model, c.provider, c.input, c.options, c.endpoint, c.golden);
    }
}

TEST(Kling3_0Test, ParametersOfAnotherTypeCountAsNone) {
    GenerationOptions foreign;
    // The text speaks of sound because sound changes the price: if it were read after all, the
    // rate card would differ as well as the body.
    foreign.modelParameters = std::string("sound on");
    const InputBundle input{.texts = {"waves"}};
    for (ProviderType provider : {ProviderType::wavespeed, ProviderType::freepik}) {
        const auto config = kStandard.providerConfig(provider);
        ASSERT_TRUE(config);
        // Compared with what empty options give, not with a fixed body, so the test stays valid
        // when the defaults change.
        EXPECT_EQ(tamsel::platform::jsonValueOf(config->buildRequest(input, foreign).body),
                  tamsel::platform::jsonValueOf(config->buildRequest(input, {}).body));
        EXPECT_EQ(kStandard.rateCard(provider, foreign), kStandard.rateCard(provider, {}));
    }
    // Outside the loop because the estimate takes no provider.
    EXPECT_EQ(kStandard.estimatedUsage(input, foreign), kStandard.estimatedUsage(input, {}));
}

// Both providers take the ratio as text, but they treat a ratio they don't know differently.
TEST(Kling3_0Test, AspectRatioTextPerProvider) {
    struct Case {
        AspectRatio ratio;
        std::string freepik;
        std::string wavespeed;
    };
    // Freepik falls back to 16:9 for the unknown ratios here, even for the upright 3:4. Wavespeed
    // goes by orientation, so 3:4 becomes 9:16 and 4:3 becomes 16:9. The unreduced 1080 by 1920
    // must count as 9:16, so the comparison can't rely on the stored terms alone. A ratio of 0 by
    // 0 has no orientation and must still give 16:9.
    const Case cases[] = {
        {AspectRatio(16, 9), "16:9", "16:9"}, {AspectRatio(9, 16), "9:16", "9:16"},
        {AspectRatio(1, 1), "1:1", "1:1"},    {AspectRatio(3, 4), "16:9", "9:16"},
        {AspectRatio(4, 3), "16:9", "16:9"},  {AspectRatio::unreduced(1080, 1920), "9:16", "9:16"},
        {AspectRatio(21, 9), "16:9", "16:9"}, {AspectRatio(0, 0), "16:9", "16:9"},
    };
    const InputBundle input{.texts = {"waves"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio.description());
        const GenerationOptions options = with({.aspectRatio = c.ratio});
        const auto freepik =
            kStandard.providerConfig(ProviderType::freepik)->buildRequestBody<FreepikKlingVideoRequest>(input, options);
        const auto wavespeed = kStandard.providerConfig(ProviderType::wavespeed)
                                   ->buildRequestBody<WavespeedKlingVideoRequest>(input, options);
        // Both bodies are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(freepik && wavespeed);
        EXPECT_EQ(freepik->aspectRatio, c.freepik);
        EXPECT_EQ(wavespeed->aspectRatio, c.wavespeed);
    }
}

// In C++, converting a double to an integer type that can't hold it is undefined. NaN, infinity
// and very large values therefore need handling before the conversion, and these cases hold the
// result of that.
TEST(Kling3_0Test, DurationsBecomeWholeSecondsWithoutTrapping) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<double> seconds;
        std::int64_t wavespeed;
        // Freepik gets the seconds as text and the field may be absent. Wavespeed gets a number,
        // with 5 when nothing usable is given.
        std::optional<std::string> freepik;
    };
    // Fractions are cut off, not rounded: 7.9 gives 7 and 0.4 gives 0. Values beyond the integer
    // range stop at its largest value.
    const Case cases[] = {
        {std::nullopt, 5, std::nullopt},
        {7.9, 7, "7"},
        {8, 8, "8"},
        {0.4, 0, "0"},
        // Not a number says nothing: the provider's default applies.
        {nan, 5, std::nullopt},
        {1e300, int64Max, "9223372036854775807"},
        {infinity, int64Max, "9223372036854775807"},
    };
    const InputBundle input{.texts = {"waves"}};
    for (const Case& c : cases) {
        // The duration itself names the case; it is read only when present, since an empty
        // optional has nothing to print.
        SCOPED_TRACE(c.seconds ? std::to_string(*c.seconds) : "absent");
        const GenerationOptions options = with({.durationSeconds = c.seconds});
        const auto wavespeed =
            kPro.providerConfig(ProviderType::wavespeed)->buildRequestBody<WavespeedKlingVideoRequest>(input, options);
        const auto freepik =
            kPro.providerConfig(ProviderType::freepik)->buildRequestBody<FreepikKlingVideoRequest>(input, options);
        ASSERT_TRUE(wavespeed && freepik);
        EXPECT_EQ(wavespeed->duration, c.wavespeed);
        EXPECT_EQ(freepik->duration, c.freepik);
    }
}

// The tier and the sound setting pick the price, and the provider picks the currency: credits for
// Freepik, USD for Wavespeed.
TEST(Kling3_0Test, RateCardsFollowTheTierAndSound) {
    struct Case {
        const PriceEstimatingModel& model;
        bool sound;
        double freepikCredits;
        double wavespeedUSD;
    };
    // Sound costs one and a half times the silent price, as in 10 to 15 credits, and Pro costs
    // twice the standard tier, as in 0.054 to 0.108 USD. A price change should be made in the full
    // set of rows.
    const Case cases[] = {
        {kStandard, false, 10, 0.036},
        {kStandard, true, 15, 0.054},
        {kPro, false, 20, 0.072},
        {kPro, true, 30, 0.108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.id() + (c.sound ? " with sound" : " silent"));
        const GenerationOptions options = with({.sound = c.sound});
        // The card holds a single rate, priced for each second of video. Tokens and input images
        // have no rate of their own.
        const auto rate = [](double price) {
            return std::vector{PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)};
        };
        EXPECT_EQ(c.model.rateCard(ProviderType::freepik, options),
                  (PriceQuote::RateCard{"credits", rate(c.freepikCredits)}));
        EXPECT_EQ(c.model.rateCard(ProviderType::wavespeed, options),
                  (PriceQuote::RateCard{"USD", rate(c.wavespeedUSD)}));
    }
    // Without parameters the silent price applies.
    EXPECT_EQ(kPro.rateCard(ProviderType::wavespeed, {}), kPro.rateCard(ProviderType::wavespeed, with({})));
    // For these providers the price and the configuration are missing together, so a caller can't
    // get a price for a request it is unable to build.
    for (ProviderType provider :
         {ProviderType::gemini, ProviderType::vertex, ProviderType::openai, ProviderType::runway}) {
        EXPECT_FALSE(kStandard.rateCard(provider, {}));
        EXPECT_FALSE(kStandard.providerConfig(provider));
    }
}

TEST(Kling3_0Test, UsageEstimate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const InputBundle bundle{.texts = {"a paper boat on a lake"},  // 22 characters: 5 tokens
                             .images = {imageAt("https://cdn.example.com/boat.png")}};
    // Text tokens are fixed at 5, because 22 / 4 rounds down to 5 and the cases share one bundle.
    const auto usage = [](std::int64_t images, double seconds, bool sound) {
        return videoUsage(5, images, seconds, sound);
    };
    struct Case {
        std::optional<Kling3_0Parameters> parameters;
        PriceUsage expected;
    };
    // An absent or NaN duration is estimated as 10 seconds. A duration of 7.9 stays 7.9 here,
    // although the request bodies carry whole seconds. The NaN case also sets sound, which shows
    // that an unusable duration doesn't discard the other parameters.
    const Case cases[] = {
        {std::nullopt, usage(1, 10.0, false)},
        {Kling3_0Parameters{.durationSeconds = 8, .sound = true}, usage(1, 8.0, true)},
        {Kling3_0Parameters{.durationSeconds = 7.9}, usage(1, 7.9, false)},
        {Kling3_0Parameters{.durationSeconds = nan, .sound = true}, usage(1, 10.0, true)},
    };
    for (const Case& c : cases) {
        const GenerationOptions options = c.parameters ? with(*c.parameters) : GenerationOptions{};
        EXPECT_EQ(kStandard.estimatedUsage(bundle, options), c.expected);
        // Both tiers must give the same usage; the tier only enters through the rate card.
        EXPECT_EQ(kPro.estimatedUsage(bundle, options), c.expected);
    }
    // Priced with the card: 8 seconds with sound at 0.054 USD.
    const GenerationOptions options = with({.durationSeconds = 8, .sound = true});
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::wavespeed, "kling-3.0",
                                               *kStandard.rateCard(ProviderType::wavespeed, options),
                                               kStandard.estimatedUsage(bundle, options));
    // 8 x 0.054 = 0.432. The usage also counts 5 tokens and one image, but they add nothing
    // because the card has no rate for them.
    EXPECT_EQ(quote.total, 0.432);
}

TEST(Kling3_0Test, ValidationAcceptsTextAndOneImage) {
    // 16388 characters at four to a token make 4097 tokens, one over the limit of 4096.
    const std::string longText(4 * 4097, 'a');
    struct Case {
        InputBundle input;
        std::optional<std::string> error;  // nothing: accepted
    };
    // The linked image ending in .webp is accepted while inline WebP data is refused, so the name
    // in a URL doesn't lead to a format error here. An empty bundle is reported as "no inputs"
    // rather than with a list of counts.
    const Case cases[] = {
        {{.texts = {"waves"}}, std::nullopt},
        {{.texts = {"waves"}, .images = {imageAt("https://cdn.example.com/a.webp")}}, std::nullopt},
        {{.texts = {"waves"}, .images = {PipelineInput::imageData("j", ImageFormat::jpeg)}}, std::nullopt},
        {{.texts = {"waves"}, .images = {PipelineInput::imageData("w", ImageFormat::webp)}},
         "Invalid input format: expected jpeg, png, received webp"},
        {{.texts = {longText}}, "Token limit exceeded: 4097 tokens exceeds maximum of 4096"},
        {{},
         "Missing required input: Model 'Kling 3.0' expected (1) 1 text or (2) 1 text, 1 image, but received "
         "no inputs"},
        {{.texts = {"waves"}, .images = {imageAt("https://a.example/1.png"), imageAt("https://a.example/2.png")}},
         "Missing required input: Model 'Kling 3.0' expected (1) 1 text or (2) 1 text, 1 image, but received "
         "1 text, 2 images"},
    };
    for (const Case& c : cases) {
        expectValidation(kStandard, c.input, c.error.value_or(""));
    }
    EXPECT_EQ(kStandard.capabilities(), (std::vector<std::string>{"image-to-video", "text-to-video"}));
    // The addresses are compared, not the contents: both tiers must return the same constraints
    // object. The cases above run on the standard model only and hold for Pro because of this.
    EXPECT_EQ(&kStandard.inputConstraints(), &kPro.inputConstraints());
}

}  // namespace
}  // namespace tolms
