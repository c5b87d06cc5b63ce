#pragma once

// How many items of each kind a list of media items holds.

#include <cstddef>
#include <map>

#include "records/tolm.hpp"

namespace tamsel::records {

struct TolmsSummary {
    struct Summary {
        std::size_t count = 0;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    std::size_t totalCount = 0;
    // Kinds without items have no entry.
    std::map<records::Tolm::Kind, Summary> byKind;

    static TolmsSummary fromCounts(const std::map<records::Tolm::Kind, std::size_t>& countsByKind) {
        TolmsSummary summary;
        for (const auto& [kind, count] : countsByKind) {
            summary.totalCount += count;
            summary.byKind[kind] = Summary{count};
        }
        return summary;
    }

    friend bool operator==(const TolmsSummary&, const TolmsSummary&) = default;
};

}  // namespace tamsel::records
