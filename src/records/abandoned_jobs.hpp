#pragma once

// A job whose process ended while it ran (a crash, a kill, a power cut) leaves a manifest that says
// "running" for ever. The jobs of a process claim their folder before its manifest first says
// "running" and let go once the manifest says how they ended; so when the application starts, a
// folder whose manifest says "running" and that no job claims belongs to a job that no longer
// exists, and its manifest is ended in the form of any failed job's.
//
//   const RunningJobs::Claim claim = RunningJobs::shared().claim(*ruck.interactionId);
//   ... the job writes its initial manifest, runs, writes its final one ...
//
//   endAbandonedJobs(workspace.interactionsFolder());   // at start-up, off the main thread

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/uuid.hpp"

namespace tamsel::records {

// The jobs of this process that own their folder. Safe to use from several threads.
class RunningJobs {
public:
    // The process's one table.
    static RunningJobs& shared();

    RunningJobs() = default;
    RunningJobs(const RunningJobs&) = delete;
    RunningJobs& operator=(const RunningJobs&) = delete;

    // Holds the job's folder until it is destroyed.
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

    private:
        friend class RunningJobs;
        Claim(RunningJobs& table, const platform::Uuid& interactionId);
        RunningJobs* table_;
        platform::Uuid interactionId_;
    };

    // Waits while `unlessClaimed` acts on the same job.
    [[nodiscard]] Claim claim(const platform::Uuid& interactionId);
    // Runs `act` unless a job claims the folder, and no job claims it while `act` runs; whether
    // `act` ran.
    bool unlessClaimed(const platform::Uuid& interactionId, const std::function<void()>& act);

private:
    void release(const platform::Uuid& interactionId);

    std::mutex mutex_;
    std::unordered_map<platform::Uuid, std::size_t> claims_;
};

// The error of a job whose process ended while it ran.
inline constexpr std::string_view kStoppedDuringJob = "The application stopped during the job";

// Ends the manifest of every job folder in the workspace's "interactions" folder ("RUCK_" + id)
// whose manifest, as the reader finds it, says "running" and that no job of `running` claims:
// status "error" with kStoppedDuringJob as its error, HTTP status -1, and endpoint "unknown" and
// method "POST" where they still say "pending"; every other member stays, and so does every other
// file of the folder. The manifest is rewritten atomically, in field order. Folders and manifests
// that are symbolic links or no regular files are left alone, as are manifests that cannot be read
// or written. Returns the ids of the jobs it ended.
std::vector<platform::Uuid> endAbandonedJobs(const std::filesystem::path& interactionsDirectory,
                                             RunningJobs& running = RunningJobs::shared());

}  // namespace tamsel::records
