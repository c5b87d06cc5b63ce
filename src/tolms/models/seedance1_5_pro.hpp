#pragma once

// The Seedance 1.5 Pro video model, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Seedance1_5Pro final : public CatalogueModel<Seedance1_5Pro> {
public:
    Seedance1_5Pro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "bytedance/seedance-v1.5-pro"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "seedance-1-5-pro"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
