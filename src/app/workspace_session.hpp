#pragma once

// What lives as long as the open workspace: the workspace with its preferences and collections,
// the canvas coordinator (which places the workspace's pending results and shows the jobs in
// progress) and the generation launcher. The asset server, the tables of jobs in progress and of
// jobs that own their folder, the canvas's analytics and the notification center belong to the
// process: the session is handed the application's owners and hands those on to the canvas and
// the jobs.
//
//   WorkspaceSession session{owners};
//   session.startLauncher({.analytics = &owners.analyticsEvents});
//
// Main thread. Destroying the session calls off the jobs still running and waits for them while
// the coordinator and the workspace they use still exist.

#include <memory>

#include "app/application_owners.hpp"
#include "app/generation_launcher.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "generation/application_services.hpp"
#include "records/abandoned_jobs.hpp"
#include "workspace/collections.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::app {

class WorkspaceSession {
public:
    // Opens the workspace the user chose (or the default one): its folders are made, the jobs the
    // last run left running are ended off the main thread, the asset server starts serving it and
    // the canvas is given the workspace, its preferences and its pending results. The collections
    // are not listed yet. What the owners refer to must outlive the session.
    explicit WorkspaceSession(const ApplicationOwners& owners);
    WorkspaceSession(const WorkspaceSession&) = delete;
    WorkspaceSession& operator=(const WorkspaceSession&) = delete;

    // Makes the launcher, with what the application adds to the jobs.
    void startLauncher(GenerationLauncher::Stages stages);

    canvas::CanvasWebView::Coordinator coordinator;
    workspace::Workspace workspace;
    workspace::WorkspacePreferencesStore preferences;
    workspace::CollectionManager collections;
    // Last: its jobs use the coordinator and the workspace until they have ended. Empty until
    // startLauncher().
    std::unique_ptr<GenerationLauncher> launcher;

private:
    generation::ApplicationServices& services_;
    records::RunningJobs& runningJobs_;
};

}  // namespace tamsel::app
