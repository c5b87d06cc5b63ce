// A job cut short with its process still says "running" in its folder; the next start ends its
// manifest as any failed job's ends, and touches nothing else: no other file of the folder, no
// folder a live job owns, nothing that only looks like a job's manifest.
#include "records/abandoned_jobs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::records {
namespace {

namespace fs = std::filesystem;
using platform::Uuid;

InteractionManifest manifestOf(const Uuid& id, std::string status) {
    InteractionManifest manifest;
    manifest.interactionId = id;
    manifest.appVersion = "2.4";
    manifest.status = std::move(status);
    manifest.timestamp = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    manifest.endpoint = "pending";
    manifest.method = "pending";
    manifest.provider = "gemini";
    manifest.selectedShapeIDs = {"shape:prompt"};
    manifest.promptText = "a lighthouse at dusk";
    manifest.inputs = {InteractionManifest::Input{.shapeId = "shape:prompt",
                                                  .tolmId = Uuid::random(),
                                                  .kind = "text",
                                                  .file = "inputs/in_01_prompt.txt",
                                                  .sha256 = "sha256:ab12"}};
    return manifest;
}

// A job folder as the frame leaves it while the job runs: its manifest, its inputs and the
// request's capture.
fs::path writeJob(const fs::path& interactions, const InteractionManifest& manifest,
                  const std::string& manifestName = {}) {
    const fs::path folder = interactions / packFolderName(manifest.interactionId);
    fs::create_directories(folder / "inputs");
    EXPECT_TRUE(platform::writeFileAtomically(folder / "inputs" / "in_01_prompt.txt", "a lighthouse at dusk"));
    EXPECT_TRUE(platform::writeFileAtomically(folder / "request_raw.txt", "POST /v1beta/models"));
    const fs::path file = folder / (manifestName.empty() ? manifestFileName(manifest.interactionId) : manifestName);
    EXPECT_TRUE(writeManifest(manifest, file, ManifestMemberOrder::fieldOrder));
    return file;
}

// Every file below `root` with its bytes (a link by where it points), so that a test sees any
// change, addition or removal.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            files[name] = "-> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files[name] = platform::readFile(it->path()).value_or("?");
        } else if (!it->is_directory()) {
            files[name] = "(special)";
        }
    }
    return files;
}

std::optional<InteractionManifest> readBack(const fs::path& file) {
    const auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    auto manifest = decodeJsonText<InteractionManifest>(*text);
    return manifest ? std::optional(std::move(*manifest)) : std::nullopt;
}

TEST(AbandonedJobs, AJobLeftRunningEndsAsAFailedJobAndNothingElseOfItsFolderChanges) {
    tamsel::testing::TempDir workspace;
    const fs::path interactions = workspace.path() / "interactions";
    const InteractionManifest running = manifestOf(Uuid::random(), "running");
    // A manifest under the reader's older name is ended where the reader finds it.
    const InteractionManifest olderName = manifestOf(Uuid::random(), "running");
    const fs::path file = writeJob(interactions, running);
    const fs::path olderFile = writeJob(interactions, olderName, "manifest.json");
    std::map<std::string, std::string> before = tree(interactions);

    RunningJobs jobs;
    std::vector<Uuid> ended = endAbandonedJobs(interactions, jobs);

    std::ranges::sort(ended);
    std::vector<Uuid> expected{running.interactionId, olderName.interactionId};
    std::ranges::sort(expected);
    EXPECT_EQ(ended, expected);
    for (const auto& [path, original] : {std::pair{file, running}, std::pair{olderFile, olderName}}) {
        const std::optional<InteractionManifest> read = readBack(path);
        ASSERT_TRUE(read.has_value()) << path;
        EXPECT_EQ(read->status, "error");
        EXPECT_EQ(read->error, "The application stopped during the job");
        EXPECT_EQ(read->httpStatus, -1);
        EXPECT_EQ(read->endpoint, "unknown");
        EXPECT_EQ(read->method, "POST");
        // Everything else the job recorded stays.
        InteractionManifest rest = *read;
        rest.status = original.status;
        rest.error = original.error;
        rest.httpStatus = original.httpStatus;
        rest.endpoint = original.endpoint;
        rest.method = original.method;
        EXPECT_EQ(platform::jsonOf(rest), platform::jsonOf(original));
    }
    std::map<std::string, std::string> after = tree(interactions);
    for (const fs::path& changed : {file, olderFile}) {
        const std::string name = fs::relative(changed, interactions).string();
        ASSERT_TRUE(after.contains(name));
        before.erase(name);
        after.erase(name);
    }
    EXPECT_EQ(after, before) << "only the manifests changed";

    EXPECT_TRUE(endAbandonedJobs(interactions, jobs).empty()) << "an ended job is not ended again";
}

