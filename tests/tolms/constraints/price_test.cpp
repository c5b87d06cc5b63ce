#include "tolms/constraints/price.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/enum_text.hpp"

namespace tolms {
namespace {

using Unit = PriceQuote::Unit;
using Rate = PriceQuote::Rate;

TEST(PriceQuoteTest, QuotesEachPricedUnitInCardOrder) {
    PriceUsage usage;
    usage.inputTokens = 1200;
    usage.outputTokens = 800;
    const PriceQuote::RateCard card{"USD", {Rate(Unit::inputTokens, 2.5, 1000), Rate(Unit::outputTokens, 10, 1000)}};
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::openai, "gpt-4o", card, usage);
    EXPECT_EQ(quote.kind, PriceQuote::Kind::estimate);
    EXPECT_EQ(quote.provider, ProviderType::openai);
    EXPECT_EQ(quote.modelId, "gpt-4o");
    EXPECT_EQ(quote.currency, "USD");
    ASSERT_EQ(quote.lineItems.size(), 2u);
    EXPECT_EQ(quote.lineItems[0], (PriceQuote::LineItem{Unit::inputTokens, 1200, 2.5, 1000, 3.0}));
    EXPECT_EQ(quote.lineItems[1], (PriceQuote::LineItem{Unit::outputTokens, 800, 10, 1000, 8.0}));
    EXPECT_EQ(quote.total, 11.0);
}

TEST(PriceQuoteTest, SkipsMissingZeroAndNegativeFigures) {
    PriceUsage usage;
    usage.inputImages = 0;
    usage.outputImages = -2;
    usage.outputVideoSeconds = 8.5;
    const PriceQuote::RateCard card{
        "credits",
        {Rate(Unit::inputTokens, 1, 1), Rate(Unit::inputImages, 1, 1), Rate(Unit::outputImages, 1, 1),
         Rate(Unit::outputVideoSeconds, 0.4, 1), Rate(Unit::outputVideoSeconds, 1, 2)}};
    const PriceQuote quote =
        PriceQuote::quote(PriceQuote::Kind::actual, ProviderType::runway, "gen4-turbo", card, usage);
    // A unit listed twice gives two lines.
    ASSERT_EQ(quote.lineItems.size(), 2u);
    EXPECT_EQ(quote.lineItems[0].unit, Unit::outputVideoSeconds);
    EXPECT_DOUBLE_EQ(quote.lineItems[0].total, 0.4 * 8.5);
    EXPECT_DOUBLE_EQ(quote.lineItems[1].total, 1 * (8.5 / 2));
    EXPECT_DOUBLE_EQ(quote.total, 0.4 * 8.5 + 4.25);

    const PriceQuote nothing = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, "m",
                                                 {"USD", {Rate(Unit::outputAudios, 3, 1)}}, usage);
    EXPECT_TRUE(nothing.lineItems.empty());
    EXPECT_EQ(nothing.total, 0.0);
    EXPECT_EQ(nothing.currency, "USD");
}

TEST(PriceQuoteTest, RateWithoutAUsablePerUnitPricesSingleUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double perUnit : {0.0, -5.0, nan}) {
        EXPECT_EQ(Rate(Unit::outputImages, 0.04, perUnit).perUnit, 1.0);
    }
    EXPECT_EQ(Rate(Unit::outputImages, 0.04, 0.5).perUnit, 0.5);
    PriceUsage usage;
    usage.outputImages = 3;
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::openai, "gpt-image-1",
                                               {"USD", {Rate(Unit::outputImages, 0.25, 0)}}, usage);
    EXPECT_EQ(quote.total, 0.75);
}

TEST(PriceQuoteTest, LineItemOrderMatters) {
    PriceUsage usage;
    usage.inputTokens = 10;
    usage.outputTokens = 20;
    const Rate in(Unit::inputTokens, 1, 1);
    const Rate out(Unit::outputTokens, 1, 1);
    const auto a = PriceQuote::quote(PriceQuote::Kind::actual, ProviderType::openai, "m", {"USD", {in, out}}, usage);
    const auto b = PriceQuote::quote(PriceQuote::Kind::actual, ProviderType::openai, "m", {"USD", {out, in}}, usage);
    EXPECT_EQ(a.total, b.total);
    EXPECT_NE(a, b);
}

