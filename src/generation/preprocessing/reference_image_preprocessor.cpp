#include "generation/preprocessing/reference_image_preprocessor.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "jobs/video_ruck_parameters.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::generation {
namespace {

namespace keys = records::preprocessing_keys;
using jobs::videoParameters;
using jobs::VideoRuckParameters;
using records::PreprocessingStage;
using records::PreprocessingStep;
using records::Tolm;

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "ReferenceImagePreprocessor");
    return instance;
}

clients::MediaSize mediaSize(std::pair<int, int> dimensions) {
    return {static_cast<double>(dimensions.first), static_cast<double>(dimensions.second)};
}

std::string describe(const ReferenceImageNormalizer::Failure& failure) {
    if (const auto* error = std::get_if<ReferenceImageNormalizerError>(&failure)) {
        return std::string(message(*error));
    }
    return std::get<platform::FileError>(failure).message();
}

// A size as the whole number of pixels the normaliser draws, in decimal.
std::string wholeNumber(double value) {
    return std::to_string(static_cast<long long>(value));
}

}  // namespace

std::optional<ReferenceImagePreprocessor::Configuration> ReferenceImagePreprocessor::configuration(
    const records::Ruck& ruck, const clients::MediaDimensionSettings& settings) {
    const VideoRuckParameters parameters = videoParameters(ruck);
    const bool transition = parameters.forceDualImage || parameters.forceTripleImage;
    const auto policy = settings.selectedReferenceFitPolicy().get();
    switch (ruck.provider) {
        case records::Ruck::Provider::openAI: {
            static constexpr std::array kSizes{clients::SoraVideoSize::landscape1280x720,
                                               clients::SoraVideoSize::portrait720x1280};
            return Configuration{"openai.sora", settings.soraSize(kSizes), policy};
        }
        case records::Ruck::Provider::runway:
            return Configuration{"runway",
                                 transition ? mediaSize(clients::dimensions(settings.runwayTransitionRatio()))
                                            : mediaSize(clients::dimensions(settings.runwayGen4Ratio())),
                                 policy};
        case records::Ruck::Provider::gemini:
            if (!transition) {
                return std::nullopt;
            }
            return Configuration{"gemini",
                                 settings.veoAspectRatio() == clients::GeminiVideoRatio::r16x9
                                     ? clients::MediaSize{1280, 720}
                                     : clients::MediaSize{720, 1280},
                                 policy};
        case records::Ruck::Provider::waveSpeed:
        case records::Ruck::Provider::compose:
        case records::Ruck::Provider::screenshot:
            return std::nullopt;
    }
    return std::nullopt;
}

bool ReferenceImagePreprocessor::appliesTo(const std::vector<Tolm>& tolms, const records::Ruck& ruck) {
    return ruck.outputKind == records::Ruck::OutputKind::video &&
           std::ranges::any_of(tolms, [](const Tolm& tolm) { return tolm.kind == Tolm::Kind::image; });
}

std::expected<std::optional<ReferenceImagePreprocessor::Result>, platform::FileError>
ReferenceImagePreprocessor::preprocess(const std::vector<Tolm>& tolms, const workspace::Workspace& workspace,
                                       const records::Ruck& ruck, records::PreprocessingBackgroundMode background,
                                       const std::optional<Configuration>& configuration) {
    if (!appliesTo(tolms, ruck) || !configuration) {
        return std::nullopt;
    }
    const std::filesystem::path cacheDirectory = workspace.assetsFolder() / "processed";
    TAMSEL_TRY(platform::createDirectoryIfNeeded(cacheDirectory));

    Result result;
    result.tolms.reserve(tolms.size());
    const std::optional<workspace::Workspace> lookIn = workspace;
    for (const Tolm& tolm : tolms) {
        if (tolm.kind != Tolm::Kind::image) {
            result.tolms.push_back(tolm);
            continue;
        }
        std::expected<ReferenceImageNormalizer::NormalizedReferenceImage, ReferenceImageNormalizer::Failure>
            normalized = std::unexpected(ReferenceImageNormalizerError::unsupportedSource);
        if (auto reference = ReferenceImageNormalizer::loadReference(tolm, lookIn); !reference) {
            normalized = std::unexpected(reference.error());
        } else {
            normalized =
                ReferenceImageNormalizer::normalize(*reference, configuration->policy, background, cacheDirectory,
                                                    configuration->targetSize.width, configuration->targetSize.height);
        }
        if (!normalized) {
            const std::string reason = describe(normalized.error());
            logger().error("Video normalization failed for tolm " + tolm.id.text() + ": " + reason);
            result.tolms.push_back(tolm);
            result.steps.push_back(
                {PreprocessingStage::imageNormalize,
                 {{std::string(keys::provider), configuration->provider}, {std::string(keys::error), reason}}});
            continue;
        }
        const auto entries = normalized->metadataEntries();
        const std::string fileURL = ReferenceImageNormalizer::referenceURL(normalized->fileURL.string());

        Tolm changed = tolm;
        changed.meta[records::metaKey::kFileURL] = fileURL;
        changed.meta[records::metaKey::kPreprocessingFileURL] = fileURL;
        changed.meta[records::metaKey::kMime] = normalized->mimeType;
        changed.meta[records::metaKey::kAssetMimeType] = normalized->mimeType;
        for (const auto& [key, value] : entries) {
            changed.meta[key] = value;
        }
        result.tolms.push_back(std::move(changed));

        PreprocessingStep step{PreprocessingStage::imageNormalize, {}};
        step.metadata.insert(entries.begin(), entries.end());
        step.metadata[std::string(keys::provider)] = configuration->provider;
        step.metadata[std::string(keys::targetWidth)] = wholeNumber(configuration->targetSize.width);
        step.metadata[std::string(keys::targetHeight)] = wholeNumber(configuration->targetSize.height);
        step.metadata[std::string(keys::policy)] = std::string(platform::rawValue(configuration->policy));
        result.steps.push_back(std::move(step));
    }
    return result;
}

}  // namespace tamsel::generation
