#pragma once

// What lives as long as the open workspace: the workspace with its preferences and collections,
// the canvas coordinator (which places the workspace's pending results and shows the jobs in
// progress) and the generation launcher. The asset server and the table of jobs in progress belong
// to the process: the session is handed them and hands them on to the canvas and the jobs.
//
//   WorkspaceSession session{owners.services, owners.assetServer, owners.inProgress};
//   session.startLauncher({.analytics = &analytics});
//
// Main thread. Destroying the session calls off the jobs still running and waits for them while
// the coordinator and the workspace they use still exist.

#include <memory>

#include "app/generation_launcher.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "generation/application_services.hpp"
#include "records/in_progress_rucks.hpp"
#include "workspace/collections.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::app {

class WorkspaceSession {
public:
    // Opens the workspace the user chose (or the default one): its folders are made, the jobs the
    // last run left running are ended off the main thread, the asset server starts serving it and
    // the canvas is given the workspace, its preferences and its pending results. The collections
    // are not listed yet. All three arguments must outlive the session.
    WorkspaceSession(generation::ApplicationServices& services, workspace::LocalAssetServer& assets,
                     records::InProgressRuckTracker& inProgress);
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
};

}  // namespace tamsel::app
