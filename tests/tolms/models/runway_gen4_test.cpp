// The Runway Gen-4 models: the task bodies they build, the ratio strings, their prices and usage
// estimates, and what they accept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolms/models/golden_request.hpp"
#include "tolms/models/model_test_support.hpp"
#include "tolms/models/runway_gen4_image.hpp"
#include "tolms/models/runway_gen4_video.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;

// Each family maps a ratio to the fixed strings its operation takes. The image and video families
// have their own strings for 4:3, 3:4 and 1:1, while text-to-video knows just landscape and
// portrait, so a square becomes 1920:1080. Ratios without a string of their own go by orientation:
// 21:9 is treated as 16:9, and 2:3, being taller than wide, as 9:16.
TEST(RunwayRatioTest, EachFamily) {
    struct Case {
        AspectRatio ratio;
        const char* textToImage;
        const char* video;
        const char* textToVideo;
    };
    const Case cases[] = {
        {AspectRatio(16, 9), "1920:1080", "1280:720", "1920:1080"},
        {AspectRatio(9, 16), "1080:1920", "720:1280", "1080:1920"},
        {AspectRatio(4, 3), "1440:1080", "1104:832", "1920:1080"},
        {AspectRatio(3, 4), "1080:1440", "832:1104", "1080:1920"},
        {AspectRatio(1, 1), "1024:1024", "960:960", "1920:1080"},
        {AspectRatio(21, 9), "1920:1080", "1280:720", "1920:1080"},
        {AspectRatio(9, 21), "1080:1920", "720:1280", "1080:1920"},
        {AspectRatio(2, 3), "1080:1920", "720:1280", "1080:1920"},
        // Kept as written, still found in lowest terms.
        {AspectRatio::unreduced(8, 6), "1440:1080", "1104:832", "1920:1080"},
        // No ratio at all: the landscape string, never a fault.
        {AspectRatio(0, 0), "1920:1080", "1280:720", "1920:1080"},
        {AspectRatio(0, 5), "1080:1920", "720:1280", "1080:1920"},
    };
    for (const Case& c : cases) {
        // Uses the ratio's own description, so a failure names the ratio that was being mapped.
        SCOPED_TRACE(c.ratio.description());
        EXPECT_EQ(runway::textToImageRatio(c.ratio), c.textToImage);
        EXPECT_EQ(runway::videoRatio(c.ratio), c.video);
        EXPECT_EQ(runway::textToVideoRatio(c.ratio), c.textToVideo);
    }
}

// Between them these cases cover each of the four models, with media given inline and by URL, and
// with and without parameters. The largest seed, 4294967295, is 2 to the 32nd minus 1, so the
// seed's type has to hold the full unsigned 32-bit range.
TEST(RunwayGen4Test, GoldenRequests) {
    // Turbo: an image URL and no text or parameters.
    expectGoldenRequest(Gen4Turbo(), ProviderType::runway, {.images = {imageAt("https://example.com/start.png")}}, {},
                        "gen4_turbo", "gen4-turbo.runway");
    // Turbo: inline PNG, prompt, every parameter with zeros kept.
    expectGoldenRequest(Gen4Turbo(), ProviderType::runway, {.texts = {"The camera pans left"}, .images = {pngImage()}},
                        withParameters(Gen4TurboParameters{AspectRatio(9, 16), 0, 0}), "gen4_turbo",
                        "gen4-turbo.runway.parameters");
    // Aleph: a video URL with a prompt, a seed and a portrait ratio.
    expectGoldenRequest(Gen4Aleph(), ProviderType::runway,
                        {.texts = {"Make it snow"}, .videos = {videoAt("https://example.com/clip.mp4")}},
                        withParameters(Gen4AlephParameters{AspectRatio(9, 16), 42}), "aleph2", "gen4-aleph.runway");
    // Image: prompt alone, defaults.
    expectGoldenRequest(Gen4Image(), ProviderType::runway, {.texts = {"A lighthouse at dusk"}}, {}, "gen4_image",
                        "gen4-image.runway");
    // Image Turbo: references (inline and URL), 16:9 and the largest seed.
    expectGoldenRequest(
        Gen4ImageTurbo(), ProviderType::runway,
        {.texts = {"A lighthouse at dusk"}, .images = {pngImage(), imageAt("https://example.com/b.jpg")}},
        withParameters(Gen4ImageParameters{AspectRatio(16, 9), 4294967295u}), "gen4_image_turbo",
        "gen4-image-turbo.runway");
}

