#pragma once

// The Runway Gen-4 image models, run on Runway.

#include "tolms/models/model.hpp"

namespace tolms {

class Gen4Image final : public CatalogueModel<Gen4Image> {
public:
    Gen4Image();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Gen4ImageTurbo final : public CatalogueModel<Gen4ImageTurbo> {
public:
    Gen4ImageTurbo();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
