// The Runway task bodies' optional pieces that the catalogue models never fill: reference tags
// and the moderation object.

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
         RunwayTextToImageRequest{.model = "gen4_image",
                                  .promptText = "@cat on a sofa",
                                  .ratio = "1024:1024",
                                  .referenceImages = {{.uri = "https://example.com/c.png", .tag = "cat"},
                                                      {.uri = "https://example.com/s.png", .tag = std::nullopt}},
                                  .seed = std::nullopt,
                                  .contentModeration = RunwayContentModeration{}},
         R"({"model":"gen4_image","promptText":"@cat on a sofa","ratio":"1024:1024","referenceImages":[{"uri":"https://example.com/c.png","tag":"cat"},{"uri":"https://example.com/s.png"}],"contentModeration":{}})"},
        {"image to video with moderation",
         RunwayImageToVideoRequest{.model = "gen4_turbo",
                                   .promptImage = "https://example.com/a.png",
                                   .ratio = "960:960",
                                   .contentModeration = low},
         R"({"model":"gen4_turbo","promptImage":"https://example.com/a.png","ratio":"960:960","contentModeration":{"publicFigureThreshold":"low"}})"},
        {"video to video, seed 0 kept",
         RunwayVideoToVideoRequest{.model = "aleph2",
                                   .videoUri = "https://example.com/v.mp4",
                                   .ratio = "1280:720",
                                   .seed = 0,
                                   .contentModeration = low},
         R"({"model":"aleph2","videoUri":"https://example.com/v.mp4","ratio":"1280:720","seed":0,"contentModeration":{"publicFigureThreshold":"low"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body.dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
}

}  // namespace
}  // namespace tolms
