#pragma once

// The inputs of one generation: single input items, images placed on a sequence, and the bundle
// of all of them. Plain values; equality compares contents. Media bytes are shared by the copies
// of an input, and by the request bodies that carry them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/media_types.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/shared_bytes.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

struct GenerationOptions;
struct OutputConstraints;

// What a format type tells of its medium: the word that names it ("image"), that word with its
// article ("an image"), the kind of media a file of it holds, and the format a result takes when
// nothing names one. `medium<ImageFormat>.word` is "image".
template <class Format>
struct MediumFacts {
    std::string_view word;
    std::string_view withArticle;
    tamsel::platform::MediaKind kind;
    Format defaultFormat;
};

constexpr MediumFacts<ImageFormat> mediumOf(ImageFormat) {
    return {"image", "an image", tamsel::platform::MediaKind::image, ImageFormat::png};
}
constexpr MediumFacts<VideoFormat> mediumOf(VideoFormat) {
    return {"video", "a video", tamsel::platform::MediaKind::video, VideoFormat::mp4};
}
constexpr MediumFacts<AudioFormat> mediumOf(AudioFormat) {
    return {"audio", "an audio", tamsel::platform::MediaKind::audio, AudioFormat::mp3};
}

template <class Format>
inline constexpr MediumFacts<Format> medium = mediumOf(Format(typename Format::Value{}));

// The cases of an input or an output that hold one medium, the same for the three formats: its
// bytes in memory with their format, its address, or the file it was written to.
template <class Format>
struct MediaData {
    SharedBytes data;
    Format format;
    friend bool operator==(const MediaData&, const MediaData&) = default;
};

template <class Format>
struct MediaURL {
    URL url;
    friend bool operator==(const MediaURL&, const MediaURL&) = default;
};

template <class Format>
struct MediaFile {
    std::filesystem::path file;
    friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// The cases an input and an output share: a text, or one medium's bytes in memory, or the medium
// held elsewhere (`Reference`: an input's address, an output's file).
template <template <class> class Reference>
struct MediaCases {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    using ImageData = MediaData<ImageFormat>;
    using VideoData = MediaData<VideoFormat>;
    using AudioData = MediaData<AudioFormat>;
    using Value = std::variant<Text, ImageData, Reference<ImageFormat>, VideoData, Reference<VideoFormat>, AudioData,
                               Reference<AudioFormat>>;

    friend bool operator==(const MediaCases&, const MediaCases&) = default;
};

class PipelineInput : public MediaCases<MediaURL> {
public:
    template <class Case>
    requires std::is_constructible_v<Value, Case> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, PipelineInput>)PipelineInput(Case value)
        : value_(std::move(value)) {}  // NOLINT: each case converts

    // An input held elsewhere is at an address.
    using ImageURL = MediaURL<ImageFormat>;
    using VideoURL = MediaURL<VideoFormat>;
    using AudioURL = MediaURL<AudioFormat>;

    static PipelineInput text(std::string text) { return Text{std::move(text)}; }
    static PipelineInput imageData(SharedBytes data, ImageFormat format) { return ImageData{std::move(data), format}; }
    static PipelineInput imageURL(URL url) { return ImageURL{std::move(url)}; }
    static PipelineInput videoData(SharedBytes data, VideoFormat format) { return VideoData{std::move(data), format}; }
    static PipelineInput videoURL(URL url) { return VideoURL{std::move(url)}; }
    static PipelineInput audioData(SharedBytes data, AudioFormat format) { return AudioData{std::move(data), format}; }
    static PipelineInput audioURL(URL url) { return AudioURL{std::move(url)}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    // The format an inline input declares; nothing for every other case.
    std::optional<ImageFormat> imageFormat() const;
    std::optional<VideoFormat> videoFormat() const;
    std::optional<AudioFormat> audioFormat() const;

    // The absolute string of an image URL input; nothing otherwise (video and audio URLs too).
    std::optional<std::string> urlString() const;
    // An inline image as a data URL ("data:image/png;base64,…"), an image URL as its absolute
    // string, nothing for every other case. The bytes are not inspected.
    std::optional<std::string> imageString() const;

    // The case name with its payload in parentheses ("videoURL(https://…)", "imageData(3 bytes,
    // png)"), as error messages name an input of the wrong kind.
    std::string description() const;

    friend bool operator==(const PipelineInput&, const PipelineInput&) = default;

private:
    Value value_;
};

// imageString of each input that has one, in order; nothing when none has (never an empty list).
std::optional<std::vector<std::string>> imageStrings(const std::vector<PipelineInput>& inputs);

class PositionedImageReference {
public:
    // The position is kept within 0…1; NaN becomes 1.
    PositionedImageReference(PipelineInput image, double position);

