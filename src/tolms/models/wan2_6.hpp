#pragma once

// The Wan 2.6 video model, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Wan2_6 final : public CatalogueModel<Wan2_6> {
public:
    Wan2_6();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
