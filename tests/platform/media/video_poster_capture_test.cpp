#include "platform/media/video_poster_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"

using tamsel::platform::decodeVideoFrame;
using tamsel::platform::ensureVipsStarted;
using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::VideoPosterCaptureService;
using tamsel::platform::ImageUtility::pixelSize;
using tamsel::testing::TempDir;
using tamsel::testing::TestVideo;
using tamsel::testing::testVideoFrameLevel;
using tamsel::testing::writeTestVideo;
namespace fs = std::filesystem;

namespace {

// 10 frames at 10 fps: frame i is shown from i/10 s.
const TestVideo kClip{.width = 64, .height = 32, .frameCount = 10, .frameRate = {10, 1}};

// Mean luma of one rectangle of an RGB frame.
double meanLevel(const vips::VImage& image, int left, int top, int width, int height) {
    return image.extract_area(left, top, width, height).colourspace(VIPS_INTERPRETATION_B_W).avg();
}

// Which test frame a decoded picture shows, from the level of its left half.
int frameIndexOf(const vips::VImage& image, int frameCount) {
    const double level = meanLevel(image, 0, 0, image.width() / 2, image.height());
    int best = -1;
    double bestDistance = 1e9;
    for (int i = 0; i < frameCount; ++i) {
        // The clip stores limited-range luma; the decoded picture is full-range RGB.
        const double expected = (testVideoFrameLevel(i) - 16) * 255.0 / 219.0;
        const double distance = std::abs(level - expected);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return bestDistance < 8 ? best : -1;
}

vips::VImage solidImage(int width, int height) {
    ensureVipsStarted();
    return vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 100;
}

class PosterServiceTest : public ::testing::Test {
protected:
    TempDir folder;
    std::vector<double> decodedTimes;
    std::mutex decodedMutex;
    // A decoder that answers a solid frame and records the times asked for.
    VideoPosterCaptureService::FrameDecoder recordingDecoder() {
        return [this](const fs::path&, double time) -> std::expected<vips::VImage, std::string> {
            std::lock_guard lock(decodedMutex);
            decodedTimes.push_back(time);
            return solidImage(8, 4);
        };
    }
};

}  // namespace

TEST(DecodeVideoFrame, PicksTheFrameOnScreenAtTheRequestedTime) {
    TempDir folder;
    const fs::path video = folder / "clip.mp4";
    writeTestVideo(video, kClip);

    struct Case {
        double time;
        int frame;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.25, 2}, Case{0.3, 3}, Case{0.55, 5}, Case{0.95, 9}, Case{0.999, 9}}) {
        SCOPED_TRACE(c.time);
        const auto image = decodeVideoFrame(video, c.time);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width(), 64);
        EXPECT_EQ(image->height(), 32);
        EXPECT_EQ(frameIndexOf(*image, 10), c.frame);
    }
}

TEST(DecodeVideoFrame, FailsPastTheEndAndForUnusableInput) {
    TempDir folder;
    const fs::path video = folder / "clip.mp4";
    writeTestVideo(video, kClip);
    const fs::path notVideo = folder.writeFile("notes.mp4", "this is not a video");

    EXPECT_FALSE(decodeVideoFrame(video, 1.2).has_value());
    EXPECT_FALSE(decodeVideoFrame(video, -1).has_value());
    EXPECT_FALSE(decodeVideoFrame(video, std::nan("")).has_value());
    EXPECT_FALSE(decodeVideoFrame(notVideo, 0).has_value());
    EXPECT_FALSE(decodeVideoFrame(folder / "missing.mp4", 0).has_value());
}

TEST(DecodeVideoFrame, TurnsRotatedRecordingsUpright) {
    TempDir folder;
    // Stored landscape, left half lit; a device that recorded in portrait marks a quarter turn. The
    // expected sides are what the ffmpeg command line shows for the same files.
    struct Case {
        int storedRotation;  // as handed to av_display_rotation_set
        int width, height;
        // Which side of the upright picture shows the lit half.
        enum Side { top, right, bottom, left } litSide;
    };
    for (const Case& c : {Case{-90, 32, 64, Case::bottom}, Case{90, 32, 64, Case::top}, Case{180, 64, 32, Case::right},
                          Case{0, 64, 32, Case::left}}) {
        SCOPED_TRACE(c.storedRotation);
        const fs::path video = folder / "rotated.mp4";
        TestVideo rotated = kClip;
        rotated.displayRotationDegrees = c.storedRotation;
        writeTestVideo(video, rotated);
        const auto image = decodeVideoFrame(video, 0.0);
        ASSERT_TRUE(image.has_value()) << image.error();
        ASSERT_EQ(image->width(), c.width);
        ASSERT_EQ(image->height(), c.height);
        const int w = image->width(), h = image->height();
        const double top = meanLevel(*image, 0, 0, w, h / 2), bottom = meanLevel(*image, 0, h / 2, w, h / 2);
        const double left = meanLevel(*image, 0, 0, w / 2, h), right = meanLevel(*image, w / 2, 0, w / 2, h);
        switch (c.litSide) {
            case Case::top:
                EXPECT_GT(top, bottom + 10);
                break;
            case Case::bottom:
                EXPECT_GT(bottom, top + 10);
                break;
            case Case::left:
                EXPECT_GT(left, right + 10);
                break;
            case Case::right:
                EXPECT_GT(right, left + 10);
                break;
        }
    }
}

