#pragma once

// The model steps of the Gemini and Veo models: what input items a step accepts, the output it
// announces while a job runs, its model, and how it turns the job's items into the first exchange
// of the Gemini client.
//
// Every step type answers, as static members:
//   inputSpecification()           the items it accepts
//   expectedOutput(settings)       the kind and size it announces
//   Model                          its model type: modelIdentifier() and displayName
//   make(items, settings)          the step for a job's input items, or an LLMError
// and every step value gives interaction(imageParts): the exchange, or an LLMError. The job reads
// the user's aspect-ratio choice (on the main thread) into StepSettings before it asks.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clients/google/gemini_interactor.hpp"
#include "clients/google/gemini_vocabulary.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/tolm.hpp"
#include "records/tolms_specification.hpp"
#include "tolms/wire/veo_prediction.hpp"

namespace tamsel::clients {

// The shapes the user chose, as the Gemini image and Veo models name them.
struct StepSettings {
    GeminiImageRatio imageRatio = GeminiImageRatio::r1x1;
    GeminiVideoRatio videoRatio = GeminiVideoRatio::r16x9;
};

// The Gemini and Veo ratios the settings pick for the user's shape now; main thread.
StepSettings stepSettings(const MediaDimensionSettings& settings);

struct ExpectedOutput {
    records::Ruck::OutputKind kind = records::Ruck::OutputKind::text;
    double width = 0;
    double height = 0;

    friend bool operator==(const ExpectedOutput&, const ExpectedOutput&) = default;
};

// The texts of the text items, in order, joined with a line feed; "" without text items.
std::string promptText(const std::vector<records::Tolm>& items);
// The image items, in order.
std::vector<records::Tolm> imageInputs(const std::vector<records::Tolm>& items);

// The size an image model gives for a ratio ("16:9" is 1344 × 768).
ExpectedOutput geminiImageOutput(GeminiImageRatio ratio);

// ---- Gemini generate-content steps ----

// The one request builder of the generate-content steps: the prompt as the first part (also when
// empty), then every image that converts, inline; one content of role "user".
[[nodiscard]] std::expected<GeminiAPIInteraction, records::LLMError> standardGenerationInteraction(
    std::expected<std::string, records::LLMError> modelIdentifier,
    std::expected<tolms::GeminiGenerateContentRequest::GenerationConfig, records::LLMError> config,
    const std::string& prompt, const std::vector<records::Tolm>& images,
    const records::ImagePartConversion& imageParts);

struct Gemini2_5Flash {
    [[nodiscard]] static std::expected<std::string, records::LLMError> modelIdentifier() { return "gemini-2.5-flash"; }
    static constexpr std::string_view displayName = "Gemini 2.5 Flash";

    struct Parameters {
        [[nodiscard]] std::expected<tolms::GeminiGenerateContentRequest::GenerationConfig, records::LLMError>
        generationConfig() const {
            return tolms::GeminiGenerateContentRequest::GenerationConfig{};
        }
    };

    // Text from a prompt and any images.
    struct GenerateText {
        using Model = Gemini2_5Flash;

        Parameters parameters;
        std::string prompt;
        std::vector<records::Tolm> images;

        static const records::TolmsSpecification& inputSpecification();
        static ExpectedOutput expectedOutput(const StepSettings&) {
            return {records::Ruck::OutputKind::text, 1200, 800};
        }
        [[nodiscard]] static std::expected<GenerateText, records::LLMError> make(
            const std::vector<records::Tolm>& items, const StepSettings& settings);
        [[nodiscard]] std::expected<GeminiAPIInteraction, records::LLMError> interaction(
            const records::ImagePartConversion& imageParts) const;
    };
};

// The parameters and step shared by the two image models.
template <class M>
struct GeminiImageParameters {
    GeminiImageRatio aspectRatio = GeminiImageRatio::r1x1;

    [[nodiscard]] std::expected<tolms::GeminiGenerateContentRequest::GenerationConfig, records::LLMError>
    generationConfig() const {
        tolms::GeminiGenerateContentRequest::GenerationConfig config;
        config.responseModalities = std::vector<std::string>{"IMAGE"};
        config.imageConfig = tolms::GeminiGenerateContentRequest::ImageConfig{
            .aspectRatio = std::string(platform::rawValue(aspectRatio)), .imageSize = std::nullopt};
        return config;
    }
};

template <class M>
struct GeminiGenerateImage {
    using Model = M;

