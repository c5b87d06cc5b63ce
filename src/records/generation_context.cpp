#include "records/generation_context.hpp"

namespace tamsel::records {

std::optional<GenerationContext> GenerationContext::forRuck(const Ruck& ruck) {
    if (!ruck.interactionId) {
        return std::nullopt;
    }
    return GenerationContext{*ruck.interactionId, ruck.provider, ruck.outputKind, ruck.inputTolmIDs,
                             ruck.selectionGeometry};
}

}  // namespace tamsel::records