TEST(AbandonedJobs, WhatIsNoAbandonedJobStaysAsItIs) {
    struct Case {
        const char* what;
        // Lays the folder out below `interactions` (with `outside` beside it); may claim a job.
        std::function<std::optional<RunningJobs::Claim>(const fs::path& interactions, const fs::path& outside,
                                                        RunningJobs& jobs)>
            layOut;
    };
    const Case cases[] = {
        {"a job this process runs",
         [](const fs::path& interactions, const fs::path&, RunningJobs& jobs) {
             const InteractionManifest running = manifestOf(Uuid::random(), "running");
             const fs::path file = writeJob(interactions, running);
             return std::optional(jobs.claim(running.interactionId, file.parent_path()));
         }},
        {"a job that ended",
         [](const fs::path& interactions, const fs::path&, RunningJobs&) {
             InteractionManifest done = manifestOf(Uuid::random(), "success");
             done.httpStatus = 200;
             writeJob(interactions, done);
             writeJob(interactions, manifestOf(Uuid::random(), "error"));
             return std::optional<RunningJobs::Claim>();
         }},
        {"a manifest that cannot be read",
         [](const fs::path& interactions, const fs::path&, RunningJobs&) {
             const fs::path file = writeJob(interactions, manifestOf(Uuid::random(), "running"));
             EXPECT_TRUE(platform::writeFileAtomically(file, R"({"status":"running"})"));
             return std::optional<RunningJobs::Claim>();
         }},
        {"a job folder that is a link to one elsewhere",
         [](const fs::path& interactions, const fs::path& outside, RunningJobs&) {
             const InteractionManifest running = manifestOf(Uuid::random(), "running");
             writeJob(outside, running);
             fs::create_directories(interactions);
             fs::create_directory_symlink(outside / packFolderName(running.interactionId),
                                          interactions / packFolderName(running.interactionId));
             return std::optional<RunningJobs::Claim>();
         }},
        {"a manifest that is a link to one elsewhere",
         [](const fs::path& interactions, const fs::path& outside, RunningJobs&) {
             const InteractionManifest running = manifestOf(Uuid::random(), "running");
             const fs::path real = writeJob(outside, running);
             const fs::path file = writeJob(interactions, running);
             fs::remove(file);
             fs::create_symlink(real, file);
             return std::optional<RunningJobs::Claim>();
         }},
        {"a pipe in the manifest's place, which a read would wait on for ever",
         [](const fs::path& interactions, const fs::path&, RunningJobs&) {
             const fs::path file = writeJob(interactions, manifestOf(Uuid::random(), "running"));
             fs::remove(file);
             EXPECT_EQ(mkfifo(file.c_str(), 0600), 0);
             return std::optional<RunningJobs::Claim>();
         }},
        {"a job whose claim file is a link elsewhere, which no one can lock for it",
         [](const fs::path& interactions, const fs::path& outside, RunningJobs&) {
             const fs::path file = writeJob(interactions, manifestOf(Uuid::random(), "running"));
             fs::create_directories(outside);
             fs::create_symlink(outside / "lock", file.parent_path() / kJobClaimFileName);
             return std::optional<RunningJobs::Claim>();
         }},
        {"a job with a folder in its claim file's place",
         [](const fs::path& interactions, const fs::path&, RunningJobs&) {
             const fs::path file = writeJob(interactions, manifestOf(Uuid::random(), "running"));
             fs::create_directories(file.parent_path() / kJobClaimFileName / "inside");
             return std::optional<RunningJobs::Claim>();
         }},
        {"folders whose names are no job's",
         [](const fs::path& interactions, const fs::path&, RunningJobs&) {
             const InteractionManifest running = manifestOf(Uuid::random(), "running");
             const fs::path file = writeJob(interactions, running);
             for (const std::string& name :
                  {std::string("RUCK_elsewhere"), "ruck_" + running.interactionId.text(), std::string("notes")}) {
                 fs::create_directories(interactions / name);
                 fs::copy_file(file, interactions / name / manifestFileName(running.interactionId));
             }
             fs::remove_all(file.parent_path());
             return std::optional<RunningJobs::Claim>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tamsel::testing::TempDir workspace;
        const fs::path interactions = workspace.path() / "interactions";
        const fs::path outside = workspace.path() / "elsewhere";
        RunningJobs jobs;
        const std::optional<RunningJobs::Claim> claim = c.layOut(interactions, outside, jobs);
        const std::map<std::string, std::string> before = tree(workspace.path());

        EXPECT_TRUE(endAbandonedJobs(interactions, jobs).empty());
        EXPECT_EQ(tree(workspace.path()), before);
    }
}

TEST(AbandonedJobs, AClaimLastsAsLongAsTheJobHoldsIt) {
    tamsel::testing::TempDir workspace;
    const fs::path interactions = workspace.path() / "interactions";
    const InteractionManifest running = manifestOf(Uuid::random(), "running");
    const fs::path folder = writeJob(interactions, running).parent_path();
    RunningJobs jobs;
    {
        const RunningJobs::Claim first = jobs.claim(running.interactionId, folder);
        { const RunningJobs::Claim second = jobs.claim(running.interactionId, folder); }
        EXPECT_TRUE(endAbandonedJobs(interactions, jobs).empty()) << "one claim still holds the folder";
    }
    EXPECT_EQ(endAbandonedJobs(interactions, jobs), std::vector<Uuid>{running.interactionId});
}

// Another instance of the application on the same workspace (the same person in a second desktop
// session) knows nothing of this process's jobs but what their folders say: a job that a live
// process runs stays, and once that process is gone, however it ended, its job is ended.
TEST(AbandonedJobs, AJobOfAnotherProcessStaysWhileThatProcessLives) {
    tamsel::testing::TempDir workspace;
    const fs::path interactions = workspace.path() / "interactions";
    const InteractionManifest running = manifestOf(Uuid::random(), "running");
    const fs::path file = writeJob(interactions, running);
    std::map<std::string, std::string> before = tree(interactions);

    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        RunningJobs ownTable;
        const RunningJobs::Claim claim = ownTable.claim(running.interactionId, file.parent_path());
        char byte = 'c';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        // Holds the claim until it is killed.
        while (::read(hold[0], &byte, 1) != 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the owner never claimed its job";
    ::close(ready[0]);

    RunningJobs thisProcess;
    EXPECT_TRUE(endAbandonedJobs(interactions, thisProcess).empty()) << "the owner still runs its job";
    EXPECT_EQ(readBack(file)->status, "running");

    ASSERT_EQ(::kill(owner, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(owner, &status, 0), owner);
    ::close(hold[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    EXPECT_EQ(endAbandonedJobs(interactions, thisProcess), std::vector<Uuid>{running.interactionId});
    const std::optional<InteractionManifest> ended = readBack(file);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->status, "error");
    EXPECT_EQ(ended->error, "The application stopped during the job");
    // The claim the killed owner left behind goes with its job; nothing else changed.
    std::map<std::string, std::string> after = tree(interactions);
    const std::string name = fs::relative(file, interactions).string();
    before.erase(name);
    after.erase(name);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tamsel::records
