#pragma once

// The Flux 2 image models, run on Freepik and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class Flux2Pro final : public CatalogueModel<Flux2Pro> {
public:
    Flux2Pro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Turbo final : public CatalogueModel<Flux2Turbo> {
public:
    Flux2Turbo();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Klein final : public CatalogueModel<Flux2Klein> {
public:
    Flux2Klein();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
