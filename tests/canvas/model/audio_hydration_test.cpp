#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <future>
#include <latch>
#include <thread>

#include "canvas/model/audio_hydration.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;

// Writes a tiny QuickTime movie of one raw video frame, with or without a PCM sound track.
void writeMovie(const fs::path& file, bool withAudio) {
    AVFormatContext* context = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&context, nullptr, "mov", file.c_str()), 0);
    AVStream* video = avformat_new_stream(context, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->format = AV_PIX_FMT_RGB24;
    video->codecpar->width = 2;
    video->codecpar->height = 2;
    video->time_base = AVRational{1, 25};
    AVStream* audio = nullptr;
    if (withAudio) {
        audio = avformat_new_stream(context, nullptr);
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        audio->codecpar->sample_rate = 8000;
        av_channel_layout_default(&audio->codecpar->ch_layout, 1);
        audio->codecpar->bits_per_coded_sample = 16;
        audio->codecpar->block_align = 2;
        audio->time_base = AVRational{1, 8000};
    }
    ASSERT_GE(avio_open(&context->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(context, nullptr), 0);
    std::vector<uint8_t> pixels(12, 128);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(pixels.size()));
    std::copy(pixels.begin(), pixels.end(), packet->data);
    packet->stream_index = video->index;
    packet->pts = packet->dts = 0;
    packet->duration = 1;
    packet->time_base = video->time_base;
    ASSERT_GE(av_interleaved_write_frame(context, packet), 0);
    if (audio != nullptr) {
        av_new_packet(packet, 160);
        std::fill(packet->data, packet->data + 160, 0);
        packet->stream_index = audio->index;
        packet->pts = packet->dts = 0;
        packet->duration = 80;
        ASSERT_GE(av_interleaved_write_frame(context, packet), 0);
    }
    av_packet_free(&packet);
    ASSERT_GE(av_write_trailer(context), 0);
    avio_closep(&context->pb);
    avformat_free_context(context);
}

AudioHydrationAsset video(std::string id, std::optional<std::string> src, std::string mime = "video/quicktime") {
    return {std::move(id), std::move(mime), std::move(src), std::nullopt};
}

TEST(LoadTracks, TellsWhetherAMovieHasSound) {
    testing::TempDir dir;
    writeMovie(dir / "with.mov", true);
    writeMovie(dir / "without.mov", false);
    dir.writeFile("broken.mov", "this is not a movie");
    EXPECT_EQ(loadTracks(dir / "with.mov", {}), true);
    EXPECT_EQ(loadTracks(dir / "without.mov", {}), false);
    EXPECT_EQ(loadTracks(dir / "broken.mov", {}), std::nullopt);
    EXPECT_EQ(loadTracks(dir / "missing.mov", {}), std::nullopt);
}

TEST(AudioHydration, ProbesEachVideoOnceAndRemembersTheAnswer) {
    testing::TempDir assets;
    writeMovie(assets / "with sound.mov", true);
    writeMovie(assets / "asset_silent.mov", false);
    AudioHydrationService service(assets.path());

    const std::vector<AudioHydrationAsset> inventory = {
        video("asset:a", "/assets/with%20sound.mov?v=2"),
        video("asset:silent", "data:video/quicktime;base64,AAAA"),
        {"asset:img", "image/png", "/assets/with%20sound.mov", std::nullopt},
        {"asset:caps", "VIDEO/QUICKTIME", "http://localhost:5/assets/asset_silent.mov", std::nullopt},
    };
    EXPECT_EQ(service.hydrate(inventory),
              (std::vector<AudioHydrationResult>{{"asset:a", true}, {"asset:silent", false}, {"asset:caps", false}}));
    EXPECT_TRUE(service.hydrate(inventory).empty()) << "settled assets are not probed again";
}

TEST(AudioHydration, FlagsFromThePageSettleWithoutAProbe) {
    testing::TempDir assets;
    writeMovie(assets / "a.mov", true);
    int probes = 0;
    AudioHydrationService service(assets.path(), platform::Clock::real(),
                                  [&](const fs::path& file, std::stop_token stop) {
                                      ++probes;
                                      return loadTracks(file, stop);
                                  });
    AudioHydrationAsset flagged = video("asset:a", "/assets/a.mov");
    flagged.kivoHasAudio = false;
    EXPECT_TRUE(service.hydrate({flagged}).empty());
    EXPECT_TRUE(service.hydrate({video("asset:a", "/assets/a.mov")}).empty());
    EXPECT_EQ(probes, 0);
}