// Checks the bodies directly, without validation, so inputs the models would refuse also get a
// defined result. Without its image or video the body carries an empty address, the text-to-video
// default 1920:1080 and no prompt, even when a text was given; with the media present and no
// parameters the ratio is 1280:720.
TEST(RunwayGen4Test, VideoBodies) {
    struct Case {
        const char* name;
        // Built while the table is initialized, so all the requests exist before the first
        // comparison runs.
        nlohmann::ordered_json body;
        const char* json;
    };
    // Which parameter records a model reads matters here. Both accept the shared
    // RunwayVideoParameters, but Turbo takes ratio, seed and duration from it, while Aleph takes
    // ratio and seed and drops the 5 seconds. Aleph ignores Turbo's own record altogether: its
    // 9:16 does not show, and the ratio stays at the default 1280:720.
    const Case cases[] = {
        {"turbo: two texts joined, only the first image",
         tamsel::platform::jsonValueOf(Gen4Turbo::Runway::makeRequestBody(
             {.texts = {"a", "b"}, .images = {imageAt("https://example.com/1.png"), pngImage()}}, {})),
         R"({"model":"gen4_turbo","promptImage":"https://example.com/1.png","promptText":"a\nb","ratio":"1280:720"})"},
        {"turbo: duration sent unchanged",
         tamsel::platform::jsonValueOf(Gen4Turbo::Runway::makeRequestBody(
             {.images = {imageAt("https://example.com/1.png")}},
             withParameters(Gen4TurboParameters{AspectRatio(21, 9), 7, std::nullopt}))),
         R"({"model":"gen4_turbo","promptImage":"https://example.com/1.png","ratio":"1280:720","duration":7})"},
        {"turbo: the parameters of every Runway video operation",
         tamsel::platform::jsonValueOf(
             Gen4Turbo::Runway::makeRequestBody({.images = {imageAt("https://example.com/1.png")}},
                                                withParameters(RunwayVideoParameters{AspectRatio(9, 16), 5, true, 3}))),
         R"({"model":"gen4_turbo","promptImage":"https://example.com/1.png","ratio":"720:1280","seed":3,"duration":5})"},
        {"turbo: no image", tamsel::platform::jsonValueOf(Gen4Turbo::Runway::makeRequestBody({.texts = {"x"}}, {})),
         R"({"model":"gen4_turbo","promptImage":"","ratio":"1920:1080"})"},
        {"aleph: inline video as a data URL",
         tamsel::platform::jsonValueOf(Gen4Aleph::Runway::makeRequestBody(
             {.texts = {"x"}, .videos = {PipelineInput::videoData("abc", VideoFormat::mov)}}, {})),
         R"({"model":"aleph2","videoUri":"data:video/quicktime;base64,YWJj","promptText":"x","ratio":"1280:720"})"},
        {"aleph: no text leaves the prompt out",
         tamsel::platform::jsonValueOf(
             Gen4Aleph::Runway::makeRequestBody({.videos = {videoAt("https://example.com/c.mp4")}},
                                                withParameters(Gen4AlephParameters{AspectRatio(21, 9), std::nullopt}))),
         R"({"model":"aleph2","videoUri":"https://example.com/c.mp4","ratio":"1280:720"})"},
        {"aleph: no video", tamsel::platform::jsonValueOf(Gen4Aleph::Runway::makeRequestBody({.texts = {"x"}}, {})),
         R"({"model":"aleph2","videoUri":"","ratio":"1920:1080"})"},
        {"aleph: the ratio and seed of the Runway video parameters",
         tamsel::platform::jsonValueOf(
             Gen4Aleph::Runway::makeRequestBody({.videos = {videoAt("https://example.com/c.mp4")}},
                                                withParameters(RunwayVideoParameters{AspectRatio(9, 16), 5, true, 3}))),
         R"({"model":"aleph2","videoUri":"https://example.com/c.mp4","ratio":"720:1280","seed":3})"},
        {"aleph: another model's parameters count as none",
         tamsel::platform::jsonValueOf(
             Gen4Aleph::Runway::makeRequestBody({.texts = {"x"}, .videos = {videoAt("https://example.com/c.mp4")}},
                                                withParameters(Gen4TurboParameters{AspectRatio(9, 16), 5, 1}))),
         R"({"model":"aleph2","videoUri":"https://example.com/c.mp4","promptText":"x","ratio":"1280:720"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is parsed and dumped again, so both sides have the same spacing and
        // escaping. ordered_json keeps the order of keys, which makes the order of fields part of
        // the check.
        EXPECT_EQ(c.body.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

// Shows how the reference list is built: at most three images are sent, each tagged by its place
// in the input, counted from 1. Without a text the result is a bare body, with a square ratio, no
// references and no seed, even if images and parameters were given.
TEST(RunwayGen4Test, ImageBodies) {
    // The number in each address shows which images were kept and in which order.
    std::vector<PipelineInput> four;
    for (int i = 1; i <= 4; ++i) {
        four.push_back(imageAt("https://example.com/" + std::to_string(i) + ".png"));
    }
    struct Case {
        const char* name;
        nlohmann::ordered_json body;
        const char* json;
    };
    // In the second case the video holds place 1 and is left out, so the image at place 2 is sent
    // as "img2" and not renumbered to "img1". In the last case a seed of 0 still appears in the
    // body, because what counts is whether a seed was set, not whether it is zero.
    const Case cases[] = {
        {"four images: the first three",
         tamsel::platform::jsonValueOf(Gen4Image::Runway::makeRequestBody({.texts = {"x"}, .images = four}, {})),
         R"({"model":"gen4_image","promptText":"x","ratio":"1024:1024","referenceImages":[{"uri":"https://example.com/1.png","tag":"img1"},{"uri":"https://example.com/2.png","tag":"img2"},{"uri":"https://example.com/3.png","tag":"img3"}]})"},
        {"a video among the references is skipped; the image keeps the tag of its place",
         tamsel::platform::jsonValueOf(Gen4Image::Runway::makeRequestBody(
             {.texts = {"a", "b"}, .images = {PipelineInput::videoData("v", VideoFormat::mp4), four[0]}}, {})),
         R"({"model":"gen4_image","promptText":"a\nb","ratio":"1024:1024","referenceImages":[{"uri":"https://example.com/1.png","tag":"img2"}]})"},
        {"no text: square whatever the parameters",
         tamsel::platform::jsonValueOf(Gen4ImageTurbo::Runway::makeRequestBody(
             {.images = four}, withParameters(Gen4ImageParameters{AspectRatio(16, 9), 7}))),
         R"({"model":"gen4_image_turbo","promptText":"","ratio":"1024:1024","referenceImages":[]})"},
        {"a seed of 0 is kept",
         tamsel::platform::jsonValueOf(Gen4Image::Runway::makeRequestBody(
             {.texts = {"x"}}, withParameters(Gen4ImageParameters{AspectRatio(3, 4), 0}))),
         R"({"model":"gen4_image","promptText":"x","ratio":"1080:1440","referenceImages":[],"seed":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

TEST(RunwayGen4Test, RateCardsAndUsage) {
    const InputBundle image{.texts = {"12345678"}, .images = {pngImage()}};  // 2 tokens
    const InputBundle video{.texts = {"12345678"}, .videos = {videoAt("https://example.com/c.mp4")}};
    // Hides the shared helper of the same name inside this test. That helper fixes the input
    // videos at zero, but Aleph's estimate has to count the video it edits.
    const auto videoUsage = [](std::int64_t images, std::int64_t videos, double seconds) {
        return PriceUsage{.inputTokens = 2,
                          .inputImages = images,
                          .inputVideos = videos,
                          .inputAudios = 0,
                          .outputVideos = 1,
                          .outputVideoSeconds = seconds};
    };
    // An image estimate leaves the video fields unset and counts one output image; the reference
    // image still counts as an input.
    const PriceUsage imageUsage{
        .inputTokens = 2, .inputImages = 1, .inputVideos = 0, .inputAudios = 0, .outputImages = 1};
    const Gen4Turbo turbo;
    const Gen4Aleph aleph;
    const Gen4Image gen4Image;
    const Gen4ImageTurbo gen4ImageTurbo;
    struct Case {
        const char* name;
        // A reference to the base class, so the models are declared before the table and have to
        // outlive it.
        const PriceEstimatingModel& model;
        InputBundle bundle;
        GenerationOptions options;
        PriceQuote::RateCard card;
        PriceUsage usage;
        double total;
    };
    // Runway is priced in credits, and the cards hold output rates alone: the tokens and images
    // counted in the usage add nothing to the total.
    const PriceQuote::RateCard turboCard{"credits", {{PriceQuote::Unit::outputVideoSeconds, 5, 1}}};
    const PriceQuote::RateCard alephCard{"credits", {{PriceQuote::Unit::outputVideoSeconds, 12.03, 1}}};
    const PriceQuote::RateCard imageCard{"credits", {{PriceQuote::Unit::outputImages, 8.01, 1}}};
    // The totals are rate times quantity: Turbo's 5 credits a second give 50 for its default ten
    // seconds, 35 for seven and 25 for five. Aleph ignores the duration of 3 in Turbo's record and
    // is charged for ten seconds, 12.03 × 10 = 120.3. The image models cost 8.01 for their single
    // image.
    const Case cases[] = {
        {"turbo: ten seconds without a duration", turbo, image, {}, turboCard, videoUsage(1, 0, 10), 50},
        {"turbo: seven seconds", turbo, image, withParameters(Gen4TurboParameters{AspectRatio(16, 9), 7, std::nullopt}),
         turboCard, videoUsage(1, 0, 7), 35},
        {"turbo: the duration of the Runway video parameters", turbo, image,
         withParameters(RunwayVideoParameters{AspectRatio(16, 9), 5, std::nullopt, std::nullopt}), turboCard,
         videoUsage(1, 0, 5), 25},
        {"aleph: always ten seconds", aleph, video,
         withParameters(Gen4TurboParameters{AspectRatio(16, 9), 3, std::nullopt}), alephCard, videoUsage(0, 1, 10),
         120.3},
        {"image: one output image", gen4Image, image, {}, imageCard, imageUsage, 8.01},
        {"image turbo: one output image", gen4ImageTurbo, image, {}, imageCard, imageUsage, 8.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the card, the usage and the total in turn. If the model has no card, the helper
        // returns early, and the loop goes on to the next case.
        expectEstimate(c.model, ProviderType::runway, c.bundle, c.options, c.card, c.usage, c.total);
    }
}

// Validation is stricter than the body builders. Four references are refused here, although the
// builder would send the first three, and Turbo refuses a prompt without an image, for which the
// builder still makes a body.
TEST(RunwayGen4Test, Validation) {
    struct Case {
        const char* name;
        const Model& model;
        InputBundle bundle;
        std::string error;  // empty: accepted
    };
    const Gen4Turbo turbo;
    const Gen4Aleph aleph;
    const Gen4Image image;
    const Gen4ImageTurbo imageTurbo;
    // The wording follows the number of accepted input shapes: Gen-4 Image has two and numbers
    // them, while Image Turbo always needs a reference, so its single shape is given without a
    // number. The long prompt has 4004 characters, which at four to a token make 1001, one over
    // the limit.
    const Case cases[] = {
        {"turbo: an image alone", turbo, {.images = {pngImage()}}, ""},
        {"turbo: a prompt alone",
         turbo,
         {.texts = {"x"}},
         "Missing required input: Model 'Gen-4 Turbo' expected (1) 1 image or (2) 1 text, 1 image, but received 1 "
         "text"},
        {"turbo: a GIF",
         turbo,
         {.images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         "Invalid input format: expected jpeg, png, webp, received gif"},
        {"aleph: a prompt and a video", aleph, {.texts = {"x"}, .videos = {videoAt("https://example.com/c.mp4")}}, ""},
        {"aleph: an AVI",
         aleph,
         {.texts = {"x"}, .videos = {PipelineInput::videoData("v", VideoFormat::avi)}},
         "Invalid input format: expected mp4, mov, webm, received avi"},
        {"image: a prompt alone", image, {.texts = {"x"}}, ""},
        {"image: four references",
         image,
         {.texts = {"x"}, .images = std::vector<PipelineInput>(4, pngImage())},
         "Missing required input: Model 'Gen-4 Image' expected (1) 1 text or (2) 1 text, 1-3 images, but received "
         "1 text, 4 images"},
        {"image turbo: a prompt alone",
         imageTurbo,
         {.texts = {"x"}},
         "Missing required input: Model 'Gen-4 Image Turbo' expected 1 text, 1-3 images, but received 1 text"},
        {"image turbo: a prompt over 1000 tokens",
         imageTurbo,
         {.texts = {std::string(4004, 'a')}, .images = {pngImage()}},
         "Token limit exceeded: 1001 tokens exceeds maximum of 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On success the helper also checks that the accepted bundle comes back equal to the one
        // passed in.
        expectValidation(c.model, c.bundle, c.error);
    }
}

}  // namespace
}  // namespace tolms
