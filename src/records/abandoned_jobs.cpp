#include "records/abandoned_jobs.hpp"

#include <errno.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/logger.hpp"
#include "records/interaction_manifest.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

namespace {

const platform::Logger& claimLogger() {
    static const platform::Logger logger(platform::Logger::defaultSubsystem(), "RunningJobs");
    return logger;
}

}  // namespace

RunningJobs::Claim::Claim(RunningJobs& table, const platform::Uuid& interactionId)
    : table_(&table), interactionId_(interactionId) {}

RunningJobs::Claim::Claim(Claim&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), interactionId_(other.interactionId_) {}

RunningJobs::Claim::~Claim() {
    if (table_ != nullptr) {
        table_->release(interactionId_);
    }
}

RunningJobs::Claim RunningJobs::claim(const platform::Uuid& interactionId, const fs::path& jobFolder,
                                      std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The entry stays where it is until its last claim lets go, which is not before this one.
    Held& held = claims_[interactionId];
    if (++held.claims > 1) {
        locked_.wait(lock, [&] { return !held.locking; });
        return Claim(*this, interactionId);
    }
    lock.unlock();
    std::error_code made;
    fs::create_directories(jobFolder, made);
    auto fileLock = platform::FileLock::acquire(jobFolder / kJobClaimFileName, std::move(stop));
    if (!fileLock && fileLock.error().code != ECANCELED) {
        claimLogger().notice(fmt::format("Other processes cannot see that job {} runs: {}", interactionId.text(),
                                         fileLock.error().message()));
    }
    lock.lock();
    if (fileLock) {
        held.lock.emplace(std::move(*fileLock));
    }
    held.locking = false;
    locked_.notify_all();
    return Claim(*this, interactionId);
}

void RunningJobs::release(const platform::Uuid& interactionId) {
    std::optional<platform::FileLock> freed;
    {
        const std::lock_guard lock(mutex_);
        const auto found = claims_.find(interactionId);
        if (found == claims_.end() || --found->second.claims > 0) {
            return;
        }
        freed = std::move(found->second.lock);
        claims_.erase(found);
    }
    // The lock file goes, and the lock with it, outside the table's lock.
}

bool RunningJobs::unlessClaimed(const platform::Uuid& interactionId, const fs::path& jobFolder,
                                const std::function<void()>& act) {
    {
        const std::lock_guard lock(mutex_);
        if (claims_.contains(interactionId)) {
            return false;
        }
    }
    // A job of this process that claims the folder from now on waits for the lock as well.
    auto lock = platform::FileLock::tryAcquire(jobFolder / kJobClaimFileName);
    if (!lock) {
        if (lock.error().code == EAGAIN) {
            claimLogger().info(fmt::format("Job {} runs in another process", interactionId.text()));
        } else {
            claimLogger().notice(fmt::format("Left job {} as it is, as no one can tell whether it still runs: {}",
                                             interactionId.text(), lock.error().message()));
        }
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
        running.unlessClaimed(*id, folder, [&] {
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
