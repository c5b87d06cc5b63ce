// The request bodies of the Google and Wavespeed image and video models: which members are always
// written, which only when present, and the ratio strings the Wavespeed routes take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolms/core/http.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/gemini_video_requests.hpp"
#include "tolms/wire/vertex_video_requests.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"
#include "tolms/wire/wavespeed_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {
namespace {

// As HTTP::jsonBody sends it.
template <class T>
std::string wire(const T& body) {
    // The default encoder escapes slashes, which is why the expected texts below have image\/png.
    // A JSON reader takes both spellings as the same string.
    const auto encoded = HTTP::encodeJSON(body);
    // On failure the error text is returned in place of the JSON, so a comparison shows the cause
    // in its output, and a read-back fails to decode instead of passing by accident.
    return encoded ? std::string(encoded->begin(), encoded->end()) : "error: " + encoded.error().message();
}

// Each body is built with designated initializers and its full text compared, so names, order and
// absence of members are all fixed. What a case leaves out matters as much as what it sets.
TEST(RequestBodiesTest, OptionalMembersOnlyWhenPresent) {
    // The name doubles as the trace of a failure and states the rule that the case is there for.
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    };
    // Absent, empty and zero are three different things in these cases. An unset generationConfig
    // is left out, while one with nothing set is written as {}; a required contents list with no
    // entries is still []. In .images = {{}} the outer braces fill the optional and the inner ones
    // make an empty vector, so [] is written. A video body with no duration set carries 0.
    // referenceType is written as "asset" though no initializer mentions it. Gemini members are in
    // camel case, except inline_data and mime_type.
    const Case cases[] = {
        {"an image body without its optional fields", wire(WavespeedImageRequest{.prompt = "", .outputFormat = "png"}),
         R"({"prompt":"","output_format":"png","enable_sync_mode":false,"enable_base64_output":false})"},
        {"an empty images list is still a list",
         wire(WavespeedImageRequest{.prompt = "p", .outputFormat = "png", .numImages = 0, .images = {{}}}),
         R"({"prompt":"p","output_format":"png","enable_sync_mode":false,"enable_base64_output":false,"num_images":0,"images":[]})"},
        {"a video body always carries its switches and duration",
         wire(WavespeedVideoRequest{.prompt = "p", .aspectRatio = "16:9", .resolution = "1080p"}),
         R"({"prompt":"p","aspect_ratio":"16:9","generate_audio":false,"resolution":"1080p","duration":0})"},
        {"a seed of 0 is written",
         wire(WavespeedVideoRequest{
             .prompt = "p", .image = "i", .aspectRatio = "1:1", .resolution = "1080p", .duration = 8, .seed = 0}),
         R"({"prompt":"p","image":"i","aspect_ratio":"1:1","generate_audio":false,"resolution":"1080p","duration":8,"seed":0})"},
        {"a Veo prediction on Vertex AI with only what it requires",
         wire(VertexVeo3Request{.instances = {{.prompt = "p"}},
                                .parameters = {.aspectRatio = "16:9", .personGeneration = "dont_allow"}}),
         R"({"instances":[{"prompt":"p"}],"parameters":{"aspectRatio":"16:9","personGeneration":"dont_allow"}})"},
        {"a Veo prediction on the Gemini API with only what it requires",
         wire(GeminiVeo3Request{.instances = {{.prompt = "p"}}, .parameters = {.aspectRatio = "16:9"}}),
         R"({"instances":[{"prompt":"p"}],"parameters":{"aspectRatio":"16:9"}})"},
        {"a Gemini image body of text parts and no configuration",
         wire(GeminiImageRequest{.contents = {{.parts = {{.text = "a"}, {.text = ""}}}},
                                 .generationConfig = {.responseModalities = {"IMAGE"}}}),
         R"({"contents":[{"parts":[{"text":"a"},{"text":""}]}],"generationConfig":{"responseModalities":["IMAGE"]}})"},
        {"a generate-content body without role, configuration or safety settings",
         wire(GeminiGenerateContentRequest{.contents = {{.parts = {{.text = "a"}}}}}),
         R"({"contents":[{"parts":[{"text":"a"}]}]})"},
        {"a configuration with nothing set is an empty object",
         wire(GeminiGenerateContentRequest{.contents = {{.role = "user", .parts = {{.text = ""}}}},
                                           .generationConfig = GeminiGenerateContentRequest::GenerationConfig{}}),
         R"({"contents":[{"role":"user","parts":[{"text":""}]}],"generationConfig":{}})"},
        {"an image step asks for an image only, at its ratio, with inline data in snake case",
         wire(GeminiGenerateContentRequest{
             .contents = {{.role = "user",
                           .parts = {{.text = "p"}, {.inlineData = {{.mimeType = "image/png", .data = "AAE="}}}}}},
             .generationConfig = {{.responseModalities = {{"IMAGE"}}, .imageConfig = {{.aspectRatio = "16:9"}}}}}),
         R"({"contents":[{"role":"user","parts":[{"text":"p"},{"inline_data":{"mime_type":"image\/png","data":"AAE="}}]}],)"
         R"("generationConfig":{"responseModalities":["IMAGE"],"imageConfig":{"aspectRatio":"16:9"}}})"},
        {"safety settings are written in full",
         wire(GeminiGenerateContentRequest{
             .contents = {},
             .safetySettings = {{{.category = "HARM_CATEGORY_HATE_SPEECH", .threshold = "BLOCK_ONLY_HIGH"}}}}),
         R"({"contents":[],"safetySettings":[{"category":"HARM_CATEGORY_HATE_SPEECH","threshold":"BLOCK_ONLY_HIGH"}]})"},
        {"a Veo prediction guided by asset references, in order",
         wire(GeminiVeo3Request{
             .instances = {{.prompt = "p",
                            .referenceImages = {{{.image = {.bytesBase64Encoded = "QQ==", .mimeType = "image/png"}},
                                                 {.image = {.bytesBase64Encoded = "Qg==",
                                                            .mimeType = "image/jpeg"}}}}}},
             .parameters = {.aspectRatio = "9:16"}}),
         R"({"instances":[{"prompt":"p","referenceImages":[)"
         R"({"image":{"bytesBase64Encoded":"QQ==","mimeType":"image\/png"},"referenceType":"asset"},)"
         R"({"image":{"bytesBase64Encoded":"Qg==","mimeType":"image\/jpeg"},"referenceType":"asset"}]}],)"
         R"("parameters":{"aspectRatio":"9:16"}})"},
        {"a Veo prediction from a start to an end frame, with resolution and person setting",
         wire(GeminiVeo3Request{
             .instances = {{.prompt = "",
                            .image = {{.bytesBase64Encoded = "QQ==", .mimeType = "image/png"}},
                            .lastFrame = {{.bytesBase64Encoded = "Qg==", .mimeType = "image/png"}}}},
             .parameters = {.aspectRatio = "16:9", .resolution = "720p", .personGeneration = "allow_adult"}}),
         R"({"instances":[{"prompt":"","image":{"bytesBase64Encoded":"QQ==","mimeType":"image\/png"},)"
         R"("lastFrame":{"bytesBase64Encoded":"Qg==","mimeType":"image\/png"}}],)"
         R"("parameters":{"aspectRatio":"16:9","resolution":"720p","personGeneration":"allow_adult"}})"},
        {"a generate-content answer writes only what it holds",
         wire(GeminiGenerateContentResponse{.candidates = {{{.content = {{.parts = std::nullopt, .role = "model"}}}}}}),
         R"({"candidates":[{"content":{"role":"model"}}]})"},
    };
    for (const Case& test : cases) {
        // Keeps the case name in the output, since many of the bodies differ by one member only.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.actual, test.expected);
    }
}

