#include "workspace/timeline_document.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_video.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using records::Tolm;
using testing::TempDir;
using Files = std::vector<std::optional<fs::path>>;

std::string golden(const std::string& name) {
    std::ifstream in(fs::path(TAMSEL_SOURCE_DIR) / "tests/workspace/golden" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Tolm item(Tolm::Kind kind, records::StringMap meta = {}) {
    Tolm tolm;
    tolm.kind = kind;
    tolm.meta = std::move(meta);
    return tolm;
}

TEST(TimelineDocument, WritesTheDocumentTextExactly) {
    const TimelineConfig config{.timebase = 30, .ntsc = true, .width = 1920, .height = 1080};
    const std::vector<TimelineClip> clips{
        {.id = "clip1",
         .filename = "A&B <1>.mp4",
         .fileURL = "/exports/A&B <1>.mp4",
         .mediaType = TimelineClip::MediaType::video,
         .durationFrames = 300,
         .width = 1920,
         .height = 1080},
        {.id = "clip2",
         .filename = "still.png",
         .fileURL = "/exports/still.png",
         .mediaType = TimelineClip::MediaType::image,
         .durationFrames = 150,
         .width = 1024,
         .height = 1536},
    };
    EXPECT_EQ(writeTimelineXML(clips, config), golden("timeline_two_clips.xml"));
    EXPECT_EQ(writeTimelineXML({}, TimelineConfig{}), golden("timeline_empty.xml"));
}

TEST(TimelineDocument, EscapesTheFiveXmlCharacters) {
    EXPECT_EQ(xmlEscaped(R"(A&B <1> "q" 'a' &amp;)"), "A&amp;B &lt;1&gt; &quot;q&quot; &apos;a&apos; &amp;amp;");
    EXPECT_EQ(xmlEscaped("plain é"), "plain é");
}

TEST(TimelineDocument, ChainsClipsAndCountsIdsOverClips) {
    TempDir folder;
    const auto first = folder.writeFile("1_image.png", "png");
    const auto second = folder.writeFile("3_notes.txt", "text");
    const std::vector<Tolm> tolms{item(Tolm::Kind::image), item(Tolm::Kind::video), item(Tolm::Kind::text)};
    const Files files{first, std::nullopt, second};
    const auto config = makeTimelineConfig(tolms, files);
    EXPECT_EQ(config, TimelineConfig{});
    const auto clips = makeTimelineClips(tolms, files, config);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, "clip1");
    EXPECT_EQ(clips[1].id, "clip2");
    EXPECT_EQ(clips[1].filename, "3_notes.txt");
    EXPECT_EQ(clips[1].durationFrames, 150);
    EXPECT_EQ(clips[1].mediaType, TimelineClip::MediaType::image);

    std::int64_t start = 0;
    const auto firstItem = makeTimelineClipItem(0, clips[0], start, config);
    EXPECT_EQ(start, 150);
    const auto secondItem = makeTimelineClipItem(1, clips[1], start, config);
    EXPECT_EQ(start, 300);
    EXPECT_NE(secondItem.find("<start>150</start>"), std::string::npos);
    EXPECT_NE(secondItem.find("<end>300</end>"), std::string::npos);
    EXPECT_NE(secondItem.find(R"(<clipitem id="clipitem-2">)"), std::string::npos);
    EXPECT_NE(secondItem.find(R"(<file id="file-2">)"), std::string::npos);
    EXPECT_NE(secondItem.find("<pathurl>" + fileURL(second) + "</pathurl>"), std::string::npos);
    EXPECT_NE(writeTimelineXML(clips, config).find("    <duration>300</duration>"), std::string::npos);
}

TEST(TimelineDocument, TakesTheSequenceRateFromTheFirstProbedVideo) {
    TempDir folder;
    struct Case {
        AVRational rate;
        std::int64_t timebase;
        bool ntsc;
    };
    const Case cases[] = {
        {{30000, 1001}, 30, true}, {{24000, 1001}, 24, true}, {{60000, 1001}, 60, true}, {{30, 1}, 30, false},
        {{24, 1}, 24, false},      {{25, 1}, 25, false},      {{50, 1}, 50, false},      {{299, 10}, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}/{}", c.rate.num, c.rate.den));
        const auto file = folder / fmt::format("clip-{}-{}.mp4", c.rate.num, c.rate.den);
        tamsel::testing::writeTestVideo(file, {.width = 64, .height = 48, .frameCount = 12, .frameRate = c.rate});
        const auto config =
            makeTimelineConfig({item(Tolm::Kind::image), item(Tolm::Kind::video)}, {std::nullopt, file});
        EXPECT_EQ(config.timebase, c.timebase);
        EXPECT_EQ(config.ntsc, c.ntsc);
        EXPECT_EQ(config.width, 64);
        EXPECT_EQ(config.height, 48);
    }
}

TEST(TimelineDocument, ProbesDisplaySizeAndLength) {
    TempDir folder;
    const auto portrait = folder / "portrait.mov";
    tamsel::testing::writeTestVideo(
        portrait, {.width = 64, .height = 48, .frameCount = 45, .frameRate = {30, 1}, .displayRotationDegrees = 90});
    const auto probe = probeTimelineClip(portrait);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->width, 48);
    EXPECT_EQ(probe->height, 64);
    EXPECT_NEAR(probe->frameRate, 30.0, 1e-6);
    EXPECT_NEAR(probe->durationSeconds, 1.5, 0.05);
    EXPECT_EQ(videoDurationFrames(portrait, 30), 45);
    EXPECT_EQ(videoDurationFrames(portrait, 24), 36);

    const auto noVideo = folder.writeFile("fake.mp4", "not a movie");
    EXPECT_FALSE(probeTimelineClip(noVideo).has_value());
    EXPECT_FALSE(probeTimelineClip(folder / "missing.mp4").has_value());
    const auto clip = makeTimelineClip(0, item(Tolm::Kind::video), noVideo, TimelineConfig{.timebase = 24});
    EXPECT_EQ(clip.durationFrames, 240);
    EXPECT_EQ(clip.mediaType, TimelineClip::MediaType::video);
}

