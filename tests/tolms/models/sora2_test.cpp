// The Sora 2 models: the video body, the duration and size they send, their price and usage
// estimate, and the size the pipeline fits a reference image to.

#include "tolms/models/sora2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tolms/models/golden_request.hpp"
#include "tolms/models/model_test_support.hpp"
#include "tolms/run/adapter_operations.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

GenerationOptions withParameters(std::optional<Resolution> resolution, std::optional<double> seconds) {
    GenerationOptions options;
    options.modelParameters = Sora2Parameters(resolution, seconds);
    return options;
}

TEST(Sora2Test, GoldenRequests) {
    expectGoldenRequest(Sora2(), ProviderType::openai, {.texts = {"A paper boat on a pond"}}, {}, "sora-2",
                        "sora-2.openai");
    // A reference image, a size and a duration.
    expectGoldenRequest(Sora2Pro(), ProviderType::openai, {.texts = {"A paper boat on a pond"}, .images = {pngImage()}},
                        withParameters(Resolution{1792, 1024}, 8.0), "sora-2-pro", "sora-2-pro.openai");
}

TEST(Sora2Test, BodyFields) {
    struct Case {
        const char* name;
        InputBundle bundle;
        GenerationOptions options;
        const char* json;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"two texts, only the first image",
         {.texts = {"a", "b"},
          .images = {PipelineInput::imageURL(*URL::parse("https://example.com/1.jpg")), pngImage()}},
         {},
         R"({"model":"sora-2","prompt":"a\nb","input_reference":"https://example.com/1.jpg"})"},
        {"a size Sora 2 does not list is still sent",
         {.texts = {"x"}},
         withParameters(Resolution{1792, 1024}, std::nullopt),
         R"({"model":"sora-2","prompt":"x","size":"1792x1024"})"},
        {"seconds truncated",
         {.texts = {"x"}},
         withParameters(std::nullopt, 7.5),
         R"({"model":"sora-2","prompt":"x","seconds":"7"})"},
        {"a negative fraction truncates toward zero",
         {.texts = {"x"}},
         withParameters(std::nullopt, -0.9),
         R"({"model":"sora-2","prompt":"x","seconds":"0"})"},
        {"NaN seconds are left out",
         {.texts = {"x"}},
         withParameters(std::nullopt, nan),
         R"({"model":"sora-2","prompt":"x"})"},
        {"infinite seconds stop at the integer range",
         {.texts = {"x"}},
         withParameters(std::nullopt, std::numeric_limits<double>::infinity()),
         R"({"model":"sora-2","prompt":"x","seconds":"9223372036854775807"})"},
        {"a video where an image belongs is not a reference",
         {.texts = {"x"}, .images = {PipelineInput::videoData("v", VideoFormat::mp4)}},
         {},
         R"({"model":"sora-2","prompt":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::ordered_json json =
            tamsel::platform::jsonValueOf(Sora2::OpenAI::makeRequestBody(c.bundle, c.options));
        EXPECT_EQ(json.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

TEST(Sora2Test, RateCardsAndUsage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const InputBundle bundle{.texts = {"12345678"}, .images = {pngImage()}};  // 2 tokens, 1 image
    const auto usage = [](double seconds) { return videoUsage(2, 1, seconds, false); };
    const Sora2 sora;
    const Sora2Pro pro;
    struct Case {
        const char* name;
        const PriceEstimatingModel& model;
        GenerationOptions options;
        double price;
        PriceUsage usage;
        double total;
    };
    const Case cases[] = {
        {"no parameters: twelve seconds", sora, {}, 0.1, usage(12.0), 1.2},
        {"seven and a half seconds priced as given", sora, withParameters(std::nullopt, 7.5), 0.1, usage(7.5), 0.75},
        {"pro, eight seconds", pro, withParameters(std::nullopt, 8.0), 0.3, usage(8.0), 2.4},
        {"NaN seconds price like none", pro, withParameters(std::nullopt, nan), 0.3, usage(12.0), 3.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEstimate(c.model, ProviderType::openai, bundle, c.options,
                       PriceQuote::RateCard{"USD", {{PriceQuote::Unit::outputVideoSeconds, c.price, 1}}}, c.usage,
                       c.total);
    }
}

TEST(Sora2Test, PreferredResolution) {
    struct Case {
        const char* name;
        std::optional<Resolution> resolution;
        std::optional<AspectRatio> ratio;  // nothing: no preference
    };
    const Case cases[] = {
        {"1920x1080 is 16:9", Resolution::hd1080p, AspectRatio(16, 9)},
        {"unset", std::nullopt, std::nullopt},
        {"0x0 has no ratio", Resolution{0, 0}, std::nullopt},
        {"a negative side", Resolution{-1280, 720}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preferred = Sora2Parameters(c.resolution, std::nullopt).preferredResolution();
        ASSERT_EQ(preferred.has_value(), c.ratio.has_value());
        if (preferred) {
            EXPECT_EQ(preferred->width, c.resolution->width);
            EXPECT_EQ(preferred->height, c.resolution->height);
            EXPECT_EQ(preferred->aspectRatio, *c.ratio);
        }
    }
    // The pipeline finds it through the options: a portrait request fits images to 720x1280.
    EXPECT_EQ(targetImageSize(Sora2(), withParameters(Resolution{1080, 1920}, std::nullopt)),
              Resolution::hd720pPortrait);
    EXPECT_EQ(targetImageSize(Sora2(), withParameters(Resolution{0, 0}, std::nullopt)), Resolution::hd720p);
}

TEST(Sora2Test, Validation) {
    struct Case {
        const char* name;
        InputBundle bundle;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"a prompt", {.texts = {"x"}}, ""},
        {"a prompt and an image", {.texts = {"x"}, .images = {pngImage()}}, ""},
        {"two images",
         {.texts = {"x"}, .images = {pngImage(), pngImage()}},
         "Missing required input: Model 'Sora 2' expected (1) 1 text or (2) 1 text, 1 image, but received 1 text, "
         "2 images"},
        {"a GIF",
         {.texts = {"x"}, .images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectValidation(Sora2(), c.bundle, c.error);
    }
    EXPECT_EQ(Sora2Pro().inputConstraints(), Sora2().inputConstraints());
}

}  // namespace
}  // namespace tolms