    GeminiImageParameters<M> parameters;
    std::string prompt;
    std::vector<records::Tolm> images;

    static const records::TolmsSpecification& inputSpecification() {
        static const records::TolmsSpecification specification =
            records::TolmsSpecification::textsAndImages(records::TolmsSpecification::Rule::unlimited(),
                                                        records::TolmsSpecification::Rule::atMost(M::maximumImages));
        return specification;
    }
    static ExpectedOutput expectedOutput(const StepSettings& settings) {
        return geminiImageOutput(settings.imageRatio);
    }
    [[nodiscard]] static std::expected<GeminiGenerateImage, records::LLMError> make(
        const std::vector<records::Tolm>& items, const StepSettings& settings) {
        return GeminiGenerateImage{{settings.imageRatio}, promptText(items), imageInputs(items)};
    }
    [[nodiscard]] std::expected<GeminiAPIInteraction, records::LLMError> interaction(
        const records::ImagePartConversion& imageParts) const {
        return standardGenerationInteraction(M::modelIdentifier(), parameters.generationConfig(), prompt, images,
                                             imageParts);
    }
};

struct Gemini2_5FlashImage {
    [[nodiscard]] static std::expected<std::string, records::LLMError> modelIdentifier() {
        return "gemini-2.5-flash-image";
    }
    static constexpr std::string_view displayName = "Nano Banana";
    static constexpr std::size_t maximumImages = 4;
    using GenerateImage = GeminiGenerateImage<Gemini2_5FlashImage>;
};

struct Gemini3ProImage {
    [[nodiscard]] static std::expected<std::string, records::LLMError> modelIdentifier() {
        return "gemini-3-pro-image-preview";
    }
    static constexpr std::string_view displayName = "Nano Banana Pro";
    static constexpr std::size_t maximumImages = 14;
    using GenerateImage = GeminiGenerateImage<Gemini3ProImage>;
};

// ---- Veo steps ----

enum class VeoResolution { r720p, r1080p };

constexpr auto enumCases(VeoResolution) {
    return std::array{
        std::pair{VeoResolution::r720p, std::string_view("720p")},
        std::pair{VeoResolution::r1080p, std::string_view("1080p")},
    };
}

// The size a Veo video of that shape and resolution has.
ExpectedOutput veoOutput(GeminiVideoRatio ratio, VeoResolution resolution);

// One item as the inline image of a Veo request; fails for an item that is no image or whose bytes
// cannot be had.
[[nodiscard]] std::expected<tolms::VeoImage, records::LLMError> veoImageInline(
    const records::Tolm& item, const records::ImagePartConversion& imageParts);

// Veo 3.1 makes videos of 4, 6 or 8 seconds: a shorter length goes up to the next of them, a longer
// one, or one that is no length at all, is 8.
int veoDurationSeconds(int requested) noexcept;

// The only length Veo makes when it moves between two given frames or follows reference images.
inline constexpr int kVeoFixedDurationSeconds = 8;

template <class M>
struct VeoParameters {
    std::optional<std::string> negativePrompt;
    GeminiVideoRatio aspectRatio = GeminiVideoRatio::r16x9;
    VeoResolution resolution = VeoResolution::r720p;
    int duration = 8;

    // The ratio, the length as Veo makes it and a negative prompt go out; the service picks the
    // resolution.
    tolms::GeminiVeo3Request::Parameters wire() const {
        tolms::GeminiVeo3Request::Parameters parameters;
        parameters.aspectRatio = std::string(platform::rawValue(aspectRatio));
        parameters.durationSeconds = veoDurationSeconds(duration);
        parameters.negativePrompt = negativePrompt;
        return parameters;
    }
};

// A video from an optional start frame to an optional end frame.
template <class M>
struct VeoTextToVideo {
    using Model = M;

    struct StartFrame {
        records::Tolm startFrame;
    };
    struct StartAndEndFrames {
        records::Tolm startFrame;
        records::Tolm endFrame;
    };
    struct NoFrames {};
    using FrameConfiguration = std::variant<StartFrame, StartAndEndFrames, NoFrames>;

    VeoParameters<M> parameters;
    std::optional<std::string> prompt;
    FrameConfiguration frames = NoFrames{};