TEST(PriceQuoteTest, MoneyIsAddedUpInDecimal) {
    struct Case {
        const char* label;
        std::vector<Rate> rates;
        PriceUsage usage;
        std::vector<double> lineTotals;
        double total;
    };
    PriceUsage threeImages;
    threeImages.outputImages = 3;
    PriceUsage tokensAndImage;
    tokensAndImage.inputTokens = 1234;
    tokensAndImage.outputImages = 1;
    PriceUsage oneImage;
    oneImage.outputImages = 1;
    PriceUsage seconds;
    seconds.outputVideoSeconds = 8.1;
    const std::vector<Case> cases = {
        // In doubles: 0.30000000000000004 and then 0.6000000000000001.
        {"tenths", {Rate(Unit::outputImages, 0.1, 1), Rate(Unit::outputImages, 0.2, 1)}, threeImages, {0.3, 0.6}, 0.9},
        {"tokensPerMillion",
         {Rate(Unit::inputTokens, 0.3, 1000000), Rate(Unit::outputImages, 0.039, 1)},
         tokensAndImage,
         {0.0003702, 0.039},
         0.0393702},
        {"seconds", {Rate(Unit::outputVideoSeconds, 0.4, 1)}, seconds, {3.24}, 3.24},
        // A quotient that does not end is rounded far below a cent.
        {"perThree",
         {Rate(Unit::outputImages, 1, 3), Rate(Unit::outputImages, 2, 3)},
         oneImage,
         {1.0 / 3, 2.0 / 3},
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PriceQuote quote =
            PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, "m", {"USD", c.rates}, c.usage);
        ASSERT_EQ(quote.lineItems.size(), c.lineTotals.size());
        for (std::size_t i = 0; i < c.lineTotals.size(); ++i) {
            EXPECT_EQ(quote.lineItems[i].total, c.lineTotals[i]) << i;
        }
        EXPECT_EQ(quote.total, c.total);
    }
}

TEST(PriceQuoteTest, FiguresBeyondDecimalArithmeticFallBackToDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    PriceUsage usage;
    usage.outputImages = 2;
    usage.outputVideoSeconds = 1e300;
    const auto quote = [&](std::vector<Rate> rates) {
        return PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::wavespeed, "m", {"USD", std::move(rates)},
                                 usage);
    };
    EXPECT_TRUE(std::isnan(quote({Rate(Unit::outputImages, nan, 1)}).total));
    EXPECT_EQ(quote({Rate(Unit::outputImages, infinity, 1)}).total, infinity);
    const PriceQuote huge = quote({Rate(Unit::outputVideoSeconds, 0.5, 1), Rate(Unit::outputImages, 0.1, 1)});
    EXPECT_EQ(huge.lineItems[0].total, 5e299);
    EXPECT_EQ(huge.lineItems[1].total, 0.2);
    EXPECT_EQ(huge.total, 5e299 + 0.2);
    // Tiny prices are out of reach of the decimal digits too, and still priced.
    EXPECT_EQ(quote({Rate(Unit::outputImages, 1e-300, 1)}).total, 2e-300);
}

TEST(PriceQuoteTest, CurrencyByProvider) {
    for (ProviderType provider : ProviderType::allCases()) {
        const bool credits = provider == ProviderType::runway || provider == ProviderType::freepik;
        EXPECT_EQ(PriceQuote::currencyOf(provider), credits ? "credits" : "USD") << rawValue(provider);
    }
}

TEST(PriceQuoteTest, UnitAndKindTexts) {
    const std::pair<Unit, std::string_view> units[] = {
        {Unit::inputTokens, "input_tokens"},   {Unit::outputTokens, "output_tokens"},
        {Unit::inputImages, "input_images"},   {Unit::inputVideos, "input_videos"},
        {Unit::inputAudios, "input_audios"},   {Unit::outputImages, "output_images"},
        {Unit::outputVideos, "output_videos"}, {Unit::outputVideoSeconds, "output_video_seconds"},
        {Unit::outputAudios, "output_audios"}, {Unit::outputAudioSeconds, "output_audio_seconds"},
    };
    ASSERT_EQ(tamsel::platform::allCases<Unit>().size(), std::size(units));
    for (std::size_t i = 0; i < std::size(units); ++i) {
        const auto& [unit, raw] = units[i];
        EXPECT_EQ(tamsel::platform::allCases<Unit>()[i], unit);
        EXPECT_EQ(rawValue(unit), raw);
        EXPECT_EQ(fromRawValue<Unit>(raw), unit);
    }
    EXPECT_EQ(Unit(Unit::outputVideoSeconds).displayName(), "output video seconds");
    EXPECT_FALSE(fromRawValue<Unit>("Input_Tokens"));
    EXPECT_EQ(fromRawValue<PriceQuote::Kind>("actual"), PriceQuote::Kind::actual);
    EXPECT_EQ(rawValue(PriceQuote::Kind(PriceQuote::Kind::estimate)), "estimate");
    EXPECT_FALSE(fromRawValue<PriceQuote::Kind>("Estimate"));
    EXPECT_EQ(tamsel::platform::allCases<PriceQuote::Kind>(),
              (std::array<PriceQuote::Kind, 2>{PriceQuote::Kind::estimate, PriceQuote::Kind::actual}));
    EXPECT_EQ(std::hash<Unit>{}(Unit::inputTokens), std::hash<std::string_view>{}("input_tokens"));
}

