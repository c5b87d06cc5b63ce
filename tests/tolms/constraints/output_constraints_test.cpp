#include "tolms/constraints/output_constraints.hpp"

#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

using namespace tolms;
using tamsel::platform::JsonValue;

namespace {

template <class T>
std::expected<T, tamsel::platform::JsonError> read(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text);
    return tamsel::platform::readJson<T>(JsonValue(json));
}

const std::vector<Resolution> kLandscapes{{1920, 1080}, {1280, 720}};

}  // namespace

TEST(OutputConstraintsTest, QueriesLookAtElementKindsOnly) {
    const OutputConstraints none;
    EXPECT_FALSE(none.canOutputText() || none.canOutputImage() || none.canOutputVideo() || none.canOutputAudio());

    const OutputConstraints videos{{OutputElement::videos(CountRange(0, 4))}};
    EXPECT_TRUE(videos.canOutputVideo());
    EXPECT_FALSE(videos.canOutputText() || videos.canOutputImage() || videos.canOutputAudio());

    const OutputConstraints two{{OutputElement::text()}, {OutputElement::image(), OutputElement::text()}};
    ASSERT_EQ(two.constraints.size(), 2u);
    EXPECT_EQ(two.constraints[1].elements, (std::vector<OutputElement>{OutputElement::image(), OutputElement::text()}));
    EXPECT_TRUE(two.canOutputImage() && two.canOutputText());
    EXPECT_TRUE(OutputConstraints{{OutputElement::audios(CountRange(1, 2))}}.canOutputAudio());
}

struct ResolutionCase {
    const char* name;
    AspectRatio ratio;
    std::optional<std::vector<Resolution>> list;
    std::optional<Resolution> best;
    std::optional<Resolution> exact;
};
void PrintTo(const ResolutionCase& c, std::ostream* out) {
    *out << c.name;
}

class ResolutionChoiceTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionChoiceTest, BestAndExact) {
    VideoOutputConstraints video;
    video.resolutions = GetParam().list;
    EXPECT_EQ(video.bestResolution(GetParam().ratio), GetParam().best);
    EXPECT_EQ(video.resolution(GetParam().ratio), GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolutionChoiceTest,
    ::testing::Values(
        ResolutionCase{"exactFirst", AspectRatio(16, 9), kLandscapes, Resolution{1920, 1080}, Resolution{1920, 1080}},
        ResolutionCase{"landscapeFallback", AspectRatio(4, 3), kLandscapes, Resolution{1920, 1080}, std::nullopt},
        ResolutionCase{"noPortrait", AspectRatio(9, 16), kLandscapes, std::nullopt, std::nullopt},
        ResolutionCase{"squareFallsToFirst", AspectRatio(1, 1), kLandscapes, Resolution{1920, 1080}, std::nullopt},
        ResolutionCase{"squareEntry", AspectRatio(1, 1), std::vector<Resolution>{{1280, 720}, {1024, 1024}},
                       Resolution{1024, 1024}, Resolution{1024, 1024}},
        ResolutionCase{"unreducedRatio", AspectRatio::unreduced(32, 18), std::vector<Resolution>{{1280, 720}},
                       Resolution{1280, 720}, std::nullopt},
        ResolutionCase{"absentList", AspectRatio(16, 9), std::nullopt, std::nullopt, std::nullopt},
        ResolutionCase{"emptyList", AspectRatio(1, 1), std::vector<Resolution>{}, std::nullopt, std::nullopt},
        ResolutionCase{"zeroEntryDoesNotTrap", AspectRatio::unreduced(0, 0), std::vector<Resolution>{{0, 0}, {10, 10}},
                       Resolution{0, 0}, Resolution{0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputConstraintsTest, DefaultResolutionIsTheFirstListed) {
    VideoOutputConstraints video;
    EXPECT_FALSE(video.defaultResolution());
    video.resolutions = std::vector<Resolution>{};
    EXPECT_FALSE(video.defaultResolution());
    video.resolutions = kLandscapes;
    EXPECT_EQ(video.defaultResolution(), (Resolution{1920, 1080}));
}

TEST(OutputConstraintsJsonTest, RoundTripsEveryElementKind) {
    VideoOutputConstraints video;
    video.formats = std::set<VideoFormat>{VideoFormat::mp4, VideoFormat::mov};
    video.resolutions = kLandscapes;
    video.minDuration = 2;
    video.maxDuration = 8.5;
    video.aspectRatios = std::unordered_set<AspectRatio>{AspectRatio(16, 9), AspectRatio(9, 16)};
    ImageOutputConstraints image;
    image.formats = std::set<ImageFormat>{ImageFormat::png};
    image.resolutions = std::vector<Resolution>{{1024, 1024}, {1024, 1024}};
    const OutputConstraints original{
        {OutputElement::text({.maxTokens = 4096, .maxBytes = std::nullopt}),
         OutputElement::images(CountRange(1, 10), image)},
        {OutputElement::video(video),
         OutputElement::audios(CountRange(0, 2), {std::set<AudioFormat>{AudioFormat::mp3}, 1, 30})},
        {OutputElement::texts(CountRange(1, 3)), OutputElement::videos(CountRange(1, 1)), OutputElement::audio()},
        {}};
    const nlohmann::json written = nlohmann::json::parse(tamsel::platform::jsonOf(original).dump());
    const auto decoded = tamsel::platform::readJson<OutputConstraints>(JsonValue(written));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, original);
}

TEST(OutputConstraintsJsonTest, WireForm) {
    EXPECT_EQ(tamsel::platform::jsonOf(TextOutputConstraints::none()).dump(), "{}");
    EXPECT_EQ(
        tamsel::platform::jsonValueOf(OutputElement::video({std::set<VideoFormat>{VideoFormat::mp4}, {}, {}, 8, {}}))
            .dump(),
        R"({"video":{"_0":{"formats":["mp4"],"maxDuration":8.0}}})");
    EXPECT_EQ(tamsel::platform::jsonValueOf(
                  OutputElement::images(CountRange(1, 10), {std::set<ImageFormat>{ImageFormat::png}, {}, {}}))
                  .dump(),
              R"({"images":{"_0":[1,10],"_1":{"formats":["png"]}}})");
}

// Each record's members in their written order, absent ones left out; the alternatives nest as
// objects of elements.
TEST(OutputConstraintsJsonTest, EveryRecordWritesItsMembersInOrder) {
    ImageOutputConstraints image;
    image.formats = std::set<ImageFormat>{ImageFormat::png, ImageFormat::jpeg};
    image.resolutions = std::vector<Resolution>{{1024, 768}, {512, 512}};
    image.aspectRatios = std::unordered_set<AspectRatio>{AspectRatio(4, 3)};
    VideoOutputConstraints video;
    video.formats = std::set<VideoFormat>{VideoFormat::mp4};
    video.resolutions = std::vector<Resolution>{{1920, 1080}};
    video.minDuration = 2;
    video.maxDuration = 8.5;
    video.aspectRatios = std::unordered_set<AspectRatio>{AspectRatio(16, 9)};
    VideoOutputConstraints durationOnly;
    durationOnly.maxDuration = 4;
    const auto written = [](const auto& record) { return tamsel::platform::jsonOf(record).dump(); };
    const std::pair<std::string, std::string> cases[] = {
        {written(TextOutputConstraints{.maxTokens = 10, .maxBytes = 20}), R"({"maxTokens":10,"maxBytes":20})"},
        {written(image), R"({"formats":["jpeg","png"],"resolutions":[{"width":1024,"height":768},)"
                         R"({"width":512,"height":512}],"aspectRatios":[{"width":4,"height":3}]})"},
        {written(video), R"({"formats":["mp4"],"resolutions":[{"width":1920,"height":1080}],"minDuration":2.0,)"
                         R"("maxDuration":8.5,"aspectRatios":[{"width":16,"height":9}]})"},
        {written(durationOnly), R"({"maxDuration":4.0})"},
        {written(AudioOutputConstraints{std::set<AudioFormat>{AudioFormat::mp3}, 1, 30}),
         R"({"formats":["mp3"],"minDuration":1.0,"maxDuration":30.0})"},
        {written(OutputConstraints{{OutputElement::text()}, {}}),
         R"({"constraints":[{"elements":[{"text":{"_0":{}}}]},{"elements":[]}]})"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

TEST(OutputConstraintsJsonTest, ReadingIsLenientWhereItMayBe) {
    EXPECT_EQ(read<TextOutputConstraints>("{}"), TextOutputConstraints::unlimited());
    const auto nullLimit = read<TextOutputConstraints>(R"({"maxTokens":null})");
    ASSERT_TRUE(nullLimit);
    EXPECT_FALSE(nullLimit->maxTokens);
    EXPECT_EQ(tamsel::platform::jsonOf(*nullLimit).dump(), "{}");

    EXPECT_EQ(read<OutputElement>(R"({"video":{"_0":{}},"extra":1})"), OutputElement::video());
    const auto repeated = read<VideoOutputConstraints>(R"({"formats":["mp4","mp4"]})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->formats, (std::set<VideoFormat>{VideoFormat::mp4}));
    EXPECT_EQ(read<VideoOutputConstraints>(R"({"formats":["mov","mp4"]})"),
              read<VideoOutputConstraints>(R"({"formats":["mp4","mov"]})"));
}

TEST(OutputConstraintsJsonTest, MalformedElementsFail) {
    for (const char* twoOrNone : {R"({"video":{"_0":{}},"image":{"_0":{}}})", "{}"}) {
        const auto element = read<OutputElement>(twoOrNone);
        ASSERT_FALSE(element) << twoOrNone;
        EXPECT_NE(element.error().message().find("Invalid number of keys found, expected one."), std::string::npos);
    }
    for (const char* bad :
         {R"({"texts":{"_0":[3,1],"_1":{}}})", R"({"texts":{"_0":[1,3]}})", R"({"text":{}})",
          R"({"image":{"_0":{"formats":["png","tga"]}}})", R"({"video":{"_0":{"maxDuration":"8"}}})"}) {
        EXPECT_FALSE(read<OutputElement>(bad)) << bad;
    }
    EXPECT_FALSE(read<OutputConstraints>("{}"));
    EXPECT_FALSE(read<OutputConstraint>(R"({"elements":null})"));
}
