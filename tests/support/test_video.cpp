#include "support/test_video.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace tamsel::testing {

namespace {

void check(int result, const char* what) {
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

const char* containerFor(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".mov") {
        return "mov";
    }
    if (extension == ".webm") {
        return "webm";
    }
    return "mp4";
}

using CodecContext = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;

CodecContext openContext(const AVCodec* codec) {
    return CodecContext(avcodec_alloc_context3(codec), [](AVCodecContext* context) { avcodec_free_context(&context); });
}

// Writes what the encoder has finished; `frameDuration` is set on packets whose encoder leaves
// their duration out (the video encoders), in the encoder's time base.
void drain(AVFormatContext* output, AVCodecContext* encoder, AVStream* stream, AVPacket* packet,
           std::int64_t frameDuration) {
    while (true) {
        const int received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        check(received, "encode");
        if (frameDuration > 0) {
            packet->duration = frameDuration;
        }
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(output, packet), "write");
    }
}

constexpr int kSoundRate = 48000;

// The sound stream's encoder, opened, with its stream added to the output.
std::pair<CodecContext, AVStream*> openSound(AVFormatContext* output, bool webm) {
    const AVCodec* codec = webm ? avcodec_find_encoder_by_name("libopus") : avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
        throw std::runtime_error(webm ? "no encoder libopus" : "no encoder aac");
    }
    CodecContext encoder = openContext(codec);
    encoder->sample_rate = kSoundRate;
    encoder->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->time_base = {1, kSoundRate};
    encoder->bit_rate = 64000;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(encoder.get(), codec, nullptr), "open sound encoder");
    AVStream* stream = avformat_new_stream(output, nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "sound parameters");
    stream->time_base = encoder->time_base;
    return {std::move(encoder), stream};
}

// Encodes a 440 Hz tone as long as the video, in whichever sample format the encoder takes.
void writeSound(AVFormatContext* output, AVCodecContext* encoder, AVStream* stream, AVPacket* packet, double seconds) {
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    frame->format = encoder->sample_fmt;
    frame->nb_samples = frameSize;
    frame->sample_rate = encoder->sample_rate;
    check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "channel layout");
    check(av_frame_get_buffer(frame.get(), 0), "sound buffer");
    const auto total = static_cast<std::int64_t>(seconds * kSoundRate);
    const int channels = encoder->ch_layout.nb_channels;
    for (std::int64_t start = 0; start < total; start += frameSize) {
        check(av_frame_make_writable(frame.get()), "writable sound");
        for (int i = 0; i < frameSize; ++i) {
            const double value = 0.2 * std::sin(2 * std::numbers::pi * 440.0 * double(start + i) / kSoundRate);
            for (int channel = 0; channel < channels; ++channel) {
                switch (encoder->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP:
                        reinterpret_cast<float*>(frame->data[channel])[i] = static_cast<float>(value);
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(frame->data[0])[i * channels + channel] = static_cast<float>(value);
                        break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + channel] =
                            static_cast<std::int16_t>(value * 32767);
                        break;
                    default:
                        throw std::runtime_error("the sound encoder takes no sample format known here");
                }
            }
        }
        frame->pts = start;
        check(avcodec_send_frame(encoder, frame.get()), "send sound");
        drain(output, encoder, stream, packet, 0);
    }
    check(avcodec_send_frame(encoder, nullptr), "flush sound");
    drain(output, encoder, stream, packet, 0);
}

}  // namespace

int testVideoFrameLevel(int index) {
    return 40 + (index * 20) % 200;
}

void writeTestVideo(const std::filesystem::path& path, const TestVideo& spec) {
    AVFormatContext* rawOutput = nullptr;
    const char* container = containerFor(path);
    check(avformat_alloc_output_context2(&rawOutput, nullptr, container, path.c_str()), "output");
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> output(rawOutput, [](AVFormatContext* context) {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    });
    const AVCodec* codec = !spec.encoder.empty()                   ? avcodec_find_encoder_by_name(spec.encoder.c_str())
                           : std::string_view(container) == "webm" ? avcodec_find_encoder(AV_CODEC_ID_VP8)
                                                                   : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) {
        throw std::runtime_error("no encoder " + (spec.encoder.empty() ? std::string(container) : spec.encoder));
    }
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    CodecContext encoder = openContext(codec);
    encoder->width = spec.width;
    encoder->height = spec.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = av_inv_q(spec.frameRate);
    encoder->framerate = spec.frameRate;
    encoder->gop_size = spec.keyFrameInterval > 0 ? spec.keyFrameInterval
                                                  : std::max(1, static_cast<int>(std::lround(av_q2d(spec.frameRate))));
    encoder->max_b_frames = 0;
    if (spec.bitRate > 0) {
        encoder->bit_rate = spec.bitRate;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (spec.encoder == "libx264") {
        av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
    }
    check(avcodec_open2(encoder.get(), codec, nullptr), "open encoder");
    check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "parameters");
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = spec.frameRate;
    if (spec.displayRotationDegrees != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        av_display_rotation_set(matrix, spec.displayRotationDegrees);
    }
    std::optional<std::pair<CodecContext, AVStream*>> sound;
    if (spec.sound) {
        sound = openSound(output.get(), std::string_view(container) == "webm");
    }
    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(output.get(), nullptr), "header");

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });

    for (int i = 0; i < spec.frameCount; ++i) {
        check(av_frame_make_writable(frame.get()), "writable");
        const int level = testVideoFrameLevel(i);
        for (int y = 0; y < spec.height; ++y) {
            std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            if (spec.detailed) {
                for (int x = 0; x < spec.width; ++x) {
                    row[x] = static_cast<std::uint8_t>(16 + ((x * 3 + y * 5 + i * 7 + ((x * y) >> 6)) % 220));
                }
                continue;
            }
            std::memset(row, level, static_cast<std::size_t>(spec.width / 2));
            std::memset(row + spec.width / 2, 16, static_cast<std::size_t>(spec.width - spec.width / 2));
        }
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < spec.height / 2; ++y) {
                std::memset(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane], 128,
                            static_cast<std::size_t>(spec.width / 2));
            }
        }
        frame->pts = i;
        check(avcodec_send_frame(encoder.get(), frame.get()), "send frame");
        // Without a duration the muxer's edit list cuts the last frame off.
        drain(output.get(), encoder.get(), stream, packet.get(), 1);
    }
    check(avcodec_send_frame(encoder.get(), nullptr), "flush");
    drain(output.get(), encoder.get(), stream, packet.get(), 1);
    if (sound) {
        writeSound(output.get(), sound->first.get(), sound->second, packet.get(),
                   spec.frameCount / av_q2d(spec.frameRate));
    }
    check(av_write_trailer(output.get()), "trailer");
}

}  // namespace tamsel::testing