// Each Wavespeed body read back from the JSON it writes is the same body, with every optional
// member set and with none.
template <class Body>
void expectReadsBack(const std::vector<Body>& bodies) {
    // Body needs an operator== for this check. A member left out of both the encoder and that
    // operator would go unnoticed here; the texts compared in the test above do not rest on it.
    for (const Body& body : bodies) {
        // The trace is the JSON itself, so a mismatch shows what was read back.
        SCOPED_TRACE(wire(body));
        const auto decoded = HTTP::decodeJSON<Body>(wire(body));
        // Guards the dereference below. It returns from this helper only, so the remaining bodies
        // of the same type are skipped while the test continues with the next type.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(*decoded, body);
    }
}

// For each type the first body sets only what it needs and the last ones set the optional members,
// so both a value lost on the way and a value made up for an absent member break the equality.
TEST(RequestBodiesTest, WavespeedBodiesReadBackWhatTheyWrite) {
    // In the second body numImages is 0 and images is an empty list: both must come back as
    // present, since an absent optional does not equal one holding 0 or an empty vector. The third
    // body has a URL, whose slashes are escaped when written and must be plain again after
    // reading.
    expectReadsBack<WavespeedImageRequest>(
        {{.prompt = "", .outputFormat = "png"},
         {.prompt = "p",
          .outputFormat = "jpeg",
          .enableSyncMode = true,
          .enableBase64Output = true,
          .aspectRatio = "3:2",
          .size = "1024*1024",
          .numImages = 0,
          .images = std::vector<std::string>{}},
         {.prompt = "p", .outputFormat = "png", .images = std::vector<std::string>{"https://x.test/a.png"}}});
    // 3.5 has an exact binary form, so the guidance can be compared with plain equality after a
    // trip through text.
    expectReadsBack<WavespeedKontextRequest>(
        {{.prompt = "p"}, {.prompt = "p", .image = "i", .aspectRatio = "4:3", .guidanceScale = 3.5}});
    // The short body does not set sound, yet a Kling body without sound is refused on decoding, as
    // a later test shows. It can only read back because the encoder always writes that switch. The
    // seed of 0 in the full body must stay distinct from no seed.
    expectReadsBack<WavespeedKlingVideoRequest>({{.prompt = "p", .aspectRatio = "16:9", .duration = 5},
                                                 {.prompt = "p",
                                                  .image = "i",
                                                  .endImage = "e",
                                                  .negativePrompt = "n",
                                                  .cfgScale = 0.5,
                                                  .aspectRatio = "9:16",
                                                  .duration = 10,
                                                  .sound = true,
                                                  .seed = 0}});
    // A negative seed is carried as it stands: -1 is neither dropped nor treated as absent. The
    // end frame is called lastImage here but endImage in the Kling body, so the two types cannot
    // share initializers.
    expectReadsBack<WavespeedSeedanceVideoRequest>(
        {{.prompt = "p", .aspectRatio = "16:9", .duration = 5, .resolution = "720p"},
         {.prompt = "p",
          .image = "i",
          .lastImage = "l",
          .aspectRatio = "1:1",
          .duration = 12,
          .resolution = "1080p",
          .generateAudio = true,
          .cameraFixed = true,
          .seed = -1}});
    // This body takes a plain image as well as separate first and last frames. All three are set
    // to different letters, so members that were swapped between writing and reading would be
    // noticed.
    expectReadsBack<WavespeedVideoRequest>(
        {{.prompt = "p", .aspectRatio = "16:9", .resolution = "1080p", .duration = 8},
         {.prompt = "p",
          .image = "i",
          .firstFrameImage = "f",
          .lastFrameImage = "l",
          .aspectRatio = "9:16",
          .generateAudio = true,
          .resolution = "720p",
          .duration = 4,
          .negativePrompt = "n",
          .seed = 7}});
    // style, movementAmplitude and bgm are set in no other body of this test, so this is where
    // their names have to agree between writing and reading.
    expectReadsBack<WavespeedViduVideoRequest>({{.prompt = "p", .resolution = "720p", .duration = 5},
                                                {.prompt = "p",
                                                 .image = "i",
                                                 .style = "anime",
                                                 .resolution = "1080p",
                                                 .duration = 8,
                                                 .aspectRatio = "1:1",
                                                 .movementAmplitude = "large",
                                                 .generateAudio = true,
                                                 .bgm = true,
                                                 .seed = 3}});
    // Here the dimensions travel as text, such as "1280*720", in place of a ratio and a
    // resolution. enablePromptExpansion is set to false in the full body, and that false has to
    // survive the trip.
    expectReadsBack<WavespeedWanVideoRequest>({{.prompt = "p", .size = "1280*720", .duration = 5},
                                               {.prompt = "p",
                                                .image = "i",
                                                .negativePrompt = "n",
                                                .audio = "a",
                                                .size = "720*1280",
                                                .duration = 10,
                                                .shotType = "multi",
                                                .enablePromptExpansion = false,
                                                .seed = 1}});
}

