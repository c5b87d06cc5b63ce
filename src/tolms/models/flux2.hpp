#pragma once

// The Flux 2 image models, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class Flux2Pro final : public CatalogueModel<Flux2Pro> {
public:
    Flux2Pro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-pro"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "flux-2-pro"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Turbo final : public CatalogueModel<Flux2Turbo> {
public:
    Flux2Turbo();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-turbo"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "flux-2-turbo"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Klein final : public CatalogueModel<Flux2Klein> {
public:
    Flux2Klein();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-klein-4b"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "flux-2-klein"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
