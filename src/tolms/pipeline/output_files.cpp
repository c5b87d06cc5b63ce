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

// "<prefix>-<UUID>.<extension>" inside the folder, whatever the prefix holds.
std::filesystem::path generatedFile(const std::filesystem::path& folder, const std::string& prefix,
                                    std::string_view extension) {
    return detail::fileInFolder(folder,
                                prefix + "-" + tamsel::platform::Uuid::random().text() + "." + std::string(extension));
}

template <class Format>
PipelineOutput::Result saveBytes(Bytes bytes, Format format, const GenerationOptions& options) {
    if (!options.outputDirectory) {
        return PipelineOutput(MediaData<Format>{std::move(bytes), format});
    }
    const std::filesystem::path target =
        generatedFile(*options.outputDirectory, options.outputFilePrefix, format.fileExtension());
    if (auto written = tamsel::platform::writeFileAtomically(target, bytes); !written) {
        return std::unexpected(
            PipelineError(PipelineError::FileWriteFailed{target.string(), written.error().errorCode().message()}));
    }
    return PipelineOutput(MediaFile<Format>{target});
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
    if (content != nullptr && content->kind == medium<Format>.kind) {
        return {};
    }
    std::string address = request.url ? request.url->absoluteString() : std::string("unknown");
    address.erase(std::min(address.find_first_of("?#"), address.size()));
    return std::unexpected(PipelineError(PipelineError::DownloadFailed{
        std::move(address), "the answer is not " + std::string(medium<Format>.withArticle)}));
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
        return PipelineOutput(MediaData<Format>{std::move(bytes), format});
    }
    const std::filesystem::path target =
        generatedFile(*options.outputDirectory, options.outputFilePrefix, format.fileExtension());
    auto downloaded = TAMSEL_TRY_OR(HTTP::download(request, target, std::move(stop)), PipelineError);
    if (auto checked = checkContent<Format>(tamsel::platform::mediaTypeOfFile(downloaded), request); !checked) {
        std::error_code ignored;
        std::filesystem::remove(downloaded, ignored);
        return std::unexpected(std::move(checked.error()));
    }
    return PipelineOutput(MediaFile<Format>{downloaded});
}

// The default format of the kind a model produces: video when it can output video, else image,
// else audio; nothing for a text model.
std::optional<PipelineOutput::AnyFormat> defaultFormat(const OutputConstraints& constraints) {
    if (constraints.canOutputVideo()) {
        return medium<VideoFormat>.defaultFormat;
    }
    if (constraints.canOutputImage()) {
        return medium<ImageFormat>.defaultFormat;
    }
    if (constraints.canOutputAudio()) {
        return medium<AudioFormat>.defaultFormat;
    }
    return std::nullopt;
}

}  // namespace

PipelineOutput::Result PipelineOutput::saveOrReturn(const Bytes& data, const OutputConstraints& outputConstraints,
                                                    const GenerationOptions& options) {
    if (const auto format = defaultFormat(outputConstraints)) {
        return saveOrReturn(data, *format, options);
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
    if (const auto format = defaultFormat(outputConstraints)) {
        return saveOrReturn(request, *format, options, std::move(stop));
    }
    auto bytes = TAMSEL_TRY(fetch(request, std::move(stop)));
    return saveOrReturn(bytes, outputConstraints, options);
}

PipelineOutput::Result PipelineOutput::saveOrReturn(const Bytes& data, AnyFormat format,
                                                    const GenerationOptions& options) {
    return std::visit([&](auto kind) { return saveBytes(data, kind, options); }, format);
}

PipelineOutput::Result PipelineOutput::saveOrReturnBase64(std::string_view text, AnyFormat format,
                                                          const GenerationOptions& options) {
    return std::visit([&](auto kind) { return saveBase64(text, kind, options); }, format);
}

PipelineOutput::Result PipelineOutput::saveOrReturn(const URLRequest& request, AnyFormat format,
                                                    const GenerationOptions& options, std::stop_token stop) {
    return std::visit([&](auto kind) { return saveRequest(request, kind, options, std::move(stop)); }, format);
}

}  // namespace tolms