TEST(TimelineDocument, SizesComeFromTheFirstImageOrVideoItemsMetadata) {
    TempDir folder;
    const auto video = folder / "v.mp4";
    tamsel::testing::writeTestVideo(video, {.width = 64, .height = 48, .frameCount = 3});
    struct Case {
        std::string name;
        std::vector<Tolm> tolms;
        std::int64_t width;
        std::int64_t height;
    };
    const std::vector<Case> cases{
        {"first image decides",
         {item(Tolm::Kind::text, {{"kivoPixelWidth", "5"}, {"kivoPixelHeight", "5"}}),
          item(Tolm::Kind::image, {{"kivoPixelWidth", "1024"}, {"kivoPixelHeight", "1536"}}), item(Tolm::Kind::video)},
         1024,
         1536},
        {"decimal text does not parse",
         {item(Tolm::Kind::image, {{"kivoPixelWidth", "1024.0"}, {"kivoPixelHeight", "1536"}}),
          item(Tolm::Kind::video)},
         64,
         48},
        {"a later item never decides",
         {item(Tolm::Kind::image), item(Tolm::Kind::video, {{"kivoPixelWidth", "10"}, {"kivoPixelHeight", "20"}})},
         64,
         48},
        {"zero is no size",
         {item(Tolm::Kind::image, {{"kivoPixelWidth", "0"}, {"kivoPixelHeight", "20"}}), item(Tolm::Kind::video)},
         64,
         48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files(c.tolms.size());
        files.back() = video;
        const auto config = makeTimelineConfig(c.tolms, files);
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.height, c.height);
    }

    const TimelineConfig config;
    const auto own = makeTimelineClip(0, item(Tolm::Kind::audio, {{"kivoPixelWidth", "-3"}, {"kivoPixelHeight", "x"}}),
                                      folder / "a.bin", config);
    EXPECT_EQ(own.width, -3);
    EXPECT_EQ(own.height, 1080);
    EXPECT_EQ(own.durationFrames, 150);
}

}  // namespace
}  // namespace tamsel::workspace