// The counterpart of the read-back test: JSON that is well formed but lacks a required member, or
// holds the wrong type for one, must fail as a whole and not yield a half-filled body.
TEST(RequestBodiesTest, WavespeedBodiesRefuseWhatTheyCannotHold) {
    // The lambdas reduce a decode to whether it worked, so each table needs only a text and a
    // bool. The wording of a failure is checked once, at the end.
    const auto image = [](std::string_view json) { return HTTP::decodeJSON<WavespeedImageRequest>(json).has_value(); };
    const auto kling = [](std::string_view json) {
        return HTTP::decodeJSON<WavespeedKlingVideoRequest>(json).has_value();
    };
    // A required output_format may be neither missing nor null, while a null num_images passes
    // like an absent one, and an unknown member is ignored. The text "no" is not taken for a false
    // switch. One element of the wrong type, the 1 in ["a",1], fails the whole list instead of
    // being skipped.
    const std::vector<std::pair<std::string, bool>> imageCases = {
        {R"({"prompt":"p","enable_sync_mode":false,"enable_base64_output":false})", false},
        {R"({"prompt":"p","output_format":null,"enable_sync_mode":false,"enable_base64_output":false})", false},
        {R"({"prompt":"p","output_format":"png","enable_sync_mode":false,"enable_base64_output":false,
             "num_images":null,"unknown":1})",
         true},
        {R"({"prompt":"p","output_format":"png","enable_sync_mode":"no","enable_base64_output":false})", false},
        {R"({"prompt":"p","output_format":"png","enable_sync_mode":false,"enable_base64_output":false,
             "images":["a",1]})",
         false},
    };
    for (const auto& [json, decodes] : imageCases) {
        // The JSON is streamed into the message, as the two bools alone would not tell which case
        // went wrong.
        EXPECT_EQ(image(json), decodes) << json;
    }
    // The duration must be a number, so "5" in quotes is refused. sound is required even though it
    // is a plain switch. An optional member is not exempt from type checks: cfg_scale may be
    // absent, but as "high" it fails the body.
    const std::vector<std::pair<std::string, bool>> klingCases = {
        {R"({"prompt":"p","aspect_ratio":"16:9","duration":5,"sound":false})", true},
        {R"({"prompt":"p","aspect_ratio":"16:9","duration":"5","sound":false})", false},
        {R"({"prompt":"p","aspect_ratio":"16:9","duration":5})", false},
        {R"({"prompt":"p","aspect_ratio":"16:9","duration":5,"sound":false,"cfg_scale":"high"})", false},
    };
    for (const auto& [json, decodes] : klingCases) {
        EXPECT_EQ(kling(json), decodes) << json;
    }
    // This body lacks output_format and both switches. Only the start of the reason is checked, so
    // it does not matter which of the three the decoder reports.
    const auto failed = HTTP::decodeJSON<WavespeedImageRequest>(R"({"prompt":"p"})");
    // Without this stop, a body that decoded by mistake would leave no error for the next line to
    // read.
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().reason().starts_with("Failed to decode WavespeedImageRequest: "))
        << failed.error().reason();
}

