#include "platform/media/video_poster_capture.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/atomic_file.hpp"
#include "platform/media/image_utility.hpp"

namespace tamsel::platform {

namespace fs = std::filesystem;

namespace {

std::string avErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct Deadline {
    std::chrono::steady_clock::time_point end;
    bool passed() const { return std::chrono::steady_clock::now() > end; }
};

int interruptWhenPastDeadline(void* opaque) {
    return static_cast<const Deadline*>(opaque)->passed() ? 1 : 0;
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Clockwise quarter turns that make the stored frame upright, from the display matrix.
int clockwiseQuarterTurns(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) {
        return 0;
    }
    const double counterclockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterclockwise)) {
        return 0;
    }
    const long turns = std::lround(-counterclockwise / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

[[nodiscard]] std::expected<vips::VImage, std::string> toUprightImage(const AVFrame& frame, int quarterTurns) {
    const int width = frame.width;
    const int height = frame.height;
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_RGB24,
                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler) {
        return std::unexpected(std::string("Unsupported pixel format"));
    }
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    const int colorspace = frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(height));
    std::uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {static_cast<int>(stride)};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, planes, strides) != height) {
        return std::unexpected(std::string("Could not convert the frame's pixels"));
    }
    ensureVipsStarted();
    try {
        VipsImage* copied =
            vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
        if (copied == nullptr) {
            vips_error_clear();
            return std::unexpected(std::string("Out of memory"));
        }
        vips::VImage image(copied);
        switch (quarterTurns) {
            case 1:
                image = image.rot(VIPS_ANGLE_D90);
                break;
            case 2:
                image = image.rot(VIPS_ANGLE_D180);
                break;
            case 3:
                image = image.rot(VIPS_ANGLE_D270);
                break;
            default:
                break;
        }
        return image;
    } catch (const vips::VError& error) {
        vips_error_clear();
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace

std::expected<vips::VImage, std::string> decodeVideoFrame(const fs::path& video, double timeSeconds,
                                                          std::chrono::steady_clock::duration deadlineAfter) {
    if (!std::isfinite(timeSeconds) || timeSeconds < 0) {
        return std::unexpected(fmt::format("Invalid frame time {}", timeSeconds));
    }
    Deadline deadline{std::chrono::steady_clock::now() + deadlineAfter};

    AVFormatContext* rawFormat = avformat_alloc_context();
    if (rawFormat == nullptr) {
        return std::unexpected(std::string("Out of memory"));
    }
    rawFormat->interrupt_callback = AVIOInterruptCB{&interruptWhenPastDeadline, &deadline};
    if (const int opened = avformat_open_input(&rawFormat, video.c_str(), nullptr, nullptr); opened < 0) {
        // avformat_open_input frees the context on failure.
        return std::unexpected(avErrorText(opened));
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0) {
        return std::unexpected(avErrorText(found));
    }
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0 || codec == nullptr) {
        return std::unexpected(std::string("The file has no decodable video track"));
    }
    AVStream* stream = format->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return std::unexpected(std::string("Could not set up the video decoder"));
    }
    decoder->thread_count = 0;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        return std::unexpected(avErrorText(opened));
    }

    const AVRational timeBase = stream->time_base;
    const std::int64_t startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double secondsPerTick = av_q2d(timeBase);
    const std::int64_t targetPts = startPts + static_cast<std::int64_t>(std::floor(timeSeconds / secondsPerTick));
    // A seek that fails leaves the reader at the start, which is only slower.
    av_seek_frame(format.get(), streamIndex, targetPts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder.get());

    const AVRational frameRate = av_guess_frame_rate(format.get(), stream, nullptr);
    const double nominalFrameSeconds = frameRate.num > 0 && frameRate.den > 0 ? av_q2d(av_inv_q(frameRate)) : 0.0;
    // Half a tick absorbs the rounding between the page's seconds and the stream's time base.
    const double epsilon = std::max(secondsPerTick / 2, 1e-6);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr previous(av_frame_alloc());
    bool havePrevious = false;
    double previousSeconds = 0;
    double previousDuration = 0;
    if (!packet || !frame || !previous) {
        return std::unexpected(std::string("Out of memory"));
    }

    // Returns the chosen frame once the decoded frames decide it; nothing while undecided.
    auto consider = [&](AVFrame& decoded) -> std::optional<std::expected<vips::VImage, std::string>> {
        const std::int64_t pts =
            decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp : decoded.pts;
        if (pts == AV_NOPTS_VALUE) {
            return std::nullopt;
        }
        const double seconds = static_cast<double>(pts - startPts) * secondsPerTick;
        if (seconds + epsilon < timeSeconds) {
            av_frame_unref(previous.get());
            av_frame_move_ref(previous.get(), &decoded);
            havePrevious = true;
            previousSeconds = seconds;
            previousDuration = decoded.pkt_duration > 0 ? static_cast<double>(decoded.pkt_duration) * secondsPerTick
                                                        : nominalFrameSeconds;
            return std::nullopt;
        }
        if (seconds <= timeSeconds + epsilon) {
            return toUprightImage(decoded, clockwiseQuarterTurns(stream));
        }
        // The first frame after the requested time: the one before it is on screen at that time.
        if (havePrevious) {
            return toUprightImage(*previous, clockwiseQuarterTurns(stream));
        }
        if (seconds <= timeSeconds + kPosterToleranceAfterSeconds) {
            return toUprightImage(decoded, clockwiseQuarterTurns(stream));
        }
        return std::unexpected(
            fmt::format("No frame within {} s after {} s", kPosterToleranceAfterSeconds, timeSeconds));
    };

    auto drainDecoder = [&]() -> std::optional<std::expected<vips::VImage, std::string>> {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return std::nullopt;
            }
            if (received < 0) {
                return std::unexpected(avErrorText(received));
            }
            auto decided = consider(*frame);
            av_frame_unref(frame.get());
            if (decided) {
                return decided;
            }
        }
    };

    bool endOfFile = false;
    while (!endOfFile) {
        if (deadline.passed()) {
            return std::unexpected(std::string("Frame capture took too long"));
        }
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF) {
            endOfFile = true;
            avcodec_send_packet(decoder.get(), nullptr);
        } else if (read < 0) {
            return std::unexpected(avErrorText(read));
        } else {
            const bool ours = packet->stream_index == streamIndex;
            const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                return std::unexpected(avErrorText(sent));
            }
        }
        if (auto decided = drainDecoder()) {
            return std::move(*decided);
        }
    }
    // The stream ended before any frame at or after the time: the last frame counts only while it
    // is still on screen then.
    if (havePrevious && timeSeconds < previousSeconds + previousDuration + epsilon) {
        return toUprightImage(*previous, clockwiseQuarterTurns(stream));
    }
    return std::unexpected(fmt::format("The video has no frame at {} s", timeSeconds));
}

