// The Runway task bodies' optional pieces that the catalogue models never fill (reference tags,
// the moderation object, the text-to-video body) and the upload slot request.

#include "tolms/wire/runway_requests.hpp"

#include <gtest/gtest.h>

namespace tolms {
namespace {

TEST(RunwayRequestsTest, OptionalPiecesAreWrittenOnlyWhenPresent) {
    const RunwayContentModeration low{.publicFigureThreshold = "low"};
    struct Case {
        const char* name;
        nlohmann::ordered_json body;
        const char* json;
    };
    const Case cases[] = {
        {"a tagged reference and an empty moderation object",
         tamsel::platform::jsonValueOf(
             RunwayTextToImageRequest{.model = "gen4_image",
                                      .promptText = "@cat on a sofa",
                                      .ratio = "1024:1024",
                                      .referenceImages = {{.uri = "https://example.com/c.png", .tag = "cat"},
                                                          {.uri = "https://example.com/s.png", .tag = std::nullopt}},
                                      .seed = std::nullopt,
                                      .contentModeration = RunwayContentModeration{}}),
         R"({"model":"gen4_image","promptText":"@cat on a sofa","ratio":"1024:1024","referenceImages":[{"uri":"https://example.com/c.png","tag":"cat"},{"uri":"https://example.com/s.png"}],"contentModeration":{}})"},
        {"image to video with moderation",
         tamsel::platform::jsonValueOf(RunwayImageToVideoRequest{.model = "gen4_turbo",
                                                                 .promptImage = "https://example.com/a.png",
                                                                 .ratio = "960:960",
                                                                 .contentModeration = low}),
         R"({"model":"gen4_turbo","promptImage":"https://example.com/a.png","ratio":"960:960","contentModeration":{"publicFigureThreshold":"low"}})"},
        {"video to video, seed 0 kept",
         tamsel::platform::jsonValueOf(RunwayVideoToVideoRequest{.model = "aleph2",
                                                                 .videoUri = "https://example.com/v.mp4",
                                                                 .ratio = "1280:720",
                                                                 .seed = 0,
                                                                 .contentModeration = low}),
         R"({"model":"aleph2","videoUri":"https://example.com/v.mp4","ratio":"1280:720","seed":0,"contentModeration":{"publicFigureThreshold":"low"}})"},
        {"text to video with an empty prompt",
         tamsel::platform::jsonValueOf(
             RunwayTextToVideoRequest{.model = "veo3", .promptText = "", .ratio = "1920:1080"}),
         R"({"model":"veo3","promptText":"","ratio":"1920:1080"})"},
        {"text to video, audio off kept",
         tamsel::platform::jsonValueOf(RunwayTextToVideoRequest{
             .model = "veo3", .promptText = "p", .ratio = "1080:1920", .audio = false, .duration = 8}),
         R"({"model":"veo3","promptText":"p","ratio":"1080:1920","audio":false,"duration":8})"},
        {"upload slot",
         tamsel::platform::jsonValueOf(RunwayUploadRequest{.filename = "video.mov", .type = "ephemeral"}),
         R"({"filename":"video.mov","type":"ephemeral"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

}  // namespace
}  // namespace tolms
