#pragma once

// The Seedream image model, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class Seedream final : public CatalogueModel<Seedream> {
public:
    Seedream();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "bytedance/seedream-v4.5"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "seedream-v4-5"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
