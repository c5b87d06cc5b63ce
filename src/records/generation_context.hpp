#pragma once

// What everyone outside a job's executor needs of the job while it runs and after it ends: its
// interaction id, provider, output kind, input items and the selection it started from. Compared,
// where needed, by interaction id only.

#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json_record.hpp"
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
};

constexpr auto jsonFields(std::type_identity<GenerationContext>) {
    using Record = GenerationContext;
    using platform::field;
    return std::tuple{field("interactionId", &Record::interactionId), field("provider", &Record::provider),
                      field("outputKind", &Record::outputKind), field("inputTolmIDs", &Record::inputTolmIDs),
                      field("selectionGeometry", &Record::selectionGeometry)};
}

}  // namespace tamsel::records
