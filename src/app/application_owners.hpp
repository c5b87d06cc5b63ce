#pragma once

// What the application object builds its windows, views, workspace session and jobs from, made
// once at its start: the application's services (over the user defaults, the account services
// and the media settings, all made here), the state every view shares, the analytics client and
// the application's sender over it, the updater, the process's asset server, its tables of jobs
// in progress and of jobs that own their folder, and its notification center. No lower layer
// keeps a process-wide instance of any of these: each exists once because it is made here once,
// and whatever the application builds is handed references to these owners.
//
// Main thread.

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "app/app_state.hpp"
#include "app/application_analytics.hpp"
#include "generation/application_services.hpp"
#include "platform/notification_center.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/in_progress_rucks.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::app {

struct ApplicationOwners {
    generation::ApplicationServices& services;
    AppState& appState;
    accounts::AnalyticsClient& analytics;
    // The one sender of the canvas's and the jobs' analytics events, over `analytics`: the canvas's
    // coordinator is made with it and the jobs are handed it.
    ApplicationAnalytics& analyticsEvents;
    // What the settings and the menus show of updates. Runs driven by the automation channel never
    // ask the real update feed: theirs is never started, so its controls stay as before a check.
    accounts::UpdaterWrapper& updater;
    // The loopback server of the workspace's files, which runs until the process ends once started,
    // and the table of jobs in progress: the workspace's session is handed both.
    workspace::LocalAssetServer& assetServer;
    records::InProgressRuckTracker& inProgress;
    // The jobs of this process that own their folder: each job claims its folder there, and the
    // start-up's end of abandoned jobs passes over what it holds.
    records::RunningJobs& runningJobs;
    // The in-process notification bus the windows and the canvas post on.
    platform::NotificationCenter& notifications;

    // Made on the first call (the application's start); later calls answer the same owners. None
    // is destroyed before the process ends: jobs still running at exit may read them.
    static ApplicationOwners make();
};

}  // namespace tamsel::app
