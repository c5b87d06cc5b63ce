#pragma once

// A model parameter record that names a preferred output size. The pipeline finds it in
// GenerationOptions::modelParameters through this interface, whatever the record's own type, and
// the catalogue's parameter records implement it.

#include <cstdint>
#include <optional>

#include "tolms/core/media.hpp"

namespace tolms {

class ResolutionProviding {
public:
    struct PreferredResolution {
        std::int64_t width = 0;
        std::int64_t height = 0;
        AspectRatio aspectRatio;
    };

    virtual ~ResolutionProviding() = default;
    virtual std::optional<PreferredResolution> preferredResolution() const = 0;
};

}  // namespace tolms
