#pragma once

// A job whose process ended while it ran (a crash, a kill, a power cut) leaves a manifest that says
// "running" for ever. The jobs of a process claim their folder before its manifest first says
// "running" and let go once the manifest says how they ended; so when the application starts, a
// folder whose manifest says "running" and that no job claims belongs to a job that no longer
// exists, and its manifest is ended in the form of any failed job's.
//
// Another instance of the application may run on the same workspace (the same person in a second
// desktop session, another application id), so a claim is seen by every process: it is a lock on a
// file in the job's folder, which the kernel lets go when the process ends, however it ends.
//
//   const RunningJobs::Claim claim = running.claim(*ruck.interactionId, jobFolder, stop);
//   ... the job writes its initial manifest, runs, writes its final one ...
//
//   endAbandonedJobs(workspace.interactionsFolder(), running);   // at start-up, off the main thread

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/uuid.hpp"

namespace tamsel::records {

// The file in a job's folder whose lock is the claim of the job that runs there. A dot-file, which
// listings of the folder pass over; the claim removes it when it lets go.
inline constexpr std::string_view kJobClaimFileName = ".running.lock";

// The jobs of this process that own their folder. Safe to use from several threads. The process
// has one, which the application's owners make and hand to the jobs and to the start-up's sweep:
// the folder's lock is the process's, so a second table would take it again.
class RunningJobs {
public:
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

    // Claims the job's folder `jobFolder` (made when missing) for this process and, through the lock
    // on its kJobClaimFileName, for every other. Waits while another process's start-up looks at the
    // folder, unless `stop` is requested. Where the lock cannot be had (a file system without locks)
    // the claim holds within this process only, and the job runs all the same.
    [[nodiscard]] Claim claim(const platform::Uuid& interactionId, const std::filesystem::path& jobFolder,
                              std::stop_token stop = {});
    // Runs `act` unless a job of this or another process claims the folder, and no job claims it
    // while `act` runs; whether `act` ran. A folder whose lock cannot be taken for another reason
    // (a file system without locks, a file in the lock's place that is none) counts as claimed: no
    // one can tell that its job is gone.
    bool unlessClaimed(const platform::Uuid& interactionId, const std::filesystem::path& jobFolder,
                       const std::function<void()>& act);

private:
    struct Held {
        std::size_t claims = 0;
        // While the first claim waits for the folder's lock; later claims of the job wait for it.
        bool locking = true;
        std::optional<platform::FileLock> lock;
    };

    void release(const platform::Uuid& interactionId);

    std::mutex mutex_;
    std::condition_variable locked_;
    std::unordered_map<platform::Uuid, Held> claims_;
};

// The error of a job whose process ended while it ran.
inline constexpr std::string_view kStoppedDuringJob = "The application stopped during the job";

// Ends the manifest of every job folder in the workspace's "interactions" folder ("RUCK_" + id)
// whose manifest, as the reader finds it, says "running" and that no job claims (`running` tells
// for this process, the folder's lock for every other): status "error" with kStoppedDuringJob as
// its error, HTTP status -1, and endpoint "unknown" and method "POST" where they still say
// "pending"; every other member stays, and so does every other file of the folder. The manifest is
// rewritten atomically, in field order. Folders and manifests that are symbolic links or no regular
// files are left alone, as are manifests that cannot be read or written and folders whose lock
// cannot be taken. Returns the ids of the jobs it ended.
std::vector<platform::Uuid> endAbandonedJobs(const std::filesystem::path& interactionsDirectory, RunningJobs& running);

}  // namespace tamsel::records
