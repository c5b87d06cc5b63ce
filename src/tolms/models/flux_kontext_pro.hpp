#pragma once

// The Flux Kontext Pro image model, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class FluxKontextPro final : public CatalogueModel<FluxKontextPro> {
public:
    FluxKontextPro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-kontext-pro"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "flux-kontext-pro"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