TEST(PriceUsageTest, MergePrefersPresentCountersOfTheFirst) {
    PriceUsage a;
    a.inputTokens = 0;
    a.outputVideoSeconds = 4.0;
    PriceUsage b;
    b.inputTokens = 7;
    b.outputTokens = 9;
    b.outputVideoSeconds = 8.0;
    const PriceUsage ab = a.merged(b);
    EXPECT_EQ(ab.inputTokens, 0);
    EXPECT_EQ(ab.outputTokens, 9);
    EXPECT_EQ(ab.outputVideoSeconds, 4.0);
    const PriceUsage ba = b.merged(a);
    EXPECT_EQ(ba.inputTokens, 7);
    EXPECT_EQ(ba.outputVideoSeconds, 8.0);
    EXPECT_EQ(PriceUsage::empty().merged(b), b);
    EXPECT_EQ(b.merged(PriceUsage::empty()), b);
}

TEST(PriceUsageTest, QuantityAndHasValues) {
    EXPECT_FALSE(PriceUsage::empty().hasValues());
    PriceUsage usage;
    EXPECT_FALSE(usage.hasValues());
    EXPECT_EQ(usage.quantity(Unit::outputAudioSeconds), 0.0);
    usage.outputAudioSeconds = 0.0;
    EXPECT_TRUE(usage.hasValues());
    usage.outputAudios = 2;
    EXPECT_EQ(usage.quantity(Unit::outputAudios), 2.0);
    EXPECT_EQ(usage.quantity(Unit::outputAudioSeconds), 0.0);
    EXPECT_EQ(PriceUsage::contextKey, "priceUsage");
    EXPECT_EQ(PriceRawCharge::contextKey, "priceRawCharge");
}

TEST(PriceUsageTest, TokenEstimateCountsUserPerceivedCharacters) {
    struct Case {
        std::vector<std::string> texts;
        std::int64_t tokens;
    };
    const Case cases[] = {
        {{}, 0},
        {{"abc", "abcdefg", "abcdefgh"}, 0 + 1 + 2},
        // Four flags are four characters (sixteen bytes, eight code points): one token.
        {{"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9\U0001F1EF\U0001F1F5"}, 1},
        // e + combining acute, four times: four characters.
        {{"e\u0301e\u0301e\u0301e\u0301"}, 1},
        {{"\u00e9t\u00e9", ""}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PriceUsage::estimateTokens(c.texts), c.tokens);
    }
}

InputBundle sampleBundle() {
    InputBundle bundle;
    bundle.texts = {"a sunset over the sea", "abc"};  // 21 and 3 characters: 5 + 0 tokens
    bundle.images = {PipelineInput::imageData("png", ImageFormat::png),
                     PipelineInput::imageURL(*URL::parse("https://x.invalid/a.png"))};
    bundle.audios = {PipelineInput::audioData("wav", AudioFormat::wav)};
    bundle.positionedImages = {PositionedImageReference(PipelineInput::imageData("p", ImageFormat::png), 0.0),
                               PositionedImageReference(PipelineInput::imageData("q", ImageFormat::png), 1.0)};
    return bundle;
}

