// Turning a provider's raw results into pipeline outputs: kept in memory, or written into the
// caller's output folder under a fresh name.

#include <algorithm>
#include <optional>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "tolms/constraints/output_constraints.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/pipeline/file_names.hpp"

namespace tolms {

namespace {

template <class Format>
struct Kind;

template <>
struct Kind<VideoFormat> {
    static constexpr tamsel::platform::MediaKind media = tamsel::platform::MediaKind::video;
    static constexpr std::string_view name = "a video";
    static constexpr VideoFormat defaultFormat = VideoFormat::mp4;
    static PipelineOutput data(Bytes bytes, VideoFormat format) {
        return PipelineOutput::videoData(std::move(bytes), format);
    }
    static PipelineOutput file(std::filesystem::path path) { return PipelineOutput::videoFile(std::move(path)); }
};

template <>
struct Kind<ImageFormat> {
    static constexpr tamsel::platform::MediaKind media = tamsel::platform::MediaKind::image;
    static constexpr std::string_view name = "an image";
    static constexpr ImageFormat defaultFormat = ImageFormat::png;
    static PipelineOutput data(Bytes bytes, ImageFormat format) {
        return PipelineOutput::imageData(std::move(bytes), format);
    }
    static PipelineOutput file(std::filesystem::path path) { return PipelineOutput::imageFile(std::move(path)); }
};

template <>
struct Kind<AudioFormat> {
    static constexpr tamsel::platform::MediaKind media = tamsel::platform::MediaKind::audio;
    static constexpr std::string_view name = "an audio";
    static constexpr AudioFormat defaultFormat = AudioFormat::mp3;
    static PipelineOutput data(Bytes bytes, AudioFormat format) {
        return PipelineOutput::audioData(std::move(bytes), format);
    }
    static PipelineOutput file(std::filesystem::path path) { return PipelineOutput::audioFile(std::move(path)); }
};

// "<prefix>-<UUID>.<extension>" inside the folder, whatever the prefix holds.
std::filesystem::path generatedFile(const std::filesystem::path& folder, const std::string& prefix,
                                    std::string_view extension) {
    return detail::fileInFolder(folder,
                                prefix + "-" + tamsel::platform::Uuid::random().text() + "." + std::string(extension));
}

template <class Format>
PipelineOutput::Result saveBytes(Bytes bytes, Format format, const GenerationOptions& options) {
    if (!options.outputDirectory) {
        return Kind<Format>::data(std::move(bytes), format);
    }
    const std::filesystem::path target =
        generatedFile(*options.outputDirectory, options.outputFilePrefix, format.fileExtension());
    if (auto written = tamsel::platform::writeFileAtomically(target, bytes); !written) {
        return std::unexpected(
            PipelineError(PipelineError::FileWriteFailed{target.string(), written.error().errorCode().message()}));
    }
    return Kind<Format>::file(target);
}

[[nodiscard]] std::expected<Bytes, PipelineError> decodeBase64(std::string_view text) {
    auto bytes = tamsel::platform::base64DecodeToString(text);
    if (!bytes) {
        return std::unexpected(PipelineError(PipelineError::Base64DecodingFailed{}));
    }
    return std::move(*bytes);
}

template <class Format>
PipelineOutput::Result saveBase64(std::string_view text, Format format, const GenerationOptions& options) {
    auto bytes = TAMSEL_TRY(decodeBase64(text));
    return saveBytes(std::move(bytes), format, options);
}

// A download must hold the kind of media asked for: a server that answers 200 with something else
// (a captive portal's page, a JSON error) gives no output. The address is named without its query,
// which may carry a signature.
template <class Format>
[[nodiscard]] std::expected<void, PipelineError> checkContent(const tamsel::platform::MediaType* content,
                                                              const URLRequest& request) {
    if (content != nullptr && content->kind == Kind<Format>::media) {
        return {};
    }
    std::string address = request.url ? request.url->absoluteString() : std::string("unknown");
    address.erase(std::min(address.find_first_of("?#"), address.size()));
    return std::unexpected(PipelineError(
        PipelineError::DownloadFailed{std::move(address), "the answer is not " + std::string(Kind<Format>::name)}));
}

[[nodiscard]] std::expected<Bytes, PipelineError> fetch(const URLRequest& request, std::stop_token stop) {
    return tamsel::platform::transformError<PipelineError>(HTTP::send(request, std::move(stop)));
}

template <class Format>
PipelineOutput::Result saveRequest(const URLRequest& request, Format format, const GenerationOptions& options,
                                   std::stop_token stop) {
    if (!options.outputDirectory) {
        auto bytes = TAMSEL_TRY(fetch(request, std::move(stop)));
        TAMSEL_TRY(checkContent<Format>(tamsel::platform::mediaTypeOfContent(bytes), request));
        return Kind<Format>::data(std::move(bytes), format);
    }
    const std::filesystem::path target =
        generatedFile(*options.outputDirectory, options.outputFilePrefix, format.fileExtension());
    auto downloaded = TAMSEL_TRY_OR(HTTP::download(request, target, std::move(stop)), PipelineError);
    if (auto checked = checkContent<Format>(tamsel::platform::mediaTypeOfFile(downloaded), request); !checked) {
        std::error_code ignored;
        std::filesystem::remove(downloaded, ignored);
        return std::unexpected(std::move(checked.error()));
    }
    return Kind<Format>::file(downloaded);
}

enum class MediaKind { video, image, audio };

std::optional<MediaKind> mediaKind(const OutputConstraints& constraints) {
    if (constraints.canOutputVideo()) {
        return MediaKind::video;
    }
    if (constraints.canOutputImage()) {
        return MediaKind::image;
    }
    if (constraints.canOutputAudio()) {
        return MediaKind::audio;
    }
    return std::nullopt;
}

}  // namespace

PipelineOutput::Result PipelineOutput::saveOrReturn(const Bytes& data, const OutputConstraints& outputConstraints,
                                                    const GenerationOptions& options) {
    if (const std::optional<MediaKind> kind = mediaKind(outputConstraints)) {
        switch (*kind) {
            case MediaKind::video:
                return saveBytes(data, Kind<VideoFormat>::defaultFormat, options);
            case MediaKind::image:
                return saveBytes(data, Kind<ImageFormat>::defaultFormat, options);
            case MediaKind::audio:
                return saveBytes(data, Kind<AudioFormat>::defaultFormat, options);
        }
    }
    return PipelineOutput::text(tamsel::platform::isValidUtf8(data) ? data : std::string());
}

PipelineOutput::Result PipelineOutput::saveOrReturnBase64(std::string_view text,
                                                          const OutputConstraints& outputConstraints,
                                                          const GenerationOptions& options) {
    auto bytes = TAMSEL_TRY(decodeBase64(text));
    return saveOrReturn(bytes, outputConstraints, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturn(const URLRequest& request,
                                                    const OutputConstraints& outputConstraints,
                                                    const GenerationOptions& options, std::stop_token stop) {
    const std::optional<MediaKind> kind = mediaKind(outputConstraints);
    if (kind) {
        switch (*kind) {
            case MediaKind::video:
                return saveRequest(request, Kind<VideoFormat>::defaultFormat, options, stop);
            case MediaKind::image:
                return saveRequest(request, Kind<ImageFormat>::defaultFormat, options, stop);
            case MediaKind::audio:
                return saveRequest(request, Kind<AudioFormat>::defaultFormat, options, stop);
        }
    }
    auto bytes = TAMSEL_TRY(fetch(request, std::move(stop)));
    return saveOrReturn(bytes, outputConstraints, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnVideo(const Bytes& data, VideoFormat format,
                                                         const GenerationOptions& options) {
    return saveBytes(data, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnVideoBase64(std::string_view text, VideoFormat format,
                                                               const GenerationOptions& options) {
    return saveBase64(text, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnVideo(const URLRequest& request, VideoFormat format,
                                                         const GenerationOptions& options, std::stop_token stop) {
    return saveRequest(request, format, options, std::move(stop));
}

PipelineOutput::Result PipelineOutput::saveOrReturnImage(const Bytes& data, ImageFormat format,
                                                         const GenerationOptions& options) {
    return saveBytes(data, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnImageBase64(std::string_view text, ImageFormat format,
                                                               const GenerationOptions& options) {
    return saveBase64(text, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnImage(const URLRequest& request, ImageFormat format,
                                                         const GenerationOptions& options, std::stop_token stop) {
    return saveRequest(request, format, options, std::move(stop));
}

PipelineOutput::Result PipelineOutput::saveOrReturnAudio(const Bytes& data, AudioFormat format,
                                                         const GenerationOptions& options) {
    return saveBytes(data, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnAudioBase64(std::string_view text, AudioFormat format,
                                                               const GenerationOptions& options) {
    return saveBase64(text, format, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturnAudio(const URLRequest& request, AudioFormat format,
                                                         const GenerationOptions& options, std::stop_token stop) {
    return saveRequest(request, format, options, std::move(stop));
}

}  // namespace tolms