// The image and video routes take different sets of ratios, so the same input goes through both
// choosers and can end in different shapes.
TEST(RequestBodiesTest, WavespeedRatioStrings) {
    // One ratio with the string expected for each of the two routes.
    struct Case {
        AspectRatio ratio;
        std::string image;
        std::string video;
    };
    // 1080:1920 is 9:16 after dividing by 120, so it gives "2:3" for images and "9:16" for video.
    // Video has a square but no 3:4 or 4:3, which move to "9:16" and "16:9"; images have those two
    // but no square, so 1:1 becomes "3:2". Ratios outside the known ones take the wide default
    // without regard to orientation: 2:5 is upright and still gives "3:2" and "16:9". 0:0 takes
    // the same path.
    const Case cases[] = {
        {AspectRatio(3, 4), "3:4", "9:16"},       {AspectRatio(4, 3), "4:3", "16:9"},
        {AspectRatio(9, 16), "2:3", "9:16"},      {AspectRatio(16, 9), "3:2", "16:9"},
        {AspectRatio(1, 1), "3:2", "1:1"},        {AspectRatio(21, 9), "3:2", "16:9"},
        {AspectRatio(1080, 1920), "2:3", "9:16"}, {AspectRatio(2, 5), "3:2", "16:9"},
        {AspectRatio(0, 0), "3:2", "16:9"},
    };
    for (const Case& test : cases) {
        // Names the ratio in a failure, because the expectations below print only the chosen
        // strings.
        SCOPED_TRACE(test.ratio.description());
        EXPECT_EQ(wavespeedImageAspectRatioString(test.ratio), test.image);
        EXPECT_EQ(wavespeedVideoAspectRatioString(test.ratio), test.video);
    }
    // In lowest terms 21:9 is 7:3, so plain reduction would give the wrong text; the Google form
    // keeps the familiar "21:9".
    EXPECT_EQ(googleAspectRatioText(AspectRatio(21, 9)), "21:9");
    // 64:27 is about 2.37 and 21:9 about 2.33. The two are close but not equal, so the text stays
    // exact and is not moved to the nearby name.
    EXPECT_EQ(googleAspectRatioText(AspectRatio(64, 27)), "64:27");
    // Pixel sizes are reduced before they are written: 1920 and 1080 share the divisor 120, which
    // leaves 16 and 9.
    EXPECT_EQ(googleAspectRatioText(AspectRatio(1920, 1080)), "16:9");
}

}  // namespace
}  // namespace tolms