    static records::TolmsSpecification inputSpecification() {
        return records::TolmsSpecification::textsAndImages(records::TolmsSpecification::Rule::unlimited(),
                                                           records::TolmsSpecification::Rule::atMost(2));
    }
    static ExpectedOutput expectedOutput(const StepSettings& settings) {
        return veoOutput(settings.videoRatio, VeoResolution::r720p);
    }
    [[nodiscard]] static std::expected<VeoTextToVideo, records::LLMError> make(const std::vector<records::Tolm>& items,
                                                                               const StepSettings& settings) {
        std::vector<records::Tolm> images = imageInputs(items);
        if (images.size() > 2) {
            return std::unexpected(records::LLMError::promptPreparationFailed(
                "too many images provided; only start frame and end frame are allowed"));
        }
        VeoTextToVideo step;
        step.prompt = promptText(items);
        step.parameters.aspectRatio = settings.videoRatio;
        if (images.size() == 1) {
            step.frames = StartFrame{std::move(images[0])};
        } else if (images.size() == 2) {
            step.frames = StartAndEndFrames{std::move(images[0]), std::move(images[1])};
        }
        return step;
    }
    [[nodiscard]] std::expected<GeminiAPIInteraction, records::LLMError> interaction(
        const records::ImagePartConversion& imageParts) const {
        auto model = TAMSEL_TRY(M::modelIdentifier());
        tolms::GeminiVeo3Request::Instance instance;
        instance.prompt = prompt.value_or("");
        if (const auto* start = std::get_if<StartFrame>(&frames)) {
            auto image = TAMSEL_TRY(veoImageInline(start->startFrame, imageParts));
            instance.image = std::move(image);
        } else if (const auto* both = std::get_if<StartAndEndFrames>(&frames)) {
            auto first = TAMSEL_TRY(veoImageInline(both->startFrame, imageParts));
            auto last = TAMSEL_TRY(veoImageInline(both->endFrame, imageParts));
            instance.image = std::move(first);
            instance.lastFrame = std::move(last);
        }
        tolms::GeminiVeo3Request::Parameters wire = parameters.wire();
        if (std::holds_alternative<StartAndEndFrames>(frames)) {
            wire.durationSeconds = kVeoFixedDurationSeconds;
        }
        return GeminiAPIInteractions::PredictLongRunning{model, {{std::move(instance)}, std::move(wire)}};
    }
};

// A video that uses one to three reference images; always on the full Veo 3.1 model.
struct VeoTextToVideoWithReferences;

struct Veo3_1 {
    [[nodiscard]] static std::expected<std::string, records::LLMError> modelIdentifier() {
        return "veo-3.1-generate-preview";
    }
    static constexpr std::string_view displayName = "Veo 3.1";
    using Resolution = VeoResolution;
    template <class M>
    using GenericParameters = VeoParameters<M>;
    template <class M>
    using GenericTextToVideo = VeoTextToVideo<M>;
    using TextToVideoWithReferences = VeoTextToVideoWithReferences;
};

struct Veo3_1Fast {
    [[nodiscard]] static std::expected<std::string, records::LLMError> modelIdentifier() {
        return "veo-3.1-fast-generate-preview";
    }
    static constexpr std::string_view displayName = "Veo 3.1 Fast";
};

struct VeoTextToVideoWithReferences {
    using Model = Veo3_1;

    VeoParameters<Veo3_1> parameters;
    std::string prompt;
    std::vector<records::Tolm> references;

    static const records::TolmsSpecification& inputSpecification();
    static ExpectedOutput expectedOutput(const StepSettings& settings) {
        return veoOutput(settings.videoRatio, VeoResolution::r720p);
    }
    [[nodiscard]] static std::expected<VeoTextToVideoWithReferences, records::LLMError> make(
        const std::vector<records::Tolm>& items, const StepSettings& settings);
    [[nodiscard]] std::expected<GeminiAPIInteraction, records::LLMError> interaction(
        const records::ImagePartConversion& imageParts) const;
};

// Runs a step's exchange to its outputs.
template <class Step>
[[nodiscard]] std::expected<std::vector<RuckStepOutput>, GeminiFailure> perform(
    const GeminiAPIInteractor& interactor, const Step& step, const records::ImagePartConversion& imageParts,
    std::stop_token stop = {}) {
    auto interaction = step.interaction(imageParts);
    if (!interaction) {
        return std::unexpected<GeminiFailure>(std::in_place, std::in_place_index<0>, std::move(interaction.error()));
    }
    return interactor.send(std::move(*interaction), std::move(stop));
}

}  // namespace tamsel::clients
