/*
 * Checks how resolveTolm turns the output of a step into a Tolm: a finished item goes through as
 * it is, while a temporary video file is read and embedded as a base64 data URL. Width and height
 * in meta come from the video track when there is one, and otherwise from the ratio argument. A
 * file that cannot be read gives an error instead of an item.
 */
#include "clients/google/ruck_step_output.hpp"

#include <gtest/gtest.h>

#include "platform/data_url.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"

namespace tamsel::clients {
namespace {

using clients::GeminiVideoRatio;
using clients::TemporaryVideoFile;
using records::Tolm;

TEST(ResolveTolmTest, AFinishedItemPassesUnchanged) {
    platform::ManualClock clock;
    Tolm item;
    item.id = platform::Uuid::random();
    item.dataRef = "a poem";
    // The ratio must leave no trace here: an item that is already a Tolm gets no width or height
    // added to its meta.
    const auto resolved = resolveTolm(item, GeminiVideoRatio::r9x16, clock);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, item);
}

TEST(ResolveTolmTest, ADownloadedVideoBecomesADataURLSizedByItsDisplayedTrack) {
    testing::TempDir dir;
    platform::ManualClock clock;
    const auto plain = dir / "plain.mp4";
    const auto turned = dir / "turned.mp4";
    tamsel::testing::writeTestVideo(plain, {.width = 64, .height = 48});
    // Stored as 64x48 but shown turned by 90 degrees, so the expected meta swaps to 48x64. The
    // r9x16 passed in the loop would give 720x1280 by itself, so these numbers also prove that a
    // readable track wins over the ratio.
    tamsel::testing::writeTestVideo(turned, {.width = 64, .height = 48, .displayRotationDegrees = 90});

    const std::tuple<std::filesystem::path, const char*, const char*> cases[] = {
        {plain, "64", "48"},
        {turned, "48", "64"},
    };
    for (const auto& [file, width, height] : cases) {
        SCOPED_TRACE(file.filename().string());
        const auto resolved = resolveTolm(TemporaryVideoFile{file, "video/mp4"}, GeminiVideoRatio::r9x16, clock);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->kind, Tolm::Kind::video);
        EXPECT_EQ(resolved->meta, (records::StringMap{{"width", width}, {"height", height}}));
        EXPECT_FALSE(resolved->createdBy.has_value());
        EXPECT_EQ(resolved->createdAt, clock.wallNow());
        const auto components = platform::DataURLComponents::parse(resolved->dataRef);
        ASSERT_TRUE(components.has_value());
        EXPECT_EQ(components->mimeType, "video/mp4");
        EXPECT_TRUE(std::filesystem::exists(file)) << "the temporary file stays where it is";
    }
}

TEST(ResolveTolmTest, AFileWithoutVideoTrackTakesTheUsersVeoShape) {
    testing::TempDir dir;
    platform::ManualClock clock;
    const auto file = dir.writeFile("noise.mp4", "not a video at all");
    const std::tuple<GeminiVideoRatio, const char*, const char*> cases[] = {
        {GeminiVideoRatio::r16x9, "1280", "720"},
        {GeminiVideoRatio::r9x16, "720", "1280"},
    };
    for (const auto& [ratio, width, height] : cases) {
        const auto resolved = resolveTolm(TemporaryVideoFile{file, "video/mp4"}, ratio, clock);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->meta, (records::StringMap{{"width", width}, {"height", height}}));
        // The 18 bytes of text become 24 base64 characters without padding. Content that holds no
        // video is still embedded, under the MIME type the caller gave.
        EXPECT_EQ(resolved->dataRef, "data:video/mp4;base64,bm90IGEgdmlkZW8gYXQgYWxs");
    }
}

TEST(ResolveTolmTest, AnUnreadableFileFailsWithTheReadError) {
    testing::TempDir dir;
    platform::ManualClock clock;
    const auto resolved =
        resolveTolm(TemporaryVideoFile{dir / "gone.mp4", "video/mp4"}, GeminiVideoRatio::r16x9, clock);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().errorCase(), records::LLMError::Case::unknown);
    // The file was never created, so the read fails. The detail must name it, while the wording
    // around the name is left open.
    EXPECT_NE(resolved.error().detail().find("gone.mp4"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::clients
