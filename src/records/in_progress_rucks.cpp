#include "records/in_progress_rucks.hpp"

namespace tamsel::records {

void InProgressRuckTracker::add(const platform::Uuid& interactionId, InProgressRuckContext context) {
    std::lock_guard lock(mutex_);
    inProgressRucks_.insert_or_assign(interactionId, std::move(context));
}

std::optional<InProgressRuckContext> InProgressRuckTracker::context(const platform::Uuid& interactionId) const {
    std::lock_guard lock(mutex_);
    if (const auto entry = inProgressRucks_.find(interactionId); entry != inProgressRucks_.end()) {
        return entry->second;
    }
    return std::nullopt;
}

void InProgressRuckTracker::remove(const platform::Uuid& interactionId) {
    std::lock_guard lock(mutex_);
    inProgressRucks_.erase(interactionId);
}

bool InProgressRuckTracker::contains(const platform::Uuid& interactionId) const {
    std::lock_guard lock(mutex_);
    return inProgressRucks_.contains(interactionId);
}

std::vector<platform::Uuid> InProgressRuckTracker::idsNotInProgress(
    const std::vector<platform::Uuid>& interactionIds) const {
    std::lock_guard lock(mutex_);
    std::vector<platform::Uuid> result;
    for (const platform::Uuid& id : interactionIds) {
        if (!inProgressRucks_.contains(id)) {
            result.push_back(id);
        }
    }
    return result;
}

std::unordered_set<platform::Uuid> InProgressRuckTracker::ids() const {
    std::lock_guard lock(mutex_);
    std::unordered_set<platform::Uuid> result;
    for (const auto& [id, context] : inProgressRucks_) result.insert(id);
    return result;
}

}  // namespace tamsel::records
