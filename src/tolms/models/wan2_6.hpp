#pragma once

// The Wan 2.6 video model, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Wan2_6 final : public CatalogueModel<Wan2_6> {
public:
    Wan2_6();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "alibaba/wan-2.6"; }
    };
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "wan-v2-6"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
