#pragma once

// The Kling 3.0 video models, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Kling3_0 final : public CatalogueModel<Kling3_0> {
public:
    Kling3_0();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "kwaivgi/kling-v3.0-std"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "kling-v3-std"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static std::optional<std::string> pollPath() { return "v1/ai/video/kling-v3"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Kling3_0Pro final : public CatalogueModel<Kling3_0Pro> {
public:
    Kling3_0Pro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "kwaivgi/kling-v3.0-pro"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "kling-v3-pro"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static std::optional<std::string> pollPath() { return "v1/ai/video/kling-v3"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