TEST(VideoPosterCapture, WritesTheFrameAsJpegNextToTheVideo) {
    TempDir folder;
    writeTestVideo(folder / "clip.final.mp4", kClip);
    VideoPosterCaptureService service(folder.path());
    LogCapture logs;

    ASSERT_TRUE(service.capturePosterFrame("clip.final.mp4", 0.5));

    const std::string jpeg = folder.readFile("clip.final_poster.jpg");
    ASSERT_TRUE(jpeg.starts_with("\xFF\xD8"));
    EXPECT_EQ(pixelSize(jpeg), (tamsel::platform::PixelSize{64, 32}));
    EXPECT_TRUE(logs.contains(LogLevel::info, "Captured poster frame for clip.final.mp4 at 0.500000s"));
}

TEST(VideoPosterCapture, PosterNamesDropOnlyTheLastExtension) {
    EXPECT_EQ(VideoPosterCaptureService::posterFilename("clip.final.mp4"), "clip.final_poster.jpg");
    EXPECT_EQ(VideoPosterCaptureService::posterFilename("clip"), "clip_poster.jpg");
    EXPECT_EQ(VideoPosterCaptureService::posterFilename(".hidden"), ".hidden_poster.jpg");
}

TEST_F(PosterServiceTest, SkipsTimesWithinAFrameOfTheLastCapture) {
    folder.writeFile("a.mp4", "video");
    folder.writeFile("b.mp4", "video");
    VideoPosterCaptureService service(folder.path(), recordingDecoder());
    LogCapture logs;

    ASSERT_TRUE(service.capturePosterFrame("a.mp4", 2.020));
    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 2.000));
    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 2.053));  // exactly the threshold counts as close
    EXPECT_TRUE(service.capturePosterFrame("b.mp4", 2.020));   // another video has its own record
    EXPECT_TRUE(service.capturePosterFrame("a.mp4", 2.060));
    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 2.080));  // 2.060 is now the recorded time
    EXPECT_TRUE(service.capturePosterFrame("a.mp4", 2.020));
    EXPECT_EQ(decodedTimes, (std::vector<double>{2.020, 2.020, 2.060, 2.020}));
    EXPECT_TRUE(fs::exists(folder / "a_poster.jpg"));
}

TEST_F(PosterServiceTest, DropsARequestWhileTheSameVideoIsBeingCaptured) {
    folder.writeFile("a.mp4", "video");
    folder.writeFile("b.mp4", "video");
    std::latch started(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    VideoPosterCaptureService service(folder.path(), [&](const fs::path& video, double) {
        if (video.filename() == "a.mp4") {
            started.count_down();
            released.wait();
        }
        return std::expected<vips::VImage, std::string>(solidImage(4, 4));
    });
    LogCapture logs;

    auto first = std::async(std::launch::async, [&] { return service.capturePosterFrame("a.mp4", 1.0); });
    started.wait();
    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 7.0));  // whatever its time
    EXPECT_TRUE(service.capturePosterFrame("b.mp4", 1.0));   // other videos are not held up
    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(service.capturePosterFrame("a.mp4", 7.0));  // and once done, the video is free again
}

TEST_F(PosterServiceTest, FailuresRecordNothing) {
    folder.writeFile("a.mp4", "video");
    int calls = 0;
    VideoPosterCaptureService service(folder.path(), [&](const fs::path&, double) {
        ++calls;
        if (calls == 1) {
            return std::expected<vips::VImage, std::string>(std::unexpected(std::string("Cannot decode")));
        }
        return std::expected<vips::VImage, std::string>(solidImage(4, 4));
    });
    LogCapture logs;

    EXPECT_FALSE(service.capturePosterFrame("missing.mp4", 1.0));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Video file not found: missing.mp4"));
    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 1.0));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to capture frame from a.mp4: Cannot decode"));
    EXPECT_FALSE(fs::exists(folder / "a_poster.jpg"));
    // Neither the in-flight mark nor a time survives the failure: the same request is tried again.
    EXPECT_TRUE(service.capturePosterFrame("a.mp4", 1.0));
    EXPECT_EQ(calls, 2);
}

TEST_F(PosterServiceTest, AFailedPosterWriteIsLoggedAndLeavesTheRequestOpen) {
    folder.writeFile("a.mp4", "video");
    VideoPosterCaptureService service(folder.path(), recordingDecoder());
    // A folder where the poster belongs cannot be replaced by a file.
    fs::create_directory(folder / "a_poster.jpg");
    LogCapture logs;

    EXPECT_FALSE(service.capturePosterFrame("a.mp4", 1.0));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to capture frame from a.mp4: "));
    fs::remove(folder / "a_poster.jpg");
    EXPECT_TRUE(service.capturePosterFrame("a.mp4", 1.0));
}

TEST_F(PosterServiceTest, FileNamesFromThePageStayInsideTheAssetsFolder) {
    const fs::path assets = folder / "assets";
    fs::create_directories(assets / "sub");
    folder.writeFile("outside.mp4", "video");
    folder.writeFile("assets/inside.mp4", "video");
    VideoPosterCaptureService service(assets, recordingDecoder());
    LogCapture logs;

    for (const char* name : {"", ".", "..", "../outside.mp4", "sub/..", "/", "sub/"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(service.capturePosterFrame(name, 1.0));
    }
    // Only the last component counts, so a path that leaves the folder names a file inside it.
    EXPECT_TRUE(service.capturePosterFrame("../../inside.mp4", 1.0));
    EXPECT_TRUE(fs::exists(assets / "inside_poster.jpg"));
    EXPECT_FALSE(fs::exists(folder / "outside_poster.jpg"));
    EXPECT_EQ(decodedTimes.size(), 1u);
}
