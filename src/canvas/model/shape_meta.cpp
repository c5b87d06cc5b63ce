#include "canvas/model/shape_meta.hpp"

#include "canvas/model/shape_decoding.hpp"

namespace tamsel::canvas {

TldrawShapeMeta TldrawShapeMeta::fromDictionary(const nlohmann::json* meta) {
    return decoding::metaFrom(meta != nullptr ? std::optional(platform::DocumentNode(*meta)) : std::nullopt);
}

}  // namespace tamsel::canvas
