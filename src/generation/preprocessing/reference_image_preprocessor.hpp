#pragma once

// Before a video job runs, the providers that take reference images at a fixed frame size (Sora,
// Runway, and Veo for a transition) get every image input drawn at that size. The preprocessor
// picks the size from the user's media settings, normalises each image Tolm through the
// normaliser's cache in the workspace's "assets/processed" folder, points the Tolm at the drawn
// file and records one step per image; an image that cannot be drawn stays as it was and its step
// says why.
//
//   auto configuration = ReferenceImagePreprocessor::configuration(ruck, settings);  // main thread
//   auto changed = ReferenceImagePreprocessor::preprocess(items, workspace, ruck, background,
//                                                         configuration);            // any thread

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "clients/google/media_dimension_settings.hpp"
#include "generation/preprocessing/reference_image_normalizer.hpp"
#include "platform/atomic_file.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::generation {

struct ReferenceImagePreprocessor {
    ReferenceImagePreprocessor() = delete;

    // Where a job's references go: the provider's label recorded in every step, the frame size in
    // pixels and the user's fit policy.
    struct Configuration {
        std::string provider;  // "openai.sora", "runway" or "gemini"
        clients::MediaSize targetSize;
        ReferenceImageNormalizer::FitPolicy policy = ReferenceImageNormalizer::FitPolicy::fill;

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // The changed items, in their order, and one step per image item.
    struct Result {
        std::vector<records::Tolm> tolms;
        std::vector<records::PreprocessingStep> steps;
    };

    // The target of the job's provider as the settings pick it now; nothing for a provider (or a
    // Gemini job that is no transition) whose references go as they are. Main thread: the
    // settings live there. Take it when the job is made and hand it to preprocess().
    static std::optional<Configuration> configuration(const records::Ruck& ruck,
                                                      const clients::MediaDimensionSettings& settings);

    // Whether the job has anything to normalise: a video job with at least one image item.
    static bool appliesTo(const std::vector<records::Tolm>& tolms, const records::Ruck& ruck);

    // Nothing when there is nothing to change: the job is none appliesTo takes, or no
    // configuration. Fails only when the cache folder cannot be created, before any item is
    // touched. Blocks on image work and files: run it off the main thread.
    [[nodiscard]] static std::expected<std::optional<Result>, platform::FileError> preprocess(
        const std::vector<records::Tolm>& tolms, const workspace::Workspace& workspace, const records::Ruck& ruck,
        records::PreprocessingBackgroundMode background, const std::optional<Configuration>& configuration);
};

}  // namespace tamsel::generation
