// The video request bodies of Wavespeed and Freepik as they go on the wire, and the ratio names
// both providers' video routes take.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "platform/enum_text.hpp"
#include "tolms/core/http.hpp"
#include "tolms/wire/freepik_video_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {
namespace {

template <class Body>
std::string encoded(const Body& body) {
    const auto bytes = HTTP::encodeJSON(body);
    EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct EncodingCase {
    const char* what;
    std::function<std::string()> encode;
    std::string json;
};

// The writer escapes every "/" in a string, as JSON allows.
TEST(VideoRequestsTest, BodiesWriteTheirKeysInOrderAndLeaveAbsentOnesOut) {
    const EncodingCase cases[] = {
        {"wavespeed kling, required fields only",
         [] { return encoded(WavespeedKlingVideoRequest{.aspectRatio = "16:9", .duration = 5}); },
         R"({"prompt":"","aspect_ratio":"16:9","duration":5,"sound":false})"},
        {"wavespeed kling, every field, seed 0 kept",
         [] {
             return encoded(WavespeedKlingVideoRequest{.prompt = "p",
                                                       .image = "https://a/1.png",
                                                       .endImage = "https://a/2.png",
                                                       .negativePrompt = "n",
                                                       .cfgScale = 0.5,
                                                       .aspectRatio = "9:16",
                                                       .duration = 10,
                                                       .sound = true,
                                                       .seed = 0});
         },
         R"({"prompt":"p","image":"https:\/\/a\/1.png","end_image":"https:\/\/a\/2.png","negative_prompt":"n",)"
         R"("cfg_scale":0.5,"aspect_ratio":"9:16","duration":10,"sound":true,"seed":0})"},
        {"wavespeed seedance",
         [] {
             return encoded(WavespeedSeedanceVideoRequest{.prompt = "p",
                                                          .lastImage = "https://a/2.png",
                                                          .aspectRatio = "21:9",
                                                          .duration = 5,
                                                          .resolution = "720p",
                                                          .generateAudio = true,
                                                          .seed = -1});
         },
         R"({"prompt":"p","last_image":"https:\/\/a\/2.png","aspect_ratio":"21:9","duration":5,"resolution":"720p",)"
         R"("generate_audio":true,"camera_fixed":false,"seed":-1})"},
        {"wavespeed vidu, both switches off, no ratio",
         [] { return encoded(WavespeedViduVideoRequest{.prompt = "p", .resolution = "540p", .duration = 4}); },
         R"({"prompt":"p","resolution":"540p","duration":4,"generate_audio":false,"bgm":false})"},
        {"wavespeed vidu, every field",
         [] {
             return encoded(WavespeedViduVideoRequest{.prompt = "p",
                                                      .image = "https://a/1.png",
                                                      .style = "anime",
                                                      .resolution = "1080p",
                                                      .duration = 8,
                                                      .aspectRatio = "4:3",
                                                      .movementAmplitude = "large",
                                                      .generateAudio = true,
                                                      .bgm = true,
                                                      .seed = 42});
         },
         R"({"prompt":"p","image":"https:\/\/a\/1.png","style":"anime","resolution":"1080p","duration":8,)"
         R"("aspect_ratio":"4:3","movement_amplitude":"large","generate_audio":true,"bgm":true,"seed":42})"},
        {"wavespeed wan, prompt expansion false kept",
         [] {
             return encoded(WavespeedWanVideoRequest{.prompt = "p",
                                                     .audio = "https://a/s.mp3",
                                                     .size = "1280*720",
                                                     .duration = 5,
                                                     .enablePromptExpansion = false});
         },
         R"({"prompt":"p","audio":"https:\/\/a\/s.mp3","size":"1280*720","duration":5,"enable_prompt_expansion":false})"},
        {"wavespeed wan, prompt expansion absent",
         [] { return encoded(WavespeedWanVideoRequest{.prompt = "p", .size = "720*1280", .duration = 5}); },
         R"({"prompt":"p","size":"720*1280","duration":5})"},
        {"freepik seedance, prompt only", [] { return encoded(FreepikSeedanceVideoRequest{.prompt = "p"}); },
         R"({"prompt":"p"})"},
        {"freepik seedance, duration as a number",
         [] {
             return encoded(FreepikSeedanceVideoRequest{.prompt = "p",
                                                        .image = "https://a/1.png",
                                                        .duration = 5,
                                                        .generateAudio = false,
                                                        .cameraFixed = true,
                                                        .aspectRatio = FreepikSeedanceAspectRatio::filmVertical9x21,
                                                        .seed = 0});
         },
         R"({"prompt":"p","image":"https:\/\/a\/1.png","duration":5,"seed":0,"generate_audio":false,)"
         R"("camera_fixed":true,"aspect_ratio":"film_vertical_9_21"})"},
        {"freepik kling, duration as text",
         [] {
             return encoded(FreepikKlingVideoRequest{.prompt = "p",
                                                     .startImageUrl = "https://a/1.png",
                                                     .aspectRatio = "1:1",
                                                     .duration = "5",
                                                     .negativePrompt = "n",
                                                     .cfgScale = 0.25,
                                                     .generateAudio = false});
         },
         R"({"prompt":"p","duration":"5","start_image_url":"https:\/\/a\/1.png","aspect_ratio":"1:1",)"
         R"("negative_prompt":"n","cfg_scale":0.25,"generate_audio":false})"},
        {"freepik wan",
         [] {
             return encoded(FreepikWanVideoRequest{.prompt = "p",
                                                   .size = "1920*1080",
                                                   .duration = "7",
                                                   .negativePrompt = "n",
                                                   .enablePromptExpansion = true,
                                                   .shotType = "multi",
                                                   .seed = 3,
                                                   .image = "https://a/1.png"});
         },
         R"({"prompt":"p","size":"1920*1080","duration":"7","seed":3,"image":"https:\/\/a\/1.png",)"
         R"("negative_prompt":"n","enable_prompt_expansion":true,"shot_type":"multi"})"},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(c.encode(), c.json) << c.what;
    }
}

TEST(VideoRequestsTest, ANonFiniteGuidanceScaleIsRefusedNotWritten) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto wavespeed = HTTP::encodeJSON(WavespeedKlingVideoRequest{.cfgScale = nan, .aspectRatio = "16:9"});
    ASSERT_FALSE(wavespeed);
    EXPECT_NE(wavespeed.error().message().find("Failed to encode WavespeedKlingVideoRequest: "), std::string::npos)
        << wavespeed.error().message();
    EXPECT_FALSE(HTTP::encodeJSON(FreepikKlingVideoRequest{.cfgScale = std::numeric_limits<double>::infinity()}));
}

TEST(VideoRequestsTest, WavespeedVideoRatioText) {
    const std::pair<AspectRatio, std::string> cases[] = {
        {AspectRatio(9, 16), "9:16"},
        {AspectRatio(3, 4), "9:16"},
        {AspectRatio(1, 1), "1:1"},
        {AspectRatio(16, 9), "16:9"},
        {AspectRatio(4, 3), "16:9"},
        {AspectRatio(21, 9), "16:9"},
        {AspectRatio::unreduced(1080, 1920), "9:16"},
        {AspectRatio::unreduced(300, 400), "9:16"},
        {AspectRatio(0, 0), "16:9"},
        {AspectRatio(-9, 16), "16:9"},
    };
    for (const auto& [ratio, text] : cases) {
        EXPECT_EQ(wavespeedVideoAspectRatioString(ratio), text) << ratio.description();
    }
}

TEST(VideoRequestsTest, FreepikSeedanceRatioNames) {
    const std::pair<AspectRatio, std::string_view> cases[] = {
        {AspectRatio(9, 16), "social_story_9_16"},
        {AspectRatio(4, 3), "classic_4_3"},
        {AspectRatio(3, 4), "traditional_3_4"},
        {AspectRatio(1, 1), "square_1_1"},
        {AspectRatio(21, 9), "film_horizontal_21_9"},
        {AspectRatio::unreduced(2520, 1080), "film_horizontal_21_9"},
        {AspectRatio(16, 9), "widescreen_16_9"},
        {AspectRatio(2, 1), "widescreen_16_9"},
        // No ratio reaches the vertical film name, not even its own.
        {AspectRatio(9, 21), "widescreen_16_9"},
        {AspectRatio(0, 0), "widescreen_16_9"},
    };
    for (const auto& [ratio, name] : cases) {
        EXPECT_EQ(tamsel::platform::rawValue(freepikSeedanceAspectRatio(ratio)), name) << ratio.description();
    }
}

}  // namespace
}  // namespace tolms