    const PipelineInput& image() const { return image_; }
    double position() const { return position_; }

    friend bool operator==(const PositionedImageReference&, const PositionedImageReference&) = default;

private:
    PipelineInput image_;
    double position_;
};

struct InputBundle {
    std::vector<std::string> texts;
    std::vector<PipelineInput> images;
    std::vector<PipelineInput> videos;
    std::vector<PipelineInput> audios;
    std::vector<PositionedImageReference> positionedImages;

    bool isEmpty() const;
    bool hasText() const { return !texts.empty(); }
    bool hasImages() const { return !images.empty(); }
    bool hasVideos() const { return !videos.empty(); }
    bool hasAudios() const { return !audios.empty(); }
    bool hasPositionedImages() const { return !positionedImages.empty(); }

    // The texts joined by one line feed.
    std::string concatenatedText() const;

    // The non-zero counts as "2 texts, 1 image" (texts, images, positioned images, videos, audios),
    // or "no inputs".
    std::string summary() const;
    std::string description() const { return summary(); }

    friend bool operator==(const InputBundle&, const InputBundle&) = default;
};

// One result of a generation: text, or an image, video or audio clip held in memory (with its
// format) or written to a file. Bytes in memory are shared by the copies that the run's context,
// its events and its readers make.
class PipelineOutput : public MediaCases<MediaFile> {
public:
    // An output held elsewhere is a written file.
    using ImageFile = MediaFile<ImageFormat>;
    using VideoFile = MediaFile<VideoFormat>;
    using AudioFile = MediaFile<AudioFormat>;

    template <class Case>
    requires std::is_constructible_v<Value, Case> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, PipelineOutput>)PipelineOutput(Case value)
        : value_(std::move(value)) {}  // NOLINT: each case converts

    static PipelineOutput text(std::string text) { return Text{std::move(text)}; }
    static PipelineOutput imageData(SharedBytes data, ImageFormat format) { return ImageData{std::move(data), format}; }
    static PipelineOutput imageFile(std::filesystem::path file) { return ImageFile{std::move(file)}; }
    static PipelineOutput videoData(SharedBytes data, VideoFormat format) { return VideoData{std::move(data), format}; }
    static PipelineOutput videoFile(std::filesystem::path file) { return VideoFile{std::move(file)}; }
    static PipelineOutput audioData(SharedBytes data, AudioFormat format) { return AudioData{std::move(data), format}; }
    static PipelineOutput audioFile(std::filesystem::path file) { return AudioFile{std::move(file)}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    using Result = std::expected<PipelineOutput, PipelineError>;

    // --- results of a provider as outputs ---
    //
    // The kind of a raw result follows what the model produces: video when it can output video,
    // else image, else audio, else text. Without an output folder a media result stays in memory
    // with the kind's default format (mp4, png, mp3); with one it is written there as
    // "<prefix>-<UUID>.<extension>" and the output names the file. Text is never written. The
    // bytes are never inspected: the extension follows the format given. Writes are atomic, and a
    // prefix cannot name another folder (a "/" in it becomes "_").

    // Bytes that are not UTF-8 give the empty text for a text model.
    static Result saveOrReturn(const Bytes& data, const OutputConstraints& outputConstraints,
                               const GenerationOptions& options);
    // Strict standard base64 (no line breaks or spaces): else base64DecodingFailed.
    static Result saveOrReturnBase64(std::string_view text, const OutputConstraints& outputConstraints,
                                     const GenerationOptions& options);
    // Fetched straight into the folder for a media kind with a folder; into memory otherwise.
    static Result saveOrReturn(const URLRequest& request, const OutputConstraints& outputConstraints,
                               const GenerationOptions& options, std::stop_token stop);

    // One kind, the one of the given format (an ImageFormat, VideoFormat or AudioFormat).
    using AnyFormat = std::variant<ImageFormat, VideoFormat, AudioFormat>;
    static Result saveOrReturn(const Bytes& data, AnyFormat format, const GenerationOptions& options);
    static Result saveOrReturnBase64(std::string_view text, AnyFormat format, const GenerationOptions& options);
    static Result saveOrReturn(const URLRequest& request, AnyFormat format, const GenerationOptions& options,
                               std::stop_token stop);

    bool isImage() const { return as<ImageData>() || as<ImageFile>(); }
    bool isVideo() const { return as<VideoData>() || as<VideoFile>(); }
    bool isAudio() const { return as<AudioData>() || as<AudioFile>(); }

    friend bool operator==(const PipelineOutput&, const PipelineOutput&) = default;

private:
    Value value_;
};

}  // namespace tolms