VideoPosterCaptureService::VideoPosterCaptureService(fs::path assetsDirectory, FrameDecoder decoder)
    : assetsDirectory_(std::move(assetsDirectory)),
      decoder_(decoder ? std::move(decoder) : FrameDecoder([](const fs::path& video, double time) {
          return decodeVideoFrame(video, time);
      })),
      logger_(Logger::defaultSubsystem("Kivoden"), "VideoPosterCapture") {}

std::string VideoPosterCaptureService::posterFilename(std::string_view videoFilename) {
    return fs::path(videoFilename).stem().string() + "_poster.jpg";
}

bool VideoPosterCaptureService::capturePosterFrame(std::string_view videoFilename, double timeSeconds) {
    // The name comes from the page: only its last component counts, and it must name an item
    // directly inside the assets folder.
    const fs::path name = fs::path(videoFilename).filename();
    const std::string key = name.string();
    if (key.empty() || key == "." || key == ".." || key.find('\0') != std::string::npos) {
        logger_.error(fmt::format("Rejected video file name: {}", videoFilename));
        return false;
    }
    const fs::path video = assetsDirectory_ / name;
    std::error_code error;
    if (!fs::exists(video, error)) {
        logger_.error(fmt::format("Video file not found: {}", key));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (inFlightCaptures_.contains(key)) {
            return false;
        }
        if (const auto last = lastCaptureTimeByVideo_.find(key);
            last != lastCaptureTimeByVideo_.end() &&
            std::abs(last->second - timeSeconds) <= kCaptureTimeThresholdSeconds) {
            return false;
        }
        inFlightCaptures_.insert(key);
    }
    auto finish = [&](bool written) {
        std::lock_guard lock(mutex_);
        if (written) {
            lastCaptureTimeByVideo_[key] = timeSeconds;
        }
        inFlightCaptures_.erase(key);
        return written;
    };

    const fs::path poster = assetsDirectory_ / posterFilename(key);
    const auto frame = decoder_(video, timeSeconds);
    if (!frame) {
        logger_.error(fmt::format("Failed to capture frame from {}: {}", key, frame.error()));
        return finish(false);
    }
    const auto jpeg = ImageUtility::jpegData(*frame, 0.85);
    if (!jpeg) {
        logger_.error(fmt::format("Failed to convert frame to JPEG for {}", key));
        return finish(false);
    }
    if (auto written = writeFileAtomically(poster, std::span<const std::uint8_t>(*jpeg)); !written) {
        logger_.error(fmt::format("Failed to capture frame from {}: {}", key, written.error().message()));
        return finish(false);
    }
    logger_.info(fmt::format("Captured poster frame for {} at {:f}s", key, timeSeconds));
    return finish(true);
}

}  // namespace tamsel::platform