TEST(PriceUsageTest, EstimatesFromInputs) {
    const InputBundle bundle = sampleBundle();
    PriceUsage fromInputs;
    fromInputs.inputTokens = 5;
    fromInputs.inputImages = 2;
    fromInputs.inputVideos = 0;
    fromInputs.inputAudios = 1;

    PriceUsage image = fromInputs;
    image.outputImages = 1;
    EXPECT_EQ(PriceUsage::imageUsage(bundle, 1), image);

    PriceUsage text = fromInputs;
    EXPECT_EQ(PriceUsage::textUsage(bundle, std::nullopt), text);
    text.outputTokens = 4096;
    EXPECT_EQ(PriceUsage::textUsage(bundle, 4096), text);

    PriceUsage silent = fromInputs;
    silent.outputVideos = 2;
    EXPECT_EQ(PriceUsage::videoUsage(bundle, 2, std::nullopt, false), silent);
    silent.outputVideoSeconds = 16.0;
    EXPECT_EQ(PriceUsage::videoUsage(bundle, 2, 8.0, false), silent);

    PriceUsage withAudio = silent;
    withAudio.outputAudios = 2;
    withAudio.outputAudioSeconds = 16.0;
    EXPECT_EQ(PriceUsage::videoUsage(bundle, 2, 8.0, true), withAudio);
    withAudio.outputVideoSeconds = std::nullopt;
    withAudio.outputAudioSeconds = std::nullopt;
    EXPECT_EQ(PriceUsage::videoUsage(bundle, 2, std::nullopt, true), withAudio);
}

TEST(PriceUsageTest, PositionedImagesAreNotCounted) {
    InputBundle bundle;
    bundle.positionedImages = sampleBundle().positionedImages;
    const PriceUsage usage = PriceUsage::imageUsage(bundle, 1);
    EXPECT_EQ(usage.inputImages, 0);
    EXPECT_EQ(usage.inputTokens, 0);
    EXPECT_FALSE(usage.outputTokens);
}

TEST(PriceRawChargeTest, EqualityComparesMetadataAsMaps) {
    const PriceRawCharge a{0.12, "USD", ProviderType::wavespeed, "wan-2.6",
                           std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}};
    PriceRawCharge b = a;
    EXPECT_EQ(a, b);
    b.metadata = std::nullopt;
    EXPECT_NE(a, b);
    b.metadata = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(a, b);
}

TEST(PriceUsageTest, ActualUsageTakesReportedFiguresThenOutputsThenTheEstimate) {
    const InputBundle input{.texts = {"ignored"}};
    const std::vector<PipelineOutput> oneImage{PipelineOutput::imageFile("/tmp/a.png")};
    const PriceUsage fallback{.inputTokens = 100, .outputImages = 4};

    const PriceUsage fromOutputs = PriceUsage::actualUsage(input, oneImage, std::nullopt, fallback);
    EXPECT_EQ(fromOutputs.outputImages, 1);
    EXPECT_EQ(fromOutputs.outputVideos, 0);
    EXPECT_EQ(fromOutputs.outputAudios, 0);
    EXPECT_EQ(fromOutputs.inputTokens, 100);
    EXPECT_FALSE(fromOutputs.outputTokens);

    const std::vector<PipelineOutput> mixed{PipelineOutput::text(std::string(40, 'x')),
                                            PipelineOutput::videoData("v", VideoFormat::mp4),
                                            PipelineOutput::audioFile("/tmp/a.mp3")};
    EXPECT_EQ(PriceUsage::actualUsage(input, mixed, std::nullopt, {}).outputTokens, 10);
    const PriceUsage reported = PriceUsage::actualUsage(input, mixed, PriceUsage{.outputTokens = 500}, {});
    EXPECT_EQ(reported.outputTokens, 500);
    EXPECT_EQ(reported.outputVideos, 1);
    EXPECT_EQ(reported.outputAudios, 1);
}

TEST(PriceUsageTest, LargestOutputLimits) {
    VideoOutputConstraints shortVideo;
    shortVideo.maxDuration = 4;
    VideoOutputConstraints longVideo;
    longVideo.maxDuration = 12.5;
    const OutputConstraints constraints{
        {OutputElement::text({.maxTokens = 100, .maxBytes = std::nullopt}), OutputElement::video(shortVideo)},
        {OutputElement::texts(CountRange(1, 2), {.maxTokens = 4096, .maxBytes = std::nullopt}),
         OutputElement::videos(CountRange(1, 1), longVideo), OutputElement::video()}};
    EXPECT_EQ(PriceUsage::maxTextOutputTokens(constraints), 4096);
    EXPECT_EQ(PriceUsage::maxVideoDuration(constraints), 12.5);
    const OutputConstraints unlimited{{OutputElement::text(), OutputElement::video(), OutputElement::image()}};
    EXPECT_FALSE(PriceUsage::maxTextOutputTokens(unlimited));
    EXPECT_FALSE(PriceUsage::maxVideoDuration(unlimited));
}

}  // namespace
}  // namespace tolms
