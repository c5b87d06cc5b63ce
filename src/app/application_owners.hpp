#pragma once

// What the application object builds its windows, views, workspace session and jobs from, made
// once at its start: the application's services, the state every view shares, the analytics
// client, the updater, and the process's asset server and table of jobs in progress. The
// process-wide instances of the lower layers are reached here and nowhere else in the shell;
// whatever the application builds is handed references to these owners. The `shared()` accessors
// that remain (AppState::shared() among them) answer the same instances.
//
// Main thread.

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "app/app_state.hpp"
#include "generation/application_services.hpp"
#include "records/in_progress_rucks.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::app {

struct ApplicationOwners {
    generation::ApplicationServices& services;
    AppState& appState;
    accounts::AnalyticsClient& analytics;
    // What the settings and the menus show of updates. Runs driven by the automation channel never
    // ask the real update feed: theirs is never started, so its controls stay as before a check.
    accounts::UpdaterWrapper& updater;
    // The loopback server of the workspace's files, which runs until the process ends once started,
    // and the table of jobs in progress: the workspace's session is handed both.
    workspace::LocalAssetServer& assetServer;
    records::InProgressRuckTracker& inProgress;

    // Made on the first call (the application's start); later calls answer the same owners. None
    // is destroyed before the process ends: jobs still running at exit may read them.
    static ApplicationOwners make();
};

}  // namespace tamsel::app
