#pragma once

// The Flux Kontext Pro image model, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class FluxKontextPro final : public CatalogueModel<FluxKontextPro> {
public:
    FluxKontextPro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
