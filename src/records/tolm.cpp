#include "records/tolm.hpp"

#include "records/tolm_meta.hpp"

namespace tamsel::records {

std::string Tolm::description() const {
    return "Tolm (" + std::string(rawValue(kind)) + " " + id.text() + ")";
}

std::vector<Tolm> Tolm::sourceTolms(const std::unordered_map<Uuid, Tolm>& tolmsByID,
                                    const std::unordered_map<Uuid, Ruck>& rucksByID) const {
    std::vector<Tolm> sources;
    if (!createdBy) {
        return sources;
    }
    const auto ruck = rucksByID.find(*createdBy);
    if (ruck == rucksByID.end()) {
        return sources;
    }
    for (const Uuid& inputId : ruck->second.inputTolmIDs) {
        if (const auto input = tolmsByID.find(inputId); input != tolmsByID.end()) {
            sources.push_back(input->second);
        }
    }
    return sources;
}

std::optional<std::string> metaValue(const StringMap& meta, std::string_view key) {
    const auto found = meta.find(std::string(key));
    if (found == meta.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> metaValue(const Tolm& tolm, std::string_view key) {
    return metaValue(tolm.meta, key);
}

}  // namespace tamsel::records
