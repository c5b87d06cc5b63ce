#pragma once

// The Seedream image model, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class Seedream final : public CatalogueModel<Seedream> {
public:
    Seedream();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
