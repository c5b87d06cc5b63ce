#include "workspace/video_probe.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <memory>
#include <string_view>

namespace tamsel::workspace {
namespace {

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

}  // namespace

std::expected<std::optional<VideoTrackInfo>, MediaError> probeVideoFile(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    if (const int opened = avformat_open_input(&raw, file.c_str(), nullptr, nullptr); opened < 0) {
        return std::unexpected(MediaError{"Cannot open media file: " + ffmpegError(opened)});
    }
    std::unique_ptr<AVFormatContext, CloseInput> context(raw);
    if (const int found = avformat_find_stream_info(context.get(), nullptr); found < 0) {
        return std::unexpected(MediaError{"Cannot read media file: " + ffmpegError(found)});
    }
    // A still image opens as a one-picture stream of an image demuxer; it is no video track.
    const std::string_view demuxer = context->iformat->name;
    if (demuxer == "image2" || demuxer.ends_with("_pipe")) {
        return std::optional<VideoTrackInfo>{};
    }
    AVStream* video = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        // A cover picture is stored as a video stream but is no video track.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            video = stream;
            break;
        }
    }
    if (video == nullptr) {
        return std::optional<VideoTrackInfo>{};
    }
    VideoTrackInfo info;
    const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    info.frameRate = rate.den != 0 ? av_q2d(rate) : 0;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        info.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    } else if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
        info.durationSeconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
    }
    info.naturalWidth = video->codecpar->width;
    info.naturalHeight = video->codecpar->height;
    std::size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
        // 16.16 fixed point, in the layout of a movie header's matrix.
        info.a = matrix[0] / 65536.0;
        info.b = matrix[1] / 65536.0;
        info.c = matrix[3] / 65536.0;
        info.d = matrix[4] / 65536.0;
    }
    return std::optional<VideoTrackInfo>{info};
}

}  // namespace tamsel::workspace
