// The image request bodies of Freepik and Wavespeed as they go on the wire, and the ratio names
// the image builders choose.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tolms/core/http.hpp"
#include "tolms/wire/freepik_image_requests.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"

namespace tolms {
namespace {

// Encodes a request body to its JSON text through HTTP::encodeJSON, for comparison with a literal.
// It runs while a case table is being built, so an encoding failure is reported there, before the
// loop that compares the texts starts.
template <class Body>
std::string encoded(const Body& body) {
    // Slash escaping is turned off so that URLs, data URLs and types like image/png can stand in
    // the expected texts as they read. With escaping on, each slash would be written as a
    // backslash and a slash, and those comparisons would fail.
    const auto bytes = HTTP::encodeJSON(body, JSONEncoder{.style = {.escapeSlashes = false}});
    EXPECT_TRUE(bytes.has_value());
    // A failed result holds no bytes to read, so the empty string takes its place. It matches no
    // expected body, since even the smallest one has its braces.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The ends of the 64-bit range serve both as ratio sides and, for kMax, as a seed.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The magnitude of kMin is one more than kMax, so it does not fit in the type: negating kMin, or
// dividing it by -1, overflows. Ratio code that reduces or compares sides has to get by without
// either.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One ratio with the name expected from each provider's chooser. The two may disagree, because
// Freepik has names for ratios that Wavespeed's image routes do not take.
struct RatioCase {
    AspectRatio ratio;
    FreepikAspectRatio freepik;
    std::string wavespeed;
};

// Named ratios first, compared in lowest terms (also when given unreduced), then by orientation;
// sizes that reduce to nothing (0:0) or sit at the ends of the integer range still get a name.
TEST(ImageRatioNamesTest, EachRatioGetsTheNameItsProviderTakes) {
    using F = FreepikAspectRatio;
    // 1080:1920 divides by 120 to 9:16 and 42:18 divides by 6 to 7:3, the same as 21:9, so both
    // find their named ratio. Without a name, Freepik goes by the longer side: 3:2 and 5:0 become
    // widescreen, 2:3 and 0:7 become story, and the equal sides of 0:0 become square. Signs count
    // there, so kMax:kMin is wide and kMin:-1 is tall. Wavespeed knows 4:3, 3:4 and 9:16 here and
    // answers "3:2" for the rest, even for the upright 2:3 and 9:21.
    const RatioCase cases[] = {
        {AspectRatio(1, 1), F::square1x1, "3:2"},
        {AspectRatio(4, 3), F::classic4x3, "4:3"},
        {AspectRatio(3, 4), F::traditional3x4, "3:4"},
        {AspectRatio(16, 9), F::widescreen16x9, "3:2"},
        {AspectRatio(9, 16), F::socialStory9x16, "2:3"},
        {AspectRatio(21, 9), F::cinematic21x9, "3:2"},
        {AspectRatio::unreduced(1080, 1920), F::socialStory9x16, "2:3"},
        {AspectRatio::unreduced(42, 18), F::cinematic21x9, "3:2"},
        {AspectRatio(3, 2), F::widescreen16x9, "3:2"},
        {AspectRatio(2, 3), F::socialStory9x16, "3:2"},
        {AspectRatio(2, 1), F::widescreen16x9, "3:2"},
        {AspectRatio(9, 21), F::socialStory9x16, "3:2"},
        {AspectRatio::unreduced(0, 0), F::square1x1, "3:2"},
        {AspectRatio::unreduced(5, 0), F::widescreen16x9, "3:2"},
        {AspectRatio::unreduced(0, 7), F::socialStory9x16, "3:2"},
        {AspectRatio::unreduced(kMax, kMin), F::widescreen16x9, "3:2"},
        {AspectRatio::unreduced(kMin, -1), F::socialStory9x16, "3:2"},
    };
    for (const RatioCase& c : cases) {
        // The trace names the ratio in a failure message, which the two expectations below would
        // not show by themselves.
        SCOPED_TRACE(c.ratio.description());
        EXPECT_EQ(freepikAspectRatio(c.ratio), c.freepik);
        EXPECT_EQ(wavespeedImageAspectRatioString(c.ratio), c.wavespeed);
    }
}

// A body already encoded, next to the exact text it should have.
struct BodyCase {
    const char* what;
    // Filled by encoded() when the table is built, so the loop only compares strings.
    std::string json;
    std::string expected;
};

// Whole texts are compared, so a member that is added, dropped, renamed or moved shows up. The
// wire order is not the order of the struct: designated initializers must follow declaration
// order, and Turbo sets guidanceScale before seed, yet its JSON has seed first.
TEST(ImageRequestBodiesTest, AbsentMembersAreLeftOutAndPresentOnesKeepTheirOrderFalseAndZeroIncluded) {
    // An optional member is judged by whether it holds a value, not by the value, so a width of 0,
    // a seed of 0 and a false switch are all written. The Wavespeed image body writes its two
    // switches even when the caller sets neither. An empty image list goes out as [], unlike an
    // absent one. The seed kMax must keep its digits: passed through a double it would round to
    // 9223372036854775808. Whole doubles lose their fraction, so 0.0 is written as 0.
    const BodyCase cases[] = {
        {"Flux 2 Pro, prompt only", encoded(FreepikFlux2ProRequest{.prompt = ""}), R"({"prompt":""})"},
        {"Flux 2 Pro, all set",
         encoded(FreepikFlux2ProRequest{
             .prompt = "p", .width = 0, .height = 768, .seed = 0, .promptUpsampling = false, .inputImage = "QUJD"}),
         R"({"prompt":"p","width":0,"height":768,"seed":0,"prompt_upsampling":false,"input_image":"QUJD"})"},
        {"Flux 2 Turbo, all set",
         encoded(FreepikFlux2TurboRequest{.prompt = "p",
                                          .guidanceScale = 2.5,
                                          .seed = 7,
                                          .imageSize = FreepikImageSize{1024, 768},
                                          .enableSafetyChecker = false,
                                          .outputFormat = "jpeg"}),
         R"({"prompt":"p","seed":7,"guidance_scale":2.5,"image_size":{"width":1024,"height":768},)"
         R"("enable_safety_checker":false,"output_format":"jpeg"})"},
        {"Flux 2 Klein, all set",
         encoded(FreepikFlux2KleinRequest{.prompt = "p",
                                          .aspectRatio = FreepikAspectRatio::socialPost4x5,
                                          .resolution = "2k",
                                          .seed = 1,
                                          .inputImage = "QUJD",
                                          .safetyTolerance = 0,
                                          .outputFormat = "png"}),
         R"({"prompt":"p","seed":1,"resolution":"2k","aspect_ratio":"social_post_4_5","input_image":"QUJD",)"
         R"("safety_tolerance":0,"output_format":"png"})"},
        {"Flux Kontext Pro, all set",
         encoded(FreepikFluxKontextProRequest{.prompt = "p",
                                              .inputImage = "https://example.com/a.png",
                                              .promptUpsampling = true,
                                              .seed = -1,
                                              .guidance = 3,
                                              .steps = 30,
                                              .aspectRatio = FreepikAspectRatio::cinematic21x9,
                                              .safetyTolerance = 2,
                                              .outputFormat = "png"}),
         R"({"prompt":"p","seed":-1,"guidance":3,"steps":30,"input_image":"https://example.com/a.png",)"
         R"("prompt_upsampling":true,"aspect_ratio":"cinematic_21_9","safety_tolerance":2,"output_format":"png"})"},
        {"Seedream, all set",
         encoded(FreepikSeedreamRequest{.prompt = "p",
                                        .aspectRatio = FreepikAspectRatio::vertical1x2,
                                        .seed = kMax,
                                        .enableSafetyChecker = false}),
         R"({"prompt":"p","seed":9223372036854775807,"aspect_ratio":"vertical_1_2","enable_safety_checker":false})"},
        {"Wavespeed image, required only", encoded(WavespeedImageRequest{.prompt = "p", .outputFormat = "png"}),
         R"({"prompt":"p","output_format":"png","enable_sync_mode":false,"enable_base64_output":false})"},
        {"Wavespeed image, all set",
         encoded(WavespeedImageRequest{.prompt = "p",
                                       .outputFormat = "jpeg",
                                       .enableSyncMode = true,
                                       .enableBase64Output = true,
                                       .aspectRatio = "2:3",
                                       .size = "1024*1024",
                                       .numImages = 0,
                                       .images = std::vector<std::string>{"a", "b"}}),
         R"({"prompt":"p","output_format":"jpeg","enable_sync_mode":true,"enable_base64_output":true,)"
         R"("aspect_ratio":"2:3","size":"1024*1024","num_images":0,"images":["a","b"]})"},
        {"Wavespeed image, empty list",
         encoded(WavespeedImageRequest{.prompt = "p", .outputFormat = "png", .images = std::vector<std::string>{}}),
         R"({"prompt":"p","output_format":"png","enable_sync_mode":false,"enable_base64_output":false,"images":[]})"},
        {"Wavespeed Kontext, prompt only", encoded(WavespeedKontextRequest{.prompt = "p"}), R"({"prompt":"p"})"},
        {"Wavespeed Kontext, all set",
         encoded(WavespeedKontextRequest{
             .prompt = "p", .image = "data:image/png;base64,QUJD", .aspectRatio = "3:4", .guidanceScale = 0.0}),
         R"({"prompt":"p","image":"data:image/png;base64,QUJD","aspect_ratio":"3:4","guidance_scale":0})"},
    };
    for (const BodyCase& c : cases) {
        // Each case label is added to the message, since several bodies start with the same prompt
        // and look alike.
        EXPECT_EQ(c.json, c.expected) << c.what;
    }
}

// JSON has no NaN or infinity, and its text is UTF-8: such a guidance, or a prompt that is not
// UTF-8, makes the request fail to encode with the body's name, instead of going out as null or
// as broken text.
TEST(ImageRequestBodiesTest, ValuesThatJsonCannotCarryFailToEncode) {
    // The length 4 is given because the text holds a zero byte; without it the string would end
    // after two bytes. The byte 0xFF can never occur in UTF-8, so the prompt is invalid wherever a
    // decoder starts.
    const auto prompt = HTTP::encodeJSON(FreepikSeedreamRequest{.prompt = std::string("a\xff\0b", 4)});
    // Stops the test here if encoding succeeded, because the next line reads an error that would
    // not exist.
    ASSERT_FALSE(prompt.has_value());
    EXPECT_NE(prompt.error().message().find("Failed to encode FreepikSeedreamRequest"), std::string::npos);
    // 0xC3 opens a two-byte UTF-8 sequence and the text ends right after it, so a cut-off
    // character has to be refused as well as an impossible byte.
    EXPECT_FALSE(HTTP::encodeJSON(WavespeedImageRequest{.prompt = "\xc3", .outputFormat = "png"}).has_value());

    // Both values are legal doubles that JSON has no number for, and each is tried on three bodies
    // with a floating-point guidance member.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto freepik = HTTP::encodeJSON(FreepikFluxKontextProRequest{.prompt = "p", .guidance = bad});
        ASSERT_FALSE(freepik.has_value());
        // Only a part of the message is matched, which leaves the encoder free to add its own
        // detail around the body's name.
        EXPECT_NE(freepik.error().message().find("Failed to encode FreepikFluxKontextProRequest"), std::string::npos)
            << freepik.error().message();
        const auto turbo = HTTP::encodeJSON(FreepikFlux2TurboRequest{.prompt = "p", .guidanceScale = bad});
        EXPECT_FALSE(turbo.has_value());
        // The minus sign turns the second round into negative infinity, so both infinities are
        // covered across the loop.
        const auto wavespeed = HTTP::encodeJSON(WavespeedKontextRequest{.prompt = "p", .guidanceScale = -bad});
        EXPECT_FALSE(wavespeed.has_value());
    }
}

}  // namespace
}  // namespace tolms
