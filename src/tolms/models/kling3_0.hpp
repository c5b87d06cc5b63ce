#pragma once

// The Kling 3.0 video models, run on Wavespeed and Freepik.

#include "tolms/models/model.hpp"

namespace tolms {

class Kling3_0 final : public CatalogueModel<Kling3_0> {
public:
    Kling3_0();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Kling3_0Pro final : public CatalogueModel<Kling3_0Pro> {
public:
    Kling3_0Pro();

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
