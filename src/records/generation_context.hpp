#pragma once

// What everyone outside a job's executor needs of the job while it runs and after it ends: its
// interaction id, provider, output kind, input items and the selection it started from. Compared,
// where needed, by interaction id only.

#include <expected>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/uuid.hpp"
#include "records/ruck.hpp"
#include "records/selection_geometry.hpp"

namespace tamsel::records {

struct GenerationContext {
    Uuid interactionId;
    Ruck::Provider provider = Ruck::Provider::openAI;
    Ruck::OutputKind outputKind = Ruck::OutputKind::text;
    std::vector<Uuid> inputTolmIDs;
    std::optional<records::SelectionGeometry> selectionGeometry;

    // The context of a ruck's job; nothing when the ruck has no interaction id (the executor then
    // fails the job with "Missing interaction ID").
    static std::optional<GenerationContext> forRuck(const Ruck& ruck);

    [[nodiscard]] static std::expected<GenerationContext, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;
};

}  // namespace tamsel::records
