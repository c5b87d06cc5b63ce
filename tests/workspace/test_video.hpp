/*
 * Encodes a moving colour pattern into a small video file in a single call. Container and encoder
 * are set up first, then each generated frame goes through the encoder and its packets into the
 * muxer; at the end the encoder is flushed before the trailer is written. Setup steps that are
 * checked throw std::runtime_error.
 */
#pragma once

// Small video files made at test time with FFmpeg's own encoders: MPEG-4 Part 2 in MP4 or
// QuickTime, VP8 in WebM. Header-only so that the tests of any layer can include it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tamsel::testing {

// The defaults give one second of video: 30 frames at 30 per second.
struct TestVideoSpec {
    int width = 64;
    int height = 48;
    AVRational frameRate{30, 1};
    int frames = 30;
    // Counter-clockwise display rotation written into the file's display matrix (0 for none).
    int rotationDegrees = 0;
};

// The extension picks the container and is compared with case: .webm and .mov have their own,
// anything else becomes MP4.
inline void makeTestVideo(const std::filesystem::path& file, const TestVideoSpec& spec = {}) {
    auto fail = [&](const char* what) { throw std::runtime_error(std::string("makeTestVideo: ") + what); };
    const auto extension = file.extension().string();
    const bool webm = extension == ".webm";
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : (extension == ".mov" ? "mov" : "mp4"),
                                       file.c_str()) < 0) {
        fail("no muxer");
    }
    const AVCodec* codec = avcodec_find_encoder(webm ? AV_CODEC_ID_VP8 : AV_CODEC_ID_MPEG4);
    if (codec == nullptr) fail("no encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = spec.width;
    encoder->height = spec.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, so the frame number can serve directly as its timestamp.
    encoder->time_base = av_inv_q(spec.frameRate);
    encoder->framerate = spec.frameRate;
    encoder->gop_size = 10;
    encoder->bit_rate = 400000;
    // Such containers keep the codec setup in their header, and the flag works only if set before
    // the encoder is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) fail("cannot open encoder");
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = spec.frameRate;
    if (spec.rotationDegrees != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        av_display_rotation_set(matrix, spec.rotationDegrees);
    }
    if (avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) fail("cannot open file");
    if (avformat_write_header(format, nullptr) < 0) fail("cannot write header");

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // One frame may yield no packet or several, so this reads until the encoder wants more input
    // or has ended. The muxer may have replaced the stream's time base while writing the header,
    // hence the rescaling: in WebM's milliseconds, frame 3 at 1/30 becomes 100.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < spec.frames; ++i) {
        // The encoder may still hold the buffer of the previous frame, which must not be painted
        // over.
        av_frame_make_writable(frame);
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                // Rows are linesize bytes apart, which can exceed the width. The sum wraps at 256:
                // x 63, y 47, frame 29 gives 342, stored as 86.
                frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>((x + y + i * 8) & 0xFF);
            }
        }
        for (int y = 0; y < spec.height / 2; ++y) {
            for (int x = 0; x < spec.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(128 + i);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + y);
            }
        }
        frame->pts = i;
        avcodec_send_frame(encoder, frame);
        drain();
    }
    // A null frame tells the encoder that input has ended, so it releases the packets it held
    // back.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
}

}  // namespace tamsel::testing
