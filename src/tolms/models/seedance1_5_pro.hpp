#pragma once

// The Seedance 1.5 Pro video model, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Seedance1_5Pro final : public CatalogueModel<Seedance1_5Pro> {
public:
    Seedance1_5Pro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