TEST(AudioHydration, MissingOrUnreadableFilesAreTriedAgainLater) {
    testing::TempDir assets;
    AudioHydrationService service(assets.path());
    const auto asset = video("asset:a", "/assets/late.mov");
    EXPECT_TRUE(service.hydrate({asset}).empty());
    assets.writeFile("late.mov", "not yet a movie");
    EXPECT_TRUE(service.hydrate({asset}).empty());
    writeMovie(assets / "late.mov", true);
    EXPECT_EQ(service.hydrate({asset}), (std::vector<AudioHydrationResult>{{"asset:a", true}}));
}

TEST(AudioHydration, LooksUpFilesByTheirNames) {
    struct Case {
        AudioHydrationAsset asset;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {video("asset:x", "data:video/quicktime;base64,AA"), "asset_x.mov"},
        {video("asset:x", "", "video/x-flv"), "asset_x.mp4"},
        {video("asset:x", std::nullopt, "video/X-Matroska"), "asset_x.mkv"},
        {video("asset:x", "/assets/a%20b.mp4?x=1#t"), "a b.mp4"},
        {video("asset:x", "/assets/bad%zzname.mp4"), "bad%zzname.mp4"},
        {video("asset:x", "http://localhost:52428/assets/c.webm"), "c.webm"},
        {video("asset:x", "clip.webm", "video/webm"), "clip.webm"},
        {video("asset:x", "my%20clip.mov?t=1", "video/quicktime"), "my clip.mov"},
        {video("asset:x", "  ", "video/webm"), "asset_x.webm"},
        {video("asset:x", "/assets/", "video/mpeg"), "asset_x.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioHydrationService::fileName(c.asset), c.name) << c.asset.src.value_or("(none)");
    }
}

TEST(AudioHydration, NamesThatLeaveTheAssetsFolderAreNotProbed) {
    testing::TempDir workspace;
    writeMovie(workspace / "outside.mov", true);
    fs::create_directories(workspace / "assets");
    int probes = 0;
    AudioHydrationService service(workspace / "assets", platform::Clock::real(),
                                  [&](const fs::path&, std::stop_token) -> std::optional<bool> {
                                      ++probes;
                                      return true;
                                  });
    EXPECT_TRUE(service
                    .hydrate({video("asset:a", "/assets/.."), video("asset:b", "/assets/..%2Foutside.mov"),
                              video("asset:..", std::nullopt)})
                    .empty());
    EXPECT_EQ(probes, 0);
}

TEST(AudioHydration, AProbeThatOutlastsTheLimitGivesNoAnswer) {
    testing::TempDir assets;
    assets.writeFile("slow.mov", "x");
    platform::ManualClock clock;
    std::atomic<int> calls = 0;
    AudioHydrationService service(assets.path(), clock,
                                  [&](const fs::path&, std::stop_token stop) -> std::optional<bool> {
                                      if (++calls == 1) {
                                          // Hangs until the race is lost.
                                          while (!stop.stop_requested())
                                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                          return true;
                                      }
                                      return false;
                                  });
    auto first =
        std::async(std::launch::async, [&] { return service.hydrate({video("asset:s", "/assets/slow.mov")}); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(AudioHydrationService::kProbeLimit);
    EXPECT_TRUE(first.get().empty());
    // Not settled: the next report probes it again.
    EXPECT_EQ(service.hydrate({video("asset:s", "/assets/slow.mov")}),
              (std::vector<AudioHydrationResult>{{"asset:s", false}}));
}

TEST(AudioHydration, OverlappingCallsProbeAnAssetOnce) {
    testing::TempDir assets;
    assets.writeFile("a.mov", "x");
    std::latch entered(1);
    std::latch release(1);
    std::atomic<int> probes = 0;
    AudioHydrationService service(assets.path(), platform::Clock::real(),
                                  [&](const fs::path&, std::stop_token) -> std::optional<bool> {
                                      ++probes;
                                      entered.count_down();
                                      release.wait();
                                      return true;
                                  });
    auto first = std::async(std::launch::async, [&] { return service.hydrate({video("asset:a", "/assets/a.mov")}); });
    entered.wait();
    EXPECT_TRUE(service.hydrate({video("asset:a", "/assets/a.mov")}).empty());
    release.count_down();
    EXPECT_EQ(first.get(), (std::vector<AudioHydrationResult>{{"asset:a", true}}));
    EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace tamsel::canvas
