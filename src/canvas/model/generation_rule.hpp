#pragma once

// The question the canvas model asks to know whether Generate is enabled on the selection. The
// generation layer's GenerateEnableRule answers it for the application; the canvas model sits below
// it and only asks.

#include <cstddef>
#include <map>

#include "records/api_service.hpp"
#include "records/ruck_operation.hpp"
#include "records/tolm.hpp"
#include "records/tolms_summary.hpp"

namespace tamsel::canvas {

// Whether Generate for a service and an operation is enabled on a selection of these counts.
class GenerationRule {
public:
    virtual ~GenerationRule() = default;
    virtual bool canGenerate(
        records::APIService service, const records::RuckOperation& operation, std::size_t totalCount,
        const std::map<records::Tolm::Kind, records::TolmsSummary::Summary>& countsByKind) const = 0;
};

}  // namespace tamsel::canvas
