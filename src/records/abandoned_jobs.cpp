#include "records/abandoned_jobs.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "records/interaction_manifest.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

RunningJobs& RunningJobs::shared() {
    static RunningJobs table;
    return table;
}

RunningJobs::Claim::Claim(RunningJobs& table, const platform::Uuid& interactionId)
    : table_(&table), interactionId_(interactionId) {}

RunningJobs::Claim::Claim(Claim&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), interactionId_(other.interactionId_) {}

RunningJobs::Claim::~Claim() {
    if (table_ != nullptr) {
        table_->release(interactionId_);
    }
}

RunningJobs::Claim RunningJobs::claim(const platform::Uuid& interactionId) {
    const std::lock_guard lock(mutex_);
    ++claims_[interactionId];
    return Claim(*this, interactionId);
}

void RunningJobs::release(const platform::Uuid& interactionId) {
    const std::lock_guard lock(mutex_);
    const auto found = claims_.find(interactionId);
    if (found != claims_.end() && --found->second == 0) {
        claims_.erase(found);
    }
}

bool RunningJobs::unlessClaimed(const platform::Uuid& interactionId, const std::function<void()>& act) {
    const std::lock_guard lock(mutex_);
    if (claims_.contains(interactionId)) {
        return false;
    }
    act();
    return true;
}

std::vector<platform::Uuid> endAbandonedJobs(const fs::path& interactionsDirectory, RunningJobs& running) {
    std::vector<platform::Uuid> ended;
    std::error_code error;
    fs::directory_iterator entries(interactionsDirectory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path folder = entries->path();
        const std::string name = folder.filename().string();
        const std::optional<platform::Uuid> id =
            name.starts_with("RUCK_") ? platform::Uuid::parse(name.substr(5)) : std::nullopt;
        std::error_code kind;
        if (!id || packFolderName(*id) != name || fs::symlink_status(folder, kind).type() != fs::file_type::directory) {
            continue;
        }
        // A first look without holding up the jobs: most folders hold ended jobs.
        const std::optional<FoundManifest> seen = findManifestInFolder(folder, *id, ManifestLinks::skip);
        if (!seen || seen->manifest.status != "running") {
            continue;
        }
        // Read again once no job can claim the folder: the job that wrote "running" may have
        // ended in the meantime, and its final manifest stays.
        running.unlessClaimed(*id, [&] {
            std::optional<FoundManifest> found = findManifestInFolder(folder, *id, ManifestLinks::skip);
            if (!found || found->manifest.status != "running") {
                return;
            }
            InteractionManifest& manifest = found->manifest;
            manifest.status = "error";
            manifest.error = std::string(kStoppedDuringJob);
            manifest.httpStatus = -1;
            if (manifest.endpoint == "pending") manifest.endpoint = "unknown";
            if (manifest.method == "pending") manifest.method = "POST";
            if (writeManifest(manifest, found->file, ManifestMemberOrder::fieldOrder)) {
                ended.push_back(*id);
            }
        });
    }
    return ended;
}

}  // namespace tamsel::records
