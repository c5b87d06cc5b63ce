#pragma once

// Where each job whose placeholder is on the canvas was started (collection, page, provider),
// until its outcome has been dealt with. Lives only as long as the process.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/uuid.hpp"

namespace tamsel::records {

struct InProgressRuckContext {
    std::string collectionSlug;
    std::optional<std::string> pageId;
    std::string provider;  // raw value of Ruck::Provider

    friend bool operator==(const InProgressRuckContext&, const InProgressRuckContext&) = default;
};

// Keyed by interaction id. Each operation is one map access under the tracker's own lock, so no
// caller sees a partial update. The process's one tracker is the application's owners'.
class InProgressRuckTracker {
public:
    InProgressRuckTracker() = default;
    InProgressRuckTracker(const InProgressRuckTracker&) = delete;
    InProgressRuckTracker& operator=(const InProgressRuckTracker&) = delete;

    // Replaces an earlier entry for the same id.
    void add(const platform::Uuid& interactionId, InProgressRuckContext context);
    std::optional<InProgressRuckContext> context(const platform::Uuid& interactionId) const;
    void remove(const platform::Uuid& interactionId);
    bool contains(const platform::Uuid& interactionId) const;
    // The ids of the list without an entry, in list order, repeats kept.
    std::vector<platform::Uuid> idsNotInProgress(const std::vector<platform::Uuid>& interactionIds) const;
    // The ids of every job under way now, in no order.
    std::unordered_set<platform::Uuid> ids() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<platform::Uuid, InProgressRuckContext> inProgressRucks_;
};

}  // namespace tamsel::records
