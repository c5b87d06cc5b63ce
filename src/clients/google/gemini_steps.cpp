/*
 * Turns a job's input items into the first Gemini or Veo exchange. A step's make() splits the
 * items into one prompt and a list of images, and its interaction() later converts those images
 * and builds the request body. The generate-content steps share one builder, which leaves out
 * images that do not convert, whereas the Veo steps fail on the first such image. The size tables
 * serve the output a step announces before the service has answered. Nothing is sent from here;
 * the interaction is handed back for the interactor to run.
 */
#include "clients/google/gemini_steps.hpp"

#include <memory>
#include <utility>

#include "platform/try.hpp"
#include "tolms/core/inline_media.hpp"

namespace tamsel::clients {

namespace {

// The part's bytes, shared, encoded as base64 only while the request is sent.
tolms::InlineMedia inlineBase64(const tolms::SharedBytes& bytes) {
    return tolms::InlineMedia::base64(bytes.shared());
}

}  // namespace

StepSettings stepSettings(const MediaDimensionSettings& settings) {
    return {settings.geminiImageRatio(), settings.veoAspectRatio()};
}

using records::LLMError;
using records::Tolm;
using records::TolmsSpecification;

std::string promptText(const std::vector<Tolm>& items) {
    std::string prompt;
    bool first = true;
    for (const Tolm& item : items) {
        if (item.kind != Tolm::Kind::text) {
            continue;
        }
        // The flag, not an empty prompt, decides on the separator, so an empty first text still
        // counts as a line: "" followed by "a" gives a line feed and then "a".
        if (!first) {
            prompt += '\n';
        }
        prompt += item.dataRef;
        first = false;
    }
    return prompt;
}

// Order matters to the callers: the frame-based Veo step takes the first image as the start frame
// and the second as the end frame. The items are copied, so a step does not depend on the job's
// list staying alive.
std::vector<Tolm> imageInputs(const std::vector<Tolm>& items) {
    std::vector<Tolm> images;
    for (const Tolm& item : items) {
        if (item.kind == Tolm::Kind::image) {
            images.push_back(item);
        }
    }
    return images;
}

ExpectedOutput geminiImageOutput(GeminiImageRatio ratio) {
    const auto size = [](double width, double height) {
        return ExpectedOutput{records::Ruck::OutputKind::image, width, height};
    };
    // Width comes first, and mirrored ratios swap the same two numbers: 2:3 is 832 × 1248 and 3:2
    // is 1248 × 832. The sizes only approximate the named ratio; 1344 / 768 is 1.75, a little
    // under 16:9.
    switch (ratio) {
        case GeminiImageRatio::r1x1:
            return size(1024, 1024);
        case GeminiImageRatio::r2x3:
            return size(832, 1248);
        case GeminiImageRatio::r3x2:
            return size(1248, 832);
        case GeminiImageRatio::r3x4:
            return size(864, 1184);
        case GeminiImageRatio::r4x3:
            return size(1184, 864);
        case GeminiImageRatio::r4x5:
            return size(896, 1152);
        case GeminiImageRatio::r5x4:
            return size(1152, 896);
        case GeminiImageRatio::r9x16:
            return size(768, 1344);
        case GeminiImageRatio::r16x9:
            return size(1344, 768);
        case GeminiImageRatio::r21x9:
            return size(1536, 672);
    }
    // Reached only by a value outside the enumerators; it gets the square size.
    return size(1024, 1024);
}

ExpectedOutput veoOutput(GeminiVideoRatio ratio, VeoResolution resolution) {
    const double longSide = resolution == VeoResolution::r720p ? 1280 : 1920;
    const double shortSide = resolution == VeoResolution::r720p ? 720 : 1080;
    // Every ratio other than 16:9 is treated as upright: at 720p, 16:9 gives 1280 × 720 and the
    // other shape 720 × 1280.
    return ratio == GeminiVideoRatio::r16x9 ? ExpectedOutput{records::Ruck::OutputKind::video, longSide, shortSide}
                                            : ExpectedOutput{records::Ruck::OutputKind::video, shortSide, longSide};
}

std::expected<GeminiAPIInteraction, LLMError> standardGenerationInteraction(
    std::expected<std::string, LLMError> modelIdentifier,
    std::expected<tolms::GeminiGenerateContentRequest::GenerationConfig, LLMError> config, const std::string& prompt,
    const std::vector<Tolm>& images, const records::ImagePartConversion& imageParts) {
    // Both arguments arrive as results so that steps can pass their getters straight through. They
    // are unwrapped before any image is converted, and a model failure is reported ahead of a
    // configuration failure.
    std::string model = TAMSEL_TRY(std::move(modelIdentifier));
    auto generationConfig = TAMSEL_TRY(std::move(config));
    tolms::GeminiGenerateContentRequest::Content content{.role = "user", .parts = {}};
    content.parts.push_back({.text = prompt, .inlineData = std::nullopt, .fileData = std::nullopt});
    // Without a conversion the request goes out with the prompt alone; that is not an error here,
    // unlike in veoImageInline().
    if (imageParts) {
        for (const records::ImagePart& part : imageParts(images)) {
            content.parts.push_back({.text = std::nullopt,
                                     .inlineData = {{.mimeType = part.mimeType, .data = inlineBase64(part.data)}},
                                     .fileData = std::nullopt});
        }
    }
    tolms::GeminiGenerateContentRequest body{.contents = {std::move(content)},
                                             .generationConfig = std::move(generationConfig),
                                             .safetySettings = std::nullopt};
    return GeminiAPIInteractions::GenerateContent{std::move(model), std::move(body)};
}

// ---- Gemini 2.5 Flash ----

const TolmsSpecification& Gemini2_5Flash::GenerateText::inputSpecification() {
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const TolmsSpecification specification = TolmsSpecification::textsAndImages(
        TolmsSpecification::Rule::unlimited(), TolmsSpecification::Rule::atMost(3600));
    return specification;
}

std::expected<Gemini2_5Flash::GenerateText, LLMError> Gemini2_5Flash::GenerateText::make(const std::vector<Tolm>& items,
                                                                                         const StepSettings&) {
    // Text has no shape, so the settings go unused and the empty braces stand for the default
    // parameters.
    return GenerateText{{}, promptText(items), imageInputs(items)};
}

std::expected<GeminiAPIInteraction, LLMError> Gemini2_5Flash::GenerateText::interaction(
    const records::ImagePartConversion& imageParts) const {
    return standardGenerationInteraction(Model::modelIdentifier(), parameters.generationConfig(), prompt, images,
                                         imageParts);
}

// ---- Veo ----

int veoDurationSeconds(int requested) noexcept {
    // Examples: 3 becomes 4, 5 becomes 6, 7 and 20 become 8. Zero and negative lengths are caught
    // inside this branch and become 8 rather than 4.
    if (requested <= 4) {
        return requested > 0 ? 4 : kVeoFixedDurationSeconds;
    }
    return requested <= 6 ? 6 : 8;
}

std::expected<tolms::VeoImage, LLMError> veoImageInline(const Tolm& item,
                                                        const records::ImagePartConversion& imageParts) {
    if (item.kind != Tolm::Kind::image) {
        return std::unexpected(LLMError::promptPreparationFailed("Received non-image as image input"));
    }
    const std::vector<records::ImagePart> parts = imageParts ? imageParts({item}) : std::vector<records::ImagePart>{};
    // Empty covers two cases: no conversion was given, or the conversion produced nothing for this
    // item.
    if (parts.empty()) {
        return std::unexpected(LLMError::promptPreparationFailed("Could not convert image to image part"));
    }
    // The bytes travel inside the request, so no storage address is set. Only the first part is
    // used, since one item was asked for.
    return tolms::VeoImage{.bytesBase64Encoded = inlineBase64(parts.front().data),
                           .mimeType = parts.front().mimeType,
                           .gcsUri = std::nullopt};
}

const TolmsSpecification& VeoTextToVideoWithReferences::inputSpecification() {
    // Unlike the frame-based step, this one requires a text and at least one image. make() takes
    // the items as they come and does not count them against these rules.
    static const TolmsSpecification specification =
        TolmsSpecification::textsAndImages(TolmsSpecification::Rule::atLeast(1), TolmsSpecification::Rule::from(1, 3));
    return specification;
}

std::expected<VeoTextToVideoWithReferences, LLMError> VeoTextToVideoWithReferences::make(const std::vector<Tolm>& items,
                                                                                         const StepSettings& settings) {
    VeoTextToVideoWithReferences step;
    step.prompt = promptText(items);
    step.references = imageInputs(items);
    step.parameters.aspectRatio = settings.videoRatio;
    return step;
}

std::expected<GeminiAPIInteraction, LLMError> VeoTextToVideoWithReferences::interaction(
    const records::ImagePartConversion& imageParts) const {
    // This list hides the member of the same name, which is why the loop reads this->references.
    std::vector<tolms::GeminiVeo3Request::Instance::ReferenceImage> references;
    // The first reference that cannot be sent fails the request; none after it is converted.
    for (const Tolm& reference : this->references) {
        auto image = TAMSEL_TRY(veoImageInline(reference, imageParts));
        references.push_back({.image = std::move(image), .referenceType = "asset"});
    }
    tolms::GeminiVeo3Request::Instance instance;
    instance.prompt = prompt;
    instance.referenceImages = std::move(references);
    tolms::GeminiVeo3Request::Parameters wire = parameters.wire();
    // Must come after wire(), which fills in a length from the step's own duration: a duration of
    // 4 would otherwise go out as 4, while reference videos are made only at 8 seconds.
    wire.durationSeconds = kVeoFixedDurationSeconds;
    // The same name as Veo3_1::modelIdentifier() returns, written out again; moving to another
    // model means changing both. The inner braces hold a list of one instance, then the
    // parameters.
    return GeminiAPIInteractions::PredictLongRunning{std::string("veo-3.1-generate-preview"),
                                                     {{std::move(instance)}, std::move(wire)}};
}

}  // namespace tamsel::clients
