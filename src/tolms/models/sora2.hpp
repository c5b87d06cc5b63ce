#pragma once

// The Sora 2 video models, run on OpenAI.

#include "tolms/models/model.hpp"

namespace tolms {

class Sora2 final : public CatalogueModel<Sora2> {
public:
    Sora2();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Sora2Pro final : public CatalogueModel<Sora2Pro> {
public:
    Sora2Pro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
